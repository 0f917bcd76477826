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

Test control, outside the agent's path and without authentication:
  GET  /_fake/log           every agent request so far (method, path,
                            headers, body) as a JSON list
  POST /_fake/log/clear
  POST /_fake/state         merges a JSON object into the model:
                            {"broker": {attr: value}, "addresses": {...},
                             "queues": [{...}], "connections": [...],
                             "sessions": [...], "consumers": [...],
                             "producers": [...]}
  GET  /_fake/state           (a queue's "_createArguments": what createQueue got)
  POST /_fake/faults        a list of faults, each used "times" times
                            (default: for ever):
                            {"http_status": 500, "body": "..."}
                            {"match": {"type": "exec", "operation": "..."},
                             "status": 400, "error": "...",
                             "error_type": "..."}
                            {"match": {...}, "value": <any>}  (answer value)
  POST /_fake/faults/clear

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
        }
        self.queues[(address, name)] = q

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
            for (x, q), v in self.queues.items():
                if x == a:
                    n += v["MessageCount"]
                    v["MessageCount"] = 0
                    v["PersistentSize"] = 0
                    v["FirstMessageAge"] = None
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
            n = q["MessageCount"]
            q["MessageCount"] = 0
            q["PersistentSize"] = 0
            q["FirstMessageAge"] = None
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
        self.user = user
        self.password = password
        self.log = []
        self.faults = []
        self.lock = threading.RLock()

    def take_fault(self, pred):
        with self.lock:
            for f in self.faults:
                if pred(f):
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
        return {"request": echo, "value": value, "timestamp": int(time.time()), "status": 200}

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

    def state(self):
        b = self.broker
        with b.lock:
            return {"broker": b.attributes, "addresses": b.addresses,
                    "queues": list(b.queues.values()), "connections": b.connections, "sessions": b.sessions,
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
