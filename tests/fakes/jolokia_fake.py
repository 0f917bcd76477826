"""A fake Jolokia agent in front of a stateful model of an ActiveMQ Artemis
broker's management beans, for the Artemis family's tests.

Usage: python3 jolokia_fake.py --host H --port P --ready FILE
           [--user U --password W] [--broker NAME]
           [--cert C --key K [--client-ca CA]]

It speaks the Jolokia protocol (POST of one request object or of a list of
them; GET /version, /read/..., /search/...) at /console/jolokia: "read"
(one attribute, several, or all), "write", "exec" (an operation named
plainly or with its signature in parentheses), "search" (object-name
patterns whose values may be "*"), "list" and "version". Every answer is
HTTP 200 with a per-request "status"; errors carry "error_type", "error"
and "stacktrace" as the agent writes them. Credentials are checked with
HTTP basic authentication (401 otherwise).

The model holds one broker MBean, address MBeans and queue MBeans named as
the broker names them (quoted values, keys in canonical order), plus the
broker's client connections, sessions, consumers and producers.

Queues hold messages, changed and read by the queue MBean's management
operations as the broker runs them: sendMessage (6 or 7 arguments; a text
message of type 3, the body Base64 for other types; with "SecurityEnabled"
the user and password must be the agent's own, else AMQ229031; the answer is
the new message id as a text), browse() and browse(filter) (the first
management-browse-page-size messages, 200 unless set), browse(page, pageSize)
and browse(page, pageSize, filter) (any depth), listMessages(filter) and
listMessagesAsJSON(filter) (bounded like browse()), countMessages,
removeMessage(id), removeMessages(filter), removeAllMessages and the
address's purge. Message ids come from the broker's one increasing id
counter (queue ids share it), "userID" is "ID:" and a UUID when the sender
asked for one, timestamps are the broker's clock (which can run off, see
"settings"). Messages sit in the broker's order: higher priority first, in
arrival order within a priority. Browse rows have the broker's composite
form ("messageID", "userID", "address", "type", "durable", "expiration",
"priority", "redelivered", "timestamp", "largeMessage", "persistentSize",
"protocol", "text", "BodyPreview", "PropertiesText" and the eight typed
property maps); listMessages rows the flat form (the properties by name,
no body). A queue's MessageCount, PersistentSize, MessagesAdded and
FirstMessageAge follow its messages. Filters other than an empty one are
refused: the fake has no filter language.

Test control, outside the agent's path and without authentication:
  GET  /_fake/log           every agent request so far (method, path,
                            headers, body) as a JSON list
  POST /_fake/log/clear
  POST /_fake/state         merges a JSON object into the model:
                            {"broker": {attr: value}, "addresses": {...},
                             "queues": [{...}], "connections": [...],
                             "sessions": [...], "consumers": [...],
                             "producers": [...],
                             "settings": {"managementBrowsePageSize": 200,
                                          "clockOffsetMs": 0}}
  GET  /_fake/state           (a queue's "_createArguments": what createQueue got)
  POST /_fake/faults        a list of faults, each used "times" times
                            (default: for ever) after letting "skip"
                            matching requests pass (default 0):
                            {"http_status": 500, "body": "..."}
                            {"match": {"type": "exec", "operation": "..."},
                             "status": 400, "error": "...",
                             "error_type": "..."}
                            {"match": {...}, "value": <any>}  (answer value)
  POST /_fake/faults/clear
  POST /_fake/messages      adds messages to a queue as if producers sent
                            them: {"address": A, "queue": Q, "count": N,
                             "body": "text, {n} the number from 1",
                             "headers": {...}, "priority": 4,
                             "durable": false, "timestamp": ms (default:
                             the broker's clock)}; answers {"ids": [...]}

Writes "HOST PORT" to the ready file once it listens (by a rename), then
serves until SIGTERM.
"""
import argparse
import base64
import json
import os
import re
import signal
import ssl
import sys
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote

DOMAIN = "org.apache.activemq.artemis"
AGENT_PATH = "/console/jolokia"


class JolokiaError(Exception):
    def __init__(self, status, error_type, message):
        super().__init__(message)
        self.status = status
        self.error_type = error_type
        self.message = message


def quote(v):
    return '"' + v.replace("\\", "\\\\").replace('"', '\\"') + '"'


def parse_object_name(name):
    """Domain and key/value pairs of a JMX object name (quoted values
    unquoted). Raises JolokiaError for a malformed name."""
    if ":" not in name:
        raise JolokiaError(400, "javax.management.MalformedObjectNameException",
                           "javax.management.MalformedObjectNameException : Key properties cannot be empty")
    domain, rest = name.split(":", 1)
    props = {}
    i = 0
    while i < len(rest):
        eq = rest.find("=", i)
        if eq < 0:
            raise JolokiaError(400, "javax.management.MalformedObjectNameException",
                               "javax.management.MalformedObjectNameException : Unterminated key property part")
        key = rest[i:eq]
        j = eq + 1
        if j < len(rest) and rest[j] == '"':
            j += 1
            val = []
            while j < len(rest) and rest[j] != '"':
                if rest[j] == "\\" and j + 1 < len(rest):
                    j += 1
                val.append(rest[j])
                j += 1
            j += 1  # closing quote
            value = "".join(val)
            quoted = True
        else:
            end = rest.find(",", j)
            if end < 0:
                end = len(rest)
            value = rest[j:end]
            j = end
            quoted = False
        props[key] = (value, quoted)
        if j < len(rest) and rest[j] == ",":
            j += 1
        i = j
    return domain, props


def canonical(domain, props):
    parts = []
    for k in sorted(props):
        v, q = props[k]
        parts.append("%s=%s" % (k, quote(v) if q else v))
    return domain + ":" + ",".join(parts)


def pattern_matches(pattern, name):
    pd, pp = parse_object_name(pattern)
    nd, np_ = parse_object_name(name)
    if pd != "*" and pd != nd:
        return False
    if set(pp) != set(np_):
        return False
    for k, (v, _) in pp.items():
        if v == "*":
            continue
        want = "^" + re.escape(v).replace(r"\*", ".*").replace(r"\?", ".") + "$"
        if not re.match(want, np_[k][0]):
            return False
    return True


class Broker:
    """The broker's management model."""

    def __init__(self, name):
        self.lock = threading.RLock()
        self.name = name
        self.started = time.time()
        self.next_id = 100
        # The address setting management-browse-page-size: how many messages
        # browse() and listMessages look at.
        self.browse_page_size = 200
        # How far the broker's clock is off the host's.
        self.clock_offset_ms = 0
        # The accounts the broker's security knows (user -> password).
        self.users = {}
        self.attributes = {
            "Version": "2.31.2",
            "Active": True,
            "Started": True,
            "ConnectionCount": 0,
            "TotalConnectionCount": 0,
            "TotalMessagesAdded": 0,
            "TotalConsumerCount": 0,
            "AddressMemoryUsage": 0,
            "AddressMemoryUsagePercentage": 0,
            "DiskStoreUsage": 0.0,
            "Clustered": False,
            "ThreadPoolMaxSize": 30,
            "ScheduledThreadPoolMaxSize": 5,
            "SecurityInvalidationInterval": 10000,
            "SecurityEnabled": True,
            "BindingsDirectory": "data/bindings",
            "JournalDirectory": "data/journal",
            "JournalType": "NIO",
            "JournalSyncTransactional": True,
            "JournalSyncNonTransactional": True,
            "JournalFileSize": 10485760,
            "JournalMinFiles": 2,
            "JournalMaxIO": 1,
            "JournalBufferSize": 501760,
            "JournalPoolFiles": 10,
            "JournalBufferTimeout": 3333333,
            "FailoverOnServerShutdown": False,
            "JournalCompactMinFiles": 10,
            "JournalCompactPercentage": 30,
            "PersistenceEnabled": True,
            "CreateBindingsDir": True,
            "CreateJournalDir": True,
            "MessageCounterEnabled": False,
            "MessageCounterMaxDayCount": 10,
            "MessageCounterSamplePeriod": 10000,
            "Backup": False,
            "SharedStore": False,
            "PagingDirectory": "data/paging",
            "PersistDeliveryCountBeforeDelivery": False,
            "ConnectionTTLOverride": -1,
            "ManagementAddress": "activemq.management",
            "NodeID": "6c1f1a5e-0000-11ee-9d3e-0242ac120002",
            "ActivationSequence": 0,
            "ManagementNotificationAddress": "activemq.notifications",
            "IDCacheSize": 20000,
            "PersistIDCache": True,
            "LargeMessagesDirectory": "data/large-messages",
            "WildcardRoutingEnabled": True,
            "TransactionTimeout": 300000,
            "TransactionTimeoutScanPeriod": 1000,
            "MessageExpiryScanPeriod": 30000,
            "AsyncConnectionExecutionEnabled": True,
            "DiskScanPeriod": 5000,
            "MaxDiskUsage": 90,
            "GlobalMaxSize": 1073741824,
            "HAPolicy": "Primary Only",
            "AuthenticationCacheSize": 1000,
        }
        self.addresses = {}  # name -> dict
        self.queues = {}  # (address, name) -> dict
        self.connections = []
        self.sessions = []  # each with "connectionID"
        self.consumers = []
        self.producers = []
        self.create_address("DLQ", ["ANYCAST"])
        self.create_queue("DLQ", "DLQ", "ANYCAST", {})
        self.create_address("ExpiryQueue", ["ANYCAST"])
        self.create_queue("ExpiryQueue", "ExpiryQueue", "ANYCAST", {})

    # ---- names ----
    def broker_mbean(self):
        return canonical(DOMAIN, {"broker": (self.name, True)})

    def address_mbean(self, a):
        return canonical(DOMAIN, {"broker": (self.name, True), "component": ("addresses", False), "address": (a, True)})

    def queue_mbean(self, a, q):
        rt = self.queues[(a, q)]["RoutingType"].lower()
        return canonical(DOMAIN, {"broker": (self.name, True), "component": ("addresses", False),
                                  "address": (a, True), "subcomponent": ("queues", False),
                                  "routing-type": (rt, True), "queue": (q, True)})

    def all_mbeans(self):
        names = [self.broker_mbean()]
        names += [self.address_mbean(a) for a in self.addresses]
        names += [self.queue_mbean(a, q) for (a, q) in self.queues]
        # Beans of other kinds the searches must not pick up.
        names.append(canonical(DOMAIN, {"broker": (self.name, True), "component": ("acceptors", False),
                                        "name": ("artemis", True)}))
        return names

    def resolve(self, mbean):
        """("broker"|"address"|"queue", key) for an MBean name."""
        try:
            d, p = parse_object_name(mbean)
        except JolokiaError:
            raise
        vals = {k: v for k, (v, _) in p.items()}
        if d == DOMAIN and vals.get("broker") == self.name:
            keys = set(vals)
            if keys == {"broker"}:
                return "broker", None
            if keys == {"broker", "component", "address"} and vals["component"] == "addresses":
                if vals["address"] in self.addresses:
                    return "address", vals["address"]
            if keys == {"broker", "component", "address", "subcomponent", "routing-type", "queue"}:
                key = (vals["address"], vals["queue"])
                if key in self.queues and self.queues[key]["RoutingType"].lower() == vals["routing-type"]:
                    return "queue", key
        raise JolokiaError(404, "javax.management.InstanceNotFoundException",
                           "javax.management.InstanceNotFoundException : " + mbean)

    def resolve_known(self, mbean):
        try:
            return self.resolve(mbean)
        except JolokiaError:
            return None, None

    # ---- model changes ----
    def create_address(self, name, routing_types):
        if name in self.addresses:
            raise JolokiaError(500, "javax.management.MBeanException",
                               "javax.management.MBeanException : ActiveMQAddressExistsException"
                               "[errorType=ADDRESS_EXISTS message=Address already exists: %s]" % name)
        self.addresses[name] = {"RoutingTypes": list(routing_types), "Paused": False, "AddressSize": 0}

    def create_queue(self, address, name, routing_type, options):
        if any(q == name for (_, q) in self.queues):
            raise JolokiaError(500, "javax.management.MBeanException",
                               "javax.management.MBeanException : ActiveMQQueueExistsException"
                               "[errorType=QUEUE_EXISTS message=Queue %s already exists on address %s]"
                               % (name, address))
        if address not in self.addresses:
            self.create_address(address, [routing_type])
        self.next_id += 1
        q = {
            "Name": name, "Address": address, "ID": self.next_id, "RoutingType": routing_type.upper(),
            "Durable": options.get("durable", True), "Temporary": False, "Filter": options.get("filter") or None,
            "User": None, "MaxConsumers": options.get("maxConsumers", -1), "Exclusive": options.get("exclusive", False),
            "GroupRebalance": options.get("groupRebalance", False), "GroupBuckets": options.get("groupBuckets", -1),
            "GroupFirstKey": options.get("groupFirstKey") or None, "LastValue": options.get("lastValue", False),
            "LastValueKey": options.get("lastValueKey") or None,
            "NonDestructive": options.get("nonDestructive", False),
            "PurgeOnNoConsumers": options.get("purgeOnNoConsumers", False), "Enabled": True, "Paused": False,
            "ConsumersBeforeDispatch": options.get("consumersBeforeDispatch", 0),
            "DelayBeforeDispatch": options.get("delayBeforeDispatch", -1), "RingSize": -1,
            "MessageCount": 0, "PersistentSize": 0, "ConsumerCount": 0, "FirstMessageAge": None,
            "MessagesAdded": 0, "MessagesAcknowledged": 0, "MessagesExpired": 0, "MessagesKilled": 0,
            "DeliveringCount": 0, "ScheduledCount": 0,
            "_messages": [],
        }
        self.queues[(address, name)] = q

    # ---- messages ----
    def now_ms(self):
        return int(time.time() * 1000) + self.clock_offset_ms

    def add_message(self, key, body, headers=None, durable=False, priority=4, timestamp=None, user_id=True,
                    msg_type=3):
        """Routes one message to the queue `key`; its id."""
        q = self.queues[key]
        self.next_id += 1
        props = dict(headers or {})
        text = body if msg_type == 3 else None
        raw = (body or "").encode() if msg_type == 3 else base64.b64decode(body or "")
        m = {
            "messageID": self.next_id,
            "userID": ("ID:" + str(uuid.uuid4())) if user_id else None,
            "address": key[0],
            "type": msg_type,
            "durable": bool(durable),
            "expiration": 0,
            "priority": int(priority),
            "redelivered": False,
            "timestamp": self.now_ms() if timestamp is None else int(timestamp),
            "largeMessage": False,
            "protocol": "CORE",
            "_text": text,
            "_bytes": raw,
            "_props": props,
        }
        m["persistentSize"] = 120 + 2 * len(raw) + sum(2 * (len(k) + len(str(v))) for k, v in props.items())
        msgs = q["_messages"]
        # Higher priorities first, arrival order within one.
        at = len(msgs)
        while at > 0 and msgs[at - 1]["priority"] < m["priority"]:
            at -= 1
        msgs.insert(at, m)
        q["MessageCount"] += 1
        q["MessagesAdded"] += 1
        q["PersistentSize"] += m["persistentSize"]
        return m["messageID"]

    def remove_messages(self, key, pred):
        q = self.queues[key]
        keep, gone = [], []
        for m in q["_messages"]:
            (gone if pred(m) else keep).append(m)
        q["_messages"] = keep
        q["MessageCount"] = max(0, q["MessageCount"] - len(gone))
        q["PersistentSize"] = max(0, q["PersistentSize"] - sum(m["persistentSize"] for m in gone))
        q["MessagesAcknowledged"] += len(gone)
        return len(gone)

    def clear_messages(self, key):
        q = self.queues[key]
        n = q["MessageCount"]
        q["_messages"] = []
        q["MessageCount"] = 0
        q["PersistentSize"] = 0
        q["FirstMessageAge"] = None
        return n

    def find_queue(self, name):
        for key in self.queues:
            if key[1] == name:
                return key
        return None

    def address_attr(self, a, attr):
        rec = self.addresses[a]
        queues = [q for (x, q) in self.queues if x == a]
        values = {
            "Address": a,
            "RoutingTypes": rec["RoutingTypes"],
            "Paused": rec["Paused"],
            "AddressSize": rec["AddressSize"],
            "MessageCount": sum(self.queues[(a, q)]["MessageCount"] for q in queues),
            "NumberOfMessages": sum(self.queues[(a, q)]["MessageCount"] for q in queues),
            "QueueNames": sorted(queues),
            "BindingNames": sorted(queues),
        }
        if attr is None:
            return values
        if attr not in values:
            raise JolokiaError(404, "javax.management.AttributeNotFoundException",
                               "javax.management.AttributeNotFoundException : No such attribute: " + attr)
        return values[attr]

    def broker_attr(self, attr):
        values = dict(self.attributes)
        values["UptimeMillis"] = int((time.time() - self.started) * 1000) + values.pop("UptimeBase", 0)
        values["AddressCount"] = len(self.addresses)
        values["QueueCount"] = len(self.queues)
        values["TotalMessageCount"] = sum(q["MessageCount"] for q in self.queues.values())
        values["ConnectionCount"] = len(self.connections) or values["ConnectionCount"]
        values["Name"] = self.name
        if attr is None:
            return values
        if attr not in values:
            raise JolokiaError(404, "javax.management.AttributeNotFoundException",
                               "javax.management.AttributeNotFoundException : No such attribute: " + attr)
        return values[attr]

    def queue_attr(self, key, attr):
        q = {k: v for k, v in self.queues[key].items() if not k.startswith("_")}
        msgs = self.queues[key]["_messages"]
        if msgs:
            first = min(m["timestamp"] for m in msgs)
            q["FirstMessageAge"] = self.now_ms() - first
            q["FirstMessageTimestamp"] = first
        if attr is None:
            return q
        if attr not in q:
            raise JolokiaError(404, "javax.management.AttributeNotFoundException",
                               "javax.management.AttributeNotFoundException : No such attribute: " + attr)
        return q[attr]

    # ---- operations ----
    def exec_broker(self, op, args, log_write):
        name, sig = split_operation(op)
        # Argument counts of the overloaded operations: a plain name is
        # resolved by the number of arguments, as the agent does.
        overloads = {
            "deleteAddress": [1, 2],
            "destroyQueue": [1, 2, 3],
            "updateQueue": [1, 4, 5],
        }
        counts = overloads.get(name, [])
        if sig is None and len(counts) > 1 and counts.count(len(args)) != 1:
            raise JolokiaError(400, "java.lang.IllegalArgumentException",
                               "java.lang.IllegalArgumentException : Invalid operation parameters. Operation %s is "
                               "overloaded; give its signature" % name)
        if name == "createAddress":
            need(args, 2, op)
            types = [t.strip().upper() for t in (args[1] or "").split(",") if t.strip()]
            self.create_address(args[0], types)
            log_write(op)
            return self.address_mbean(args[0])
        if name == "updateAddress":
            need(args, 2, op)
            if args[0] not in self.addresses:
                raise mbean_exception("ActiveMQAddressDoesNotExistException",
                                      "Address Does Not Exist: %s" % args[0])
            types = [t.strip().upper() for t in (args[1] or "").split(",") if t.strip()]
            if types:
                self.addresses[args[0]]["RoutingTypes"] = types
            log_write(op)
            return self.address_mbean(args[0])
        if name == "deleteAddress":
            need(args, 2, op)
            a = args[0]
            if a not in self.addresses:
                raise mbean_exception("ActiveMQAddressDoesNotExistException", "Address Does Not Exist: %s" % a)
            bound = [k for k in self.queues if k[0] == a]
            if bound and not args[1]:
                raise mbean_exception("ActiveMQDeleteAddressException",
                                      "Address %s has bindings" % a)
            for k in bound:
                del self.queues[k]
            del self.addresses[a]
            log_write(op)
            return None
        if name == "createQueue":
            if len(args) != 20:
                raise JolokiaError(400, "java.lang.IllegalArgumentException",
                                   "java.lang.IllegalArgumentException : Invalid number of operation arguments. "
                                   "Operation createQueue on %s requires 20 parameters, not %d as given"
                                   % (self.broker_mbean(), len(args)))
            keys = ["address", "routingType", "name", "filter", "durable", "maxConsumers", "purgeOnNoConsumers",
                    "exclusive", "groupRebalance", "groupBuckets", "groupFirstKey", "lastValue", "lastValueKey",
                    "nonDestructive", "consumersBeforeDispatch", "delayBeforeDispatch", "autoDelete",
                    "autoDeleteDelay", "autoDeleteMessageCount", "autoCreateAddress"]
            o = dict(zip(keys, args))
            self.create_queue(o["address"], o["name"], o["routingType"], o)
            self.queues[(o["address"], o["name"])]["_createArguments"] = args
            log_write(op)
            return None
        if name == "destroyQueue":
            need(args, 2, op)
            key = self.find_queue(args[0])
            if key is None:
                raise mbean_exception("ActiveMQNonExistentQueueException", "Queue %s does not exist" % args[0])
            if self.queues[key]["ConsumerCount"] > 0 and not args[1]:
                raise mbean_exception("ActiveMQIllegalStateException",
                                      "Cannot delete queue %s on binding - it has consumers" % args[0])
            del self.queues[key]
            log_write(op)
            return None
        if name == "updateQueue":
            need(args, 1, op)
            cfg = json.loads(args[0])
            key = self.find_queue(cfg.get("name", ""))
            if key is None:
                raise mbean_exception("ActiveMQNonExistentQueueException",
                                      "Queue %s does not exist" % cfg.get("name"))
            q = self.queues[key]
            mapping = {"max-consumers": ("MaxConsumers", int), "exclusive": ("Exclusive", to_bool),
                       "user": ("User", str), "filter-string": ("Filter", str),
                       "non-destructive": ("NonDestructive", to_bool)}
            for k, v in cfg.items():
                if k in mapping:
                    attr, conv = mapping[k]
                    q[attr] = conv(v)
            log_write(op)
            return json.dumps(queue_configuration(q))
        if name == "listConnectionsAsJSON":
            return json.dumps(self.connections)
        if name == "listSessions":
            need(args, 1, op)
            return [s["sessionID"] for s in self.sessions if s.get("connectionID") == args[0]]
        if name == "listAllSessionsAsJSON":
            return json.dumps([strip_conn(s) for s in self.sessions])
        if name == "listSessionsAsJSON":
            need(args, 1, op)
            return json.dumps([strip_conn(s) for s in self.sessions if s.get("connectionID") == args[0]])
        if name == "listAllConsumersAsJSON":
            return json.dumps(self.consumers)
        if name == "listProducersInfoAsJSON":
            return json.dumps(self.producers)
        if name == "closeConnectionWithID":
            need(args, 1, op)
            before = len(self.connections)
            self.connections = [c for c in self.connections if c.get("connectionID") != args[0]]
            self.sessions = [s for s in self.sessions if s.get("connectionID") != args[0]]
            log_write(op)
            return len(self.connections) != before
        if name == "closeSessionWithID":
            need(args, 2, op)
            before = len(self.sessions)
            self.sessions = [s for s in self.sessions
                             if not (s.get("connectionID") == args[0] and s.get("sessionID") == args[1])]
            log_write(op)
            return len(self.sessions) != before
        if name == "closeConsumerWithID":
            need(args, 2, op)
            before = len(self.consumers)
            self.consumers = [c for c in self.consumers
                              if not (c.get("sessionID") == args[0] and str(c.get("consumerID")) == str(args[1]))]
            log_write(op)
            return len(self.consumers) != before
        raise no_operation(op, self.broker_mbean())

    def exec_address(self, a, op, args, log_write):
        name, _ = split_operation(op)
        rec = self.addresses[a]
        if name == "pause":
            rec["Paused"] = True
            log_write(op)
            return None
        if name == "resume":
            rec["Paused"] = False
            log_write(op)
            return None
        if name == "purge":
            n = 0
            for (x, q) in list(self.queues):
                if x == a:
                    n += self.clear_messages((x, q))
            log_write(op)
            return n
        raise no_operation(op, self.address_mbean(a))

    def exec_queue(self, key, op, args, log_write):
        name, _ = split_operation(op)
        q = self.queues[key]
        if name in ("disable", "enable"):
            q["Enabled"] = name == "enable"
            log_write(op)
            return None
        if name in ("pause", "resume"):
            q["Paused"] = name == "pause"
            log_write(op)
            return None
        if name == "removeAllMessages":
            n = self.clear_messages(key)
            log_write(op)
            return n
        if name == "sendMessage":
            if len(args) not in (6, 7):
                raise JolokiaError(400, "java.lang.IllegalArgumentException",
                                   "java.lang.IllegalArgumentException : Invalid number of operation arguments. "
                                   "Operation sendMessage requires 6 or 7 parameters, not %d as given" % len(args))
            headers, msg_type, body, durable, user, password = args[:6]
            create_id = args[6] if len(args) == 7 else False
            if self.attributes.get("SecurityEnabled") and self.users.get(user) != password:
                raise JolokiaError(500, "java.lang.IllegalStateException",
                                   "java.lang.IllegalStateException : AMQ229031: Unable to validate user from "
                                   "invm:0. Username: %s; SSL certificate subject DN: unavailable" % user)
            if headers is not None and not isinstance(headers, dict):
                raise JolokiaError(400, "java.lang.IllegalArgumentException",
                                   "java.lang.IllegalArgumentException : Cannot convert %r to java.util.Map"
                                   % (headers,))
            try:
                mid = self.add_message(key, body, {k: str(v) for k, v in (headers or {}).items()},
                                       durable=durable, user_id=bool(create_id), msg_type=int(msg_type))
            except (ValueError, TypeError) as e:
                raise JolokiaError(500, "java.lang.IllegalStateException",
                                   "java.lang.IllegalStateException : %s" % e)
            log_write(op)
            return str(mid)
        if name == "browse":
            sig = split_operation(op)[1]
            n = len(args) if sig is None else (0 if sig == "" else len(sig.split(",")))
            need(args, n, op)
            if n in (0, 1):
                no_filter(args[0] if n == 1 else None)
                return [composite(m) for m in q["_messages"][:self.browse_page_size]]
            if n in (2, 3):
                no_filter(args[2] if n == 3 else None)
                page, size = int(args[0]), int(args[1])
                start = (page - 1) * size
                end = min(page * size, q["MessageCount"])
                return [composite(m) for m in q["_messages"][max(start, 0):max(end, 0)]]
        if name in ("listMessages", "listMessagesAsJSON"):
            need(args, 1, op)
            no_filter(args[0])
            rows = [flat(m) for m in q["_messages"][:self.browse_page_size]]
            return json.dumps(rows) if name == "listMessagesAsJSON" else rows
        if name == "countMessages":
            no_filter(args[0] if args else None)
            return q["MessageCount"]
        if name == "removeMessage":
            need(args, 1, op)
            n = self.remove_messages(key, lambda m: m["messageID"] == int(args[0]))
            log_write(op)
            return n > 0
        if name == "removeMessages":
            no_filter(args[-1] if args else None)
            n = self.clear_messages(key)
            log_write(op)
            return n
        getters = {"getMessageCount": "MessageCount", "getPersistentSize": "PersistentSize",
                   "getConsumerCount": "ConsumerCount", "getRoutingType": "RoutingType", "isDurable": "Durable",
                   "isEnabled": "Enabled", "isPaused": "Paused", "getUser": "User",
                   "getFirstMessageAge": "FirstMessageAge", "isExclusive": "Exclusive", "getRingSize": "RingSize",
                   "getID": "ID"}
        if name in getters and getters[name] in q:
            return q[getters[name]]
        raise no_operation(op, self.queue_mbean(*key))


PROPERTY_MAPS = ["StringProperties", "BooleanProperties", "ByteProperties", "ShortProperties", "IntProperties",
                 "LongProperties", "FloatProperties", "DoubleProperties"]


def property_map(v):
    """The typed map a message property lands in."""
    if isinstance(v, bool):
        return "BooleanProperties"
    if isinstance(v, int):
        return "LongProperties" if abs(v) >= 2 ** 31 else "IntProperties"
    if isinstance(v, float):
        return "DoubleProperties"
    return "StringProperties"


def composite(m):
    """A message as browse returns it (its composite data, as Jolokia
    writes it: the property tables as plain maps)."""
    row = {k: v for k, v in m.items() if not k.startswith("_")}
    row["BodyPreview"] = list(m["_bytes"][:256])
    if m["_text"] is not None:
        row["text"] = m["_text"]
    for name in PROPERTY_MAPS:
        row[name] = {}
    for k, v in m["_props"].items():
        row[property_map(v)][k] = v
    row["PropertiesText"] = "{" + ", ".join("%s=%s" % (k, v) for k, v in m["_props"].items()) + "}"
    return row


def flat(m):
    """A message as listMessages returns it: headers and properties by
    name, no body."""
    row = dict(m["_props"])
    for k in ("messageID", "userID", "address", "type", "durable", "expiration", "timestamp", "priority"):
        if m[k] is not None:
            row[k] = m[k]
    return row


def no_filter(f):
    if f not in (None, ""):
        raise JolokiaError(500, "java.lang.IllegalStateException",
                           "java.lang.IllegalStateException : the fake has no filter language: %s" % f)


def strip_conn(s):
    return {k: v for k, v in s.items() if k != "connectionID"}


def to_bool(v):
    return v in (True, "true", "TRUE", "True", "1")


def queue_configuration(q):
    # Texts only, as the family's decoder expects.
    out = {"name": q["Name"], "address": q["Address"], "routing-type": q["RoutingType"],
           "durable": str(q["Durable"]).lower(), "max-consumers": str(q["MaxConsumers"]),
           "exclusive": str(q["Exclusive"]).lower(), "non-destructive": str(q["NonDestructive"]).lower()}
    if q["User"]:
        out["user"] = q["User"]
    if q["Filter"]:
        out["filter-string"] = q["Filter"]
    return out


def split_operation(op):
    m = re.match(r"^([^(]+)(?:\((.*)\))?$", op)
    if not m:
        return op, None
    return m.group(1), m.group(2)


def need(args, n, op):
    if len(args) != n:
        raise JolokiaError(400, "java.lang.IllegalArgumentException",
                           "java.lang.IllegalArgumentException : Invalid number of operation arguments. Operation "
                           "%s requires %d parameters, not %d as given" % (op, n, len(args)))


def mbean_exception(kind, message):
    return JolokiaError(500, "javax.management.MBeanException",
                        "javax.management.MBeanException : %s[message=%s]" % (kind, message))


def no_operation(op, mbean):
    return JolokiaError(404, "java.lang.IllegalArgumentException",
                        "java.lang.IllegalArgumentException : No operation %s found on MBean %s" % (op, mbean))


class Fake:
    def __init__(self, broker_name, user, password):
        self.broker = Broker(broker_name)
        self.broker.users[user] = password
        self.user = user
        self.password = password
        self.log = []
        self.faults = []
        self.lock = threading.RLock()

    def take_fault(self, pred):
        with self.lock:
            for f in self.faults:
                if pred(f):
                    if f.get("skip", 0) > 0:
                        f["skip"] -= 1
                        continue
                    if "times" in f:
                        f["times"] -= 1
                        if f["times"] <= 0:
                            self.faults.remove(f)
                    return f
        return None

    def handle(self, req, writes):
        """One Jolokia request object -> one response object."""
        if not isinstance(req, dict):
            return error_response({}, JolokiaError(400, "java.lang.IllegalArgumentException",
                                                   "java.lang.IllegalArgumentException : Invalid request"))
        echo = {k: v for k, v in req.items() if k in ("type", "mbean", "attribute", "operation", "arguments",
                                                      "path", "value")}
        f = self.take_fault(lambda f: "match" in f and all(req.get(k) == v for k, v in f["match"].items()))
        if f is not None:
            if "value" in f:
                return {"request": echo, "value": f["value"], "timestamp": int(time.time()), "status": 200}
            return error_response(echo, JolokiaError(f.get("status", 500), f.get("error_type", "java.lang.Exception"),
                                                     f.get("error", "")), with_error=bool(f.get("error")))
        try:
            value = self.dispatch(req, writes)
        except JolokiaError as e:
            return error_response(echo, e)
        return {"request": echo, "value": value, "timestamp": self.clock_s(), "status": 200}

    def clock_s(self):
        return self.broker.now_ms() // 1000

    def dispatch(self, req, writes):
        b = self.broker
        kind = req.get("type", "").lower()
        with b.lock:
            if kind == "version":
                return {"agent": "1.7.2", "protocol": "7.2", "config": {"agentId": "zevu-fake"},
                        "info": {"product": "artemis", "vendor": "zevu tests", "version": b.attributes["Version"]}}
            if kind == "search":
                pattern = req.get("mbean", "")
                parse_object_name(pattern)
                return [n for n in b.all_mbeans() if pattern_matches(pattern, n)]
            if kind == "list":
                return {DOMAIN: {n.split(":", 1)[1]: {"desc": "", "attr": {}, "op": {}} for n in b.all_mbeans()}}
            mbean = req.get("mbean", "")
            if kind == "read" and "*" in mbean:
                # A pattern read: every matching MBean's attributes, by name.
                parse_object_name(mbean)
                attr = req.get("attribute")
                out = {}
                for n in b.all_mbeans():
                    if not pattern_matches(mbean, n):
                        continue
                    what, key = b.resolve_known(n)
                    if what is None:
                        continue
                    names = attr if isinstance(attr, list) else ([attr] if attr else None)
                    try:
                        out[n] = ({a: self.read(what, key, a) for a in names} if names
                                  else self.read(what, key, None))
                    except JolokiaError:
                        continue
                if not out:
                    raise JolokiaError(404, "javax.management.InstanceNotFoundException",
                                       "javax.management.InstanceNotFoundException : No matching MBeans found for "
                                       + mbean)
                return out
            what, key = b.resolve(mbean)
            if kind == "read":
                attr = req.get("attribute")
                if isinstance(attr, list):
                    return {a: self.read(what, key, a) for a in attr}
                return self.read(what, key, attr)
            if kind == "write":
                attr = req.get("attribute")
                old = self.read(what, key, attr)
                if what == "queue":
                    b.queues[key][attr] = req.get("value")
                elif what == "broker":
                    b.attributes[attr] = req.get("value")
                writes("write " + attr)
                return old
            if kind == "exec":
                op = req.get("operation", "")
                args = req.get("arguments") or []
                log_write = lambda o: writes(o)
                if what == "broker":
                    return b.exec_broker(op, args, log_write)
                if what == "address":
                    return b.exec_address(key, op, args, log_write)
                return b.exec_queue(key, op, args, log_write)
        raise JolokiaError(400, "java.lang.IllegalArgumentException",
                           "java.lang.IllegalArgumentException : Unknown request type " + kind)

    def read(self, what, key, attr):
        b = self.broker
        if what == "broker":
            return b.broker_attr(attr)
        if what == "address":
            return b.address_attr(key, attr)
        return b.queue_attr(key, attr)

    def set_state(self, s):
        b = self.broker
        with b.lock:
            for k, v in (s.get("broker") or {}).items():
                b.attributes[k] = v
            for a, rec in (s.get("addresses") or {}).items():
                if a not in b.addresses:
                    b.create_address(a, rec.get("RoutingTypes", ["ANYCAST"]))
                b.addresses[a].update(rec)
            for q in s.get("queues") or []:
                key = (q["Address"], q["Name"])
                if key not in b.queues:
                    b.create_queue(q["Address"], q["Name"], q.get("RoutingType", "ANYCAST"), {})
                b.queues[key].update(q)
            for k in ("connections", "sessions", "consumers", "producers"):
                if k in s:
                    setattr(b, k, s[k])
            settings = s.get("settings") or {}
            if "managementBrowsePageSize" in settings:
                b.browse_page_size = int(settings["managementBrowsePageSize"])
            if "clockOffsetMs" in settings:
                b.clock_offset_ms = int(settings["clockOffsetMs"])

    def add_messages(self, req):
        b = self.broker
        with b.lock:
            key = (req["address"], req["queue"])
            if key not in b.queues:
                raise KeyError("no queue %s/%s" % key)
            body = req.get("body", "")
            ids = []
            for n in range(1, int(req.get("count", 1)) + 1):
                ids.append(b.add_message(key, body.replace("{n}", str(n)), req.get("headers"),
                                         durable=req.get("durable", False), priority=req.get("priority", 4),
                                         timestamp=req.get("timestamp"), user_id=req.get("userID", True)))
            return ids

    def state(self):
        b = self.broker
        with b.lock:
            queues = []
            for q in b.queues.values():
                q = dict(q)
                q["_messages"] = [{k: v for k, v in m.items() if k != "_bytes"} for m in q["_messages"]]
                queues.append(q)
            return {"broker": b.attributes, "addresses": b.addresses, "queues": queues, "connections": b.connections, "sessions": b.sessions,
                    "consumers": b.consumers, "producers": b.producers}


def error_response(echo, e, with_error=True):
    out = {"request": echo, "status": e.status, "error_type": e.error_type,
           "stacktrace": e.error_type + ": " + e.message + "\n\tat org.example.Fake.handle(Fake.java:1)\n"}
    if with_error:
        out["error"] = e.message
    return out


def make_handler(fake):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out as two writes: without this a kept-alive
        # client waits out its delayed acknowledgement on every answer.
        disable_nagle_algorithm = True

        def log_message(self, fmt, *args):
            sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

        def send(self, status, body, ctype="application/json", extra=None):
            data = body if isinstance(body, bytes) else body.encode()
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            for k, v in (extra or {}).items():
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(data)

        def body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n > 0 else b""

        def control(self, method):
            if method == "GET" and self.path == "/_fake/log":
                with fake.lock:
                    return self.send(200, json.dumps(fake.log))
            if method == "POST" and self.path == "/_fake/log/clear":
                with fake.lock:
                    fake.log = []
                return self.send(200, "{}")
            if method == "GET" and self.path == "/_fake/state":
                return self.send(200, json.dumps(fake.state()))
            if method == "POST" and self.path == "/_fake/state":
                fake.set_state(json.loads(self.body() or b"{}"))
                return self.send(200, "{}")
            if method == "POST" and self.path == "/_fake/faults":
                items = json.loads(self.body() or b"[]")
                with fake.lock:
                    fake.faults.extend(items if isinstance(items, list) else [items])
                return self.send(200, "{}")
            if method == "POST" and self.path == "/_fake/messages":
                try:
                    ids = fake.add_messages(json.loads(self.body() or b"{}"))
                except KeyError as e:
                    return self.send(404, json.dumps({"error": str(e)}))
                return self.send(200, json.dumps({"ids": ids}))
            if method == "POST" and self.path == "/_fake/faults/clear":
                with fake.lock:
                    fake.faults = []
                return self.send(200, "{}")
            return self.send(404, '{"error":"no such control"}')

        def authorized(self):
            h = self.headers.get("Authorization") or ""
            if not h.startswith("Basic "):
                return False
            try:
                user, _, password = base64.b64decode(h[6:]).decode().partition(":")
            except Exception:
                return False
            return user == fake.user and password == fake.password

        def agent(self, method):
            raw = self.body() if method == "POST" else b""
            entry = {"method": method, "path": self.path, "headers": dict(self.headers.items()),
                     "scheme": "https" if isinstance(self.connection, ssl.SSLSocket) else "http", "writes": []}
            try:
                entry["body"] = json.loads(raw) if raw else None
            except ValueError:
                entry["body"] = raw.decode(errors="replace")
            with fake.lock:
                fake.log.append(entry)
            f = fake.take_fault(lambda f: "http_status" in f)
            if f is not None:
                return self.send(f["http_status"], f.get("body", ""), ctype="text/plain")
            if not self.authorized():
                return self.send(401, "Unauthorized\n", ctype="text/plain",
                                 extra={"WWW-Authenticate": 'Basic realm="jolokia"'})
            writes = entry["writes"].append
            if method == "GET":
                rest = self.path[len(AGENT_PATH):].strip("/")
                parts = [unquote(p) for p in rest.split("/")] if rest else ["version"]
                req = {"type": parts[0]}
                if len(parts) > 1:
                    req["mbean"] = parts[1]
                if len(parts) > 2:
                    req["attribute" if parts[0] == "read" else "operation"] = parts[2]
                if parts[0] == "exec" and len(parts) > 3:
                    req["arguments"] = parts[3:]
                return self.send(200, json.dumps(fake.handle(req, writes)))
            try:
                doc = json.loads(raw)
            except ValueError as e:
                return self.send(200, json.dumps(error_response({}, JolokiaError(
                    400, "org.json.simple.parser.ParseException", "Invalid JSON request: %s" % e))))
            if isinstance(doc, list):
                return self.send(200, json.dumps([fake.handle(r, writes) for r in doc]))
            return self.send(200, json.dumps(fake.handle(doc, writes)))

        def route(self, method):
            if self.path.startswith("/_fake/"):
                return self.control(method)
            if self.path == AGENT_PATH or self.path.startswith(AGENT_PATH + "/"):
                return self.agent(method)
            return self.send(404, "Not Found", ctype="text/plain")

        def do_GET(self):
            self.route("GET")

        def do_POST(self):
            self.route("POST")

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=8161)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password", default="admin")
    ap.add_argument("--broker", default="0.0.0.0")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--client-ca")
    a = ap.parse_args()
    fake = Fake(a.broker, a.user, a.password)
    try:
        server = ThreadingHTTPServer((a.host, a.port), make_handler(fake))
    except OSError as e:
        sys.stderr.write("cannot listen on %s:%d: %s\n" % (a.host, a.port, str(e).lower()))
        sys.exit(98)
    server.daemon_threads = True
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(a.cert, a.key)
        if a.client_ca:
            ctx.load_verify_locations(a.client_ca)
            ctx.verify_mode = ssl.CERT_REQUIRED
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = a.ready + ".tmp"
    with open(tmp, "w") as f:
        f.write("%s %d\n" % (a.host, server.server_address[1]))
    os.rename(tmp, a.ready)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
