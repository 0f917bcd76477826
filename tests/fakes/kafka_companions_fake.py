"""Fakes of the three REST services a Kafka broker may name beside its
cluster, for the Kafka family's tests: a Schema Registry, a ksqlDB server
and a Kafka Connect cluster. One process serves one of them (--kind), with
its state in memory, answering with the shapes and error bodies the real
services document.

Usage: python3 kafka_companions_fake.py --kind schema-registry|ksqldb|connect
           --ready FILE [--host H] [--port P] [--user U --password W]

  schema-registry  subjects with numbered versions (soft and permanent
                   deletion), schema ids shared by equal schemas, global and
                   per-subject compatibility levels, compatibility checks
                   (Avro records by their fields and defaults; other types
                   compare equal), the "deleted", "permanent", "normalize"
                   and "defaultToGlobal" flags, error bodies
                   {"error_code": 40401, "message": "..."}.
  ksqldb           POST /ksql runs each statement of its text in turn, as
                   ksqlDB does (CREATE STREAM/TABLE [AS SELECT], INSERT INTO
                   ... VALUES, DROP STREAM/TABLE, SHOW STREAMS/TABLES
                   [EXTENDED], SHOW QUERIES, DESCRIBE [EXTENDED], EXPLAIN,
                   TERMINATE [ALL], PAUSE, RESUME); identifiers are upper-cased
                   unless quoted with backticks. POST /query streams a
                   SELECT's rows in ksqlDB's JSON array form. GET /info.
  connect          connectors with configurations, states, tasks and topics,
                   plugins and their configuration definitions, pause,
                   resume, stop, restart (with tasks), task restart, offsets
                   reset (only for a stopped connector), error bodies
                   {"error_code": 404, "message": "..."}.

With --user, requests need HTTP basic authentication with that user and
password (401 otherwise).

Test control, without authentication:
  GET  /_fake/log           every request so far (method, path, query,
                            headers, body) as a JSON list
  POST /_fake/log/clear
  GET  /_fake/state         the model as JSON
  POST /_fake/state         merges a JSON object into the model (its keys as
                            GET shows them)
  POST /_fake/faults        a list of faults {"method": "DELETE",
                            "path": "/subjects/x" (a prefix), "status": 500,
                            "body": "...", "times": 1}; without "times" for
                            ever; "after": n lets n matching requests pass
                            first; "hang": seconds waits before answering
                            (then the request goes on unless "status")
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
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit


class Answer(Exception):
    def __init__(self, status, body):
        super().__init__(str(body))
        self.status = status
        self.body = body


# ---------------------------------------------------------------- registry

LEVELS = ["BACKWARD", "BACKWARD_TRANSITIVE", "FORWARD", "FORWARD_TRANSITIVE", "FULL", "FULL_TRANSITIVE", "NONE"]


def sr_error(status, code, message):
    return Answer(status, {"error_code": code, "message": message})


def avro_fields(schema_text):
    try:
        s = json.loads(schema_text)
    except ValueError:
        return None
    if not isinstance(s, dict) or s.get("type") != "record":
        return None
    return {f.get("name"): f for f in s.get("fields", []) if isinstance(f, dict)}


def avro_reads(reader_text, writer_text):
    """Whether data written with writer_text can be read with reader_text."""
    r, w = avro_fields(reader_text), avro_fields(writer_text)
    if r is None or w is None:
        return reader_text == writer_text
    for name, f in r.items():
        if name not in w and "default" not in f:
            return False
        if name in w and f.get("type") != w[name].get("type"):
            return False
    return True


class Registry:
    def __init__(self):
        self.subjects = {}  # name -> {"versions": [..], "config": level or None}
        self.schemas = []  # id - 1 -> (schema, type)
        self.global_level = "BACKWARD"

    def state(self):
        return {"subjects": self.subjects, "schemas": self.schemas, "global": self.global_level}

    def set_state(self, s):
        if "global" in s:
            self.global_level = s["global"]
        for name, rec in (s.get("subjects") or {}).items():
            if rec is None:
                self.subjects.pop(name, None)
                continue
            self.subjects[name] = rec

    def schema_id(self, schema, stype):
        key = [schema, stype]
        if key in self.schemas:
            return self.schemas.index(key) + 1
        self.schemas.append(key)
        return len(self.schemas)

    def live(self, name, deleted=False):
        sub = self.subjects.get(name)
        if sub is None:
            return []
        return [v for v in sub["versions"] if deleted or not v.get("deleted")]

    def need_subject(self, name, deleted=False):
        if not self.live(name, deleted):
            raise sr_error(404, 40401, "Subject '%s' not found." % name)

    def version(self, name, ver, deleted=False):
        self.need_subject(name, deleted)
        vs = self.live(name, deleted)
        if ver in ("latest", "-1"):
            return self.live(name)[-1] if self.live(name) else vs[-1]
        try:
            n = int(ver)
        except ValueError:
            raise sr_error(422, 42202, "The specified version '%s' is not a valid version id." % ver)
        for v in vs:
            if v["version"] == n:
                return v
        raise sr_error(404, 40402, "Version %d not found." % n)

    def level(self, name):
        sub = self.subjects.get(name)
        return (sub or {}).get("config") or self.global_level

    def compatible(self, name, schema, stype, against):
        level = self.level(name)
        if level == "NONE":
            return True
        ok = True
        for old in against:
            if stype in ("", "AVRO"):
                back = avro_reads(schema, old["schema"])
                fwd = avro_reads(old["schema"], schema)
            else:
                back = fwd = schema == old["schema"]
            if level.startswith("BACKWARD"):
                ok = ok and back
            elif level.startswith("FORWARD"):
                ok = ok and fwd
            else:
                ok = ok and back and fwd
        return ok

    def handle(self, method, parts, q, body):
        flag = lambda k: q.get(k, ["false"])[0] == "true"
        if parts == ["subjects"] and method == "GET":
            return 200, [n for n in self.subjects if self.live(n, flag("deleted"))]
        if parts == ["config"] and method == "GET":
            return 200, {"compatibilityLevel": self.global_level}
        if len(parts) >= 2 and parts[0] == "subjects":
            name = parts[1]
            if len(parts) == 2 and method == "DELETE":
                return self.delete_subject(name, flag("permanent"))
            if len(parts) == 3 and parts[2] == "versions":
                if method == "GET":
                    self.need_subject(name, flag("deleted"))
                    return 200, [v["version"] for v in self.live(name, flag("deleted"))]
                if method == "POST":
                    return self.register(name, body)
            if len(parts) == 4 and parts[2] == "versions":
                if method == "GET":
                    v = self.version(name, parts[3], flag("deleted"))
                    out = {"subject": name, "version": v["version"], "id": v["id"], "schema": v["schema"]}
                    if v.get("schemaType") not in (None, "", "AVRO"):
                        out["schemaType"] = v["schemaType"]
                    if v.get("references"):
                        out["references"] = v["references"]
                    return 200, out
                if method == "DELETE":
                    return self.delete_version(name, parts[3], flag("permanent"))
        if len(parts) == 2 and parts[0] == "config":
            name = parts[1]
            sub = self.subjects.get(name)
            if method == "GET":
                if sub and sub.get("config"):
                    return 200, {"compatibilityLevel": sub["config"]}
                if flag("defaultToGlobal"):
                    return 200, {"compatibilityLevel": self.global_level}
                raise sr_error(404, 40408, "Subject '%s' does not have subject-level compatibility configured" % name)
            if method == "PUT":
                level = (body or {}).get("compatibility")
                if level not in LEVELS:
                    raise sr_error(422, 42203, "Invalid compatibility level. Valid values are none, backward, "
                                               "forward, full, backward_transitive, forward_transitive, and "
                                               "full_transitive")
                self.subjects.setdefault(name, {"versions": [], "config": None})["config"] = level
                return 200, {"compatibility": level}
            if method == "DELETE":
                if not sub or not sub.get("config"):
                    raise sr_error(404, 40401, "Subject '%s' not found." % name)
                old, sub["config"] = sub["config"], None
                return 200, {"compatibilityLevel": old}
        if len(parts) == 5 and parts[:2] == ["compatibility", "subjects"] and parts[3] == "versions" \
                and method == "POST":
            name = parts[2]
            old = self.version(name, parts[4])
            schema, stype = self.check_body(body)
            against = self.live(name) if self.level(name).endswith("TRANSITIVE") else [old]
            return 200, {"is_compatible": self.compatible(name, schema, stype, against)}
        raise sr_error(404, 404, "HTTP 404 Not Found")

    def check_body(self, body):
        if not isinstance(body, dict) or not isinstance(body.get("schema"), str):
            raise sr_error(422, 42201, "Empty schema")
        stype = body.get("schemaType") or "AVRO"
        if stype not in ("AVRO", "JSON", "PROTOBUF"):
            raise sr_error(422, 42201, "Unknown schema type %s" % stype)
        if stype in ("AVRO", "JSON"):
            try:
                json.loads(body["schema"])
            except ValueError as e:
                raise sr_error(422, 42201, "Invalid schema %s, details: %s" % (body["schema"][:40], e))
        return body["schema"], stype

    def register(self, name, body):
        schema, stype = self.check_body(body)
        sub = self.subjects.setdefault(name, {"versions": [], "config": None})
        live = self.live(name)
        for v in live:
            if v["schema"] == schema and v.get("schemaType", "AVRO") == stype:
                return 200, {"id": v["id"]}
        against = live if self.level(name).endswith("TRANSITIVE") else live[-1:]
        if against and not self.compatible(name, schema, stype, against):
            raise sr_error(409, 409, "Schema being registered is incompatible with an earlier schema for "
                                     "subject \"%s\"" % name)
        number = max([v["version"] for v in sub["versions"]] or [0]) + 1
        sid = self.schema_id(schema, stype)
        sub["versions"].append({"version": number, "id": sid, "schema": schema, "schemaType": stype,
                                "references": body.get("references") or [], "deleted": False})
        return 200, {"id": sid}

    def delete_subject(self, name, permanent):
        sub = self.subjects.get(name)
        if sub is None or not sub["versions"]:
            raise sr_error(404, 40401, "Subject '%s' not found." % name)
        if permanent:
            if self.live(name):
                raise sr_error(409, 40405, "Subject '%s' was not deleted first before being permanently "
                                           "deleted" % name)
            numbers = [v["version"] for v in sub["versions"]]
            del self.subjects[name]
            return 200, numbers
        if not self.live(name):
            raise sr_error(404, 40404, "Subject '%s' was soft deleted.Set permanent=true to delete "
                                       "permanently" % name)
        numbers = []
        for v in sub["versions"]:
            if not v["deleted"]:
                v["deleted"] = True
                numbers.append(v["version"])
        return 200, numbers

    def delete_version(self, name, ver, permanent):
        sub = self.subjects.get(name)
        if sub is None:
            raise sr_error(404, 40401, "Subject '%s' not found." % name)
        v = self.version(name, ver, deleted=True)
        if permanent:
            if not v["deleted"]:
                raise sr_error(409, 40407, "Subject '%s' Version %d was not deleted first before being "
                                           "permanently deleted" % (name, v["version"]))
            sub["versions"].remove(v)
            if not sub["versions"] and not sub.get("config"):
                del self.subjects[name]
            return 200, v["version"]
        if v["deleted"]:
            raise sr_error(404, 40406, "Subject '%s' Version %d was soft deleted.Set permanent=true to delete "
                                       "permanently" % (name, v["version"]))
        v["deleted"] = True
        return 200, v["version"]


# ---------------------------------------------------------------- ksqlDB

def ksql_error(message, statement="", status=400, code=40001):
    return Answer(status, {"@type": "statement_error", "error_code": code, "message": message,
                           "statementText": statement, "entities": []})


def split_statements(text):
    """Statements at ";" outside quotes and comments, as ksqlDB's parser."""
    out, cur, i, quote = [], [], 0, None
    while i < len(text):
        c = text[i]
        if quote:
            cur.append(c)
            if c == quote:
                if i + 1 < len(text) and text[i + 1] == quote:
                    cur.append(quote)
                    i += 1
                else:
                    quote = None
        elif c in "'`\"":
            quote = c
            cur.append(c)
        elif text.startswith("--", i):
            j = text.find("\n", i)
            i = len(text) if j < 0 else j
            continue
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = len(text) if j < 0 else j + 2
            continue
        elif c == ";":
            s = "".join(cur).strip()
            if s:
                out.append(s + ";")
            cur = []
        else:
            cur.append(c)
        i += 1
    rest = "".join(cur).strip()
    if rest:
        out.append(rest)
    return out


IDENT = r"(`(?:[^`]|``)+`|[A-Za-z_][A-Za-z0-9_@]*)"


def ident(tok):
    if tok.startswith("`"):
        return tok[1:-1].replace("``", "`")
    return tok.upper()


def columns(text):
    cols = []
    for piece in re.split(r",(?![^<(]*[>)])", text):
        piece = piece.strip()
        if not piece:
            continue
        m = re.match(IDENT + r"\s+(.+)$", piece)
        if not m:
            raise ksql_error("line 1:1: Syntax error at or near '%s'" % piece)
        ctype = re.sub(r"\s+(PRIMARY\s+)?KEY$", "", m.group(2).strip(), flags=re.I).upper()
        cols.append({"name": ident(m.group(1)), "type": ctype})
    return cols


def with_props(text):
    props = {}
    for k, v in re.findall(r"([A-Za-z_]+)\s*=\s*'((?:[^']|'')*)'", text or ""):
        props[k.upper()] = v.replace("''", "'")
    for k, v in re.findall(r"([A-Za-z_]+)\s*=\s*(\d+)", text or ""):
        props.setdefault(k.upper(), v)
    return props


def literal(tok):
    tok = tok.strip()
    if tok.startswith("'"):
        return tok[1:-1].replace("''", "'")
    if tok.upper() == "NULL":
        return None
    if tok.upper() in ("TRUE", "FALSE"):
        return tok.upper() == "TRUE"
    try:
        return int(tok)
    except ValueError:
        return float(tok)


class Ksql:
    def __init__(self):
        self.sources = {}  # name -> {"name", "type": STREAM|TABLE, "topic", ..., "fields", "rows"}
        self.queries = {}  # id -> {...}
        self.counter = 0

    def state(self):
        return {"sources": self.sources, "queries": self.queries}

    def set_state(self, s):
        for k in ("sources", "queries"):
            for name, rec in (s.get(k) or {}).items():
                if rec is None:
                    getattr(self, k).pop(name, None)
                else:
                    getattr(self, k)[name] = rec

    def source_desc(self, src, extended):
        reads = [self.query_short(q) for q in self.queries.values() if src["name"] in q["sources"]]
        writes = [self.query_short(q) for q in self.queries.values() if src["name"] in q["sinks"]]
        d = {"name": src["name"], "windowType": src.get("windowType"), "readQueries": reads, "writeQueries": writes,
             "fields": [{"name": f["name"], "schema": {"type": f["type"], "fields": None, "memberSchema": None}}
                        for f in src["fields"]],
             "type": src["type"], "timestamp": "", "statistics": "", "errorStats": "", "extended": extended,
             "keyFormat": src.get("keyFormat", "KAFKA"), "valueFormat": src.get("valueFormat", "JSON"),
             "topic": src["topic"], "partitions": src.get("partitions", 1), "replication": 1,
             "statement": src["statement"], "queryOffsetSummaries": [], "sourceConstraints": []}
        if extended:
            d["clusterStatistics"] = [{"name": "messages-per-sec", "value": 0.5, "timestamp": 1700000000000},
                                      {"name": "total-messages", "value": len(src["rows"]),
                                       "timestamp": 1700000000000}]
            d["clusterErrorStats"] = [{"name": "failed-messages", "value": 0}]
        return d

    def query_short(self, q):
        return {"queryString": q["queryString"], "sinks": q["sinks"], "sinkKafkaTopics": q["sinkKafkaTopics"],
                "id": q["id"], "statusCount": {q["state"]: 1}, "queryType": "PERSISTENT", "state": q["state"]}

    def need_source(self, name, kind=None, statement=""):
        src = self.sources.get(name)
        if src is None or (kind and src["type"] != kind):
            raise ksql_error("%s %s does not exist." % ((kind or "Source").capitalize(), name), statement)
        return src

    def need_query(self, qid, statement):
        if qid not in self.queries:
            raise ksql_error("Unknown queryId: %s" % qid, statement)
        return self.queries[qid]

    def status(self, statement, message):
        return {"@type": "currentStatus", "statementText": statement,
                "commandId": "stream/x/create", "commandStatus": {"status": "SUCCESS", "message": message},
                "commandSequenceNumber": 2, "warnings": []}

    def run(self, st):
        s = st.strip().rstrip(";").strip()
        u = s.upper()
        m = re.match(r"SHOW\s+(STREAMS|TABLES)(\s+EXTENDED)?$", s, re.I)
        if m:
            kind = m.group(1).upper()[:-1]
            descs = [self.source_desc(x, bool(m.group(2))) for x in self.sources.values() if x["type"] == kind]
            if m.group(2):
                return {"@type": "source_descriptions", "statementText": st, "sourceDescriptions": descs,
                        "warnings": []}
            key = "streams" if kind == "STREAM" else "tables"
            return {"@type": key, "statementText": st, key: [
                {"type": kind, "name": d["name"], "topic": d["topic"], "keyFormat": d["keyFormat"],
                 "valueFormat": d["valueFormat"], "isWindowed": False} for d in descs], "warnings": []}
        if re.match(r"SHOW\s+QUERIES$", s, re.I):
            return {"@type": "queries", "statementText": st,
                    "queries": [self.query_short(q) for q in self.queries.values()], "warnings": []}
        m = re.match(r"DESCRIBE\s+" + IDENT + r"(\s+EXTENDED)?$", s, re.I)
        if m:
            src = self.need_source(ident(m.group(1)), statement=st)
            return {"@type": "sourceDescription", "statementText": st,
                    "sourceDescription": self.source_desc(src, bool(m.group(2))), "warnings": []}
        m = re.match(r"EXPLAIN\s+" + IDENT + r"$", s, re.I)
        if m:
            q = self.need_query(ident(m.group(1)) if m.group(1).startswith("`") else m.group(1), st)
            return {"@type": "queryDescription", "statementText": st, "queryDescription": {
                "id": q["id"], "statementText": q["queryString"], "windowType": None,
                "fields": self.sources[q["sinks"][0]]["fields"] if q["sinks"] and q["sinks"][0] in self.sources
                else [], "sources": q["sources"], "sinks": q["sinks"], "topology": "Topologies:\n   Sub-topology: 0",
                "executionPlan": " > [ SINK ] | Schema: ...", "overriddenProperties": {},
                "ksqlHostQueryStatus": {}, "queryType": "PERSISTENT", "queryErrors": [], "tasksMetadata": [],
                "state": q["state"], "consumerGroupId": "_confluent-ksql-default_query_" + q["id"]},
                "warnings": []}
        m = re.match(r"DROP\s+(STREAM|TABLE)\s+(IF\s+EXISTS\s+)?" + IDENT + r"(\s+DELETE\s+TOPIC)?$", s, re.I)
        if m:
            kind, name = m.group(1).upper(), ident(m.group(3))
            if name not in self.sources and m.group(2):
                return self.status(st, "Source %s does not exist." % name)
            src = self.need_source(name, kind, st)
            reads = [q["id"] for q in self.queries.values() if name in q["sources"]]
            writes = [q["id"] for q in self.queries.values() if name in q["sinks"]]
            if reads or writes:
                raise ksql_error("Cannot drop %s.\nThe following queries read from this source: [%s].\n"
                                 "The following queries write into this source: [%s].\nYou need to terminate "
                                 "them before dropping %s." % (name, ", ".join(reads), ", ".join(writes), name), st)
            del self.sources[name]
            return self.status(st, "Source `%s` (topic: %s) was dropped." % (name, src["topic"]))
        m = re.match(r"(TERMINATE|PAUSE|RESUME)\s+" + IDENT + r"$", s, re.I)
        if m:
            verb, raw = m.group(1).upper(), m.group(2)
            if verb == "TERMINATE" and raw.upper() == "ALL":
                self.queries.clear()
                return self.status(st, "All queries terminated.")
            qid = ident(raw) if raw.startswith("`") else raw
            q = self.need_query(qid, st)
            if verb == "TERMINATE":
                del self.queries[qid]
                return self.status(st, "Query terminated.")
            q["state"] = "PAUSED" if verb == "PAUSE" else "RUNNING"
            return self.status(st, "Query %s." % ("paused" if verb == "PAUSE" else "resumed"))
        m = re.match(r"CREATE\s+(OR\s+REPLACE\s+)?(STREAM|TABLE)\s+" + IDENT +
                     r"\s+(?:WITH\s*\((.*?)\)\s*)?AS\s+SELECT\s+\*\s+FROM\s+" + IDENT + r"(.*)$", s, re.I | re.S)
        if m:
            kind, name, base = m.group(2).upper(), ident(m.group(3)), ident(m.group(5))
            src = self.need_source(base, statement=st)
            if name in self.sources:
                raise ksql_error("Cannot add %s '%s': A %s with the same name already exists" %
                                 (kind.lower(), name, kind.lower()), st)
            props = with_props(m.group(4))
            self.counter += 1
            qid = "%s_%s_%d" % ("CSAS" if kind == "STREAM" else "CTAS", name, self.counter)
            self.sources[name] = {"name": name, "type": kind, "topic": props.get("KAFKA_TOPIC", name),
                                  "keyFormat": "KAFKA", "valueFormat": src.get("valueFormat", "JSON"),
                                  "fields": list(src["fields"]), "rows": [], "statement": s,
                                  "windowType": None, "partitions": 1}
            self.queries[qid] = {"id": qid, "queryString": s, "sources": [base], "sinks": [name],
                                 "sinkKafkaTopics": [self.sources[name]["topic"]], "state": "RUNNING"}
            return self.status(st, "Created query with ID %s" % qid)
        m = re.match(r"CREATE\s+(OR\s+REPLACE\s+)?(STREAM|TABLE)\s+(IF\s+NOT\s+EXISTS\s+)?" + IDENT +
                     r"\s*\((.*)\)\s*WITH\s*\((.*)\)$", s, re.I | re.S)
        if m:
            kind, name = m.group(2).upper(), ident(m.group(4))
            if name in self.sources:
                if m.group(3):
                    return self.status(st, "A %s with the same name already exists." % kind.lower())
                raise ksql_error("Cannot add %s '%s': A %s with the same name already exists" %
                                 (kind.lower(), name, kind.lower()), st)
            props = with_props(m.group(6))
            if "KAFKA_TOPIC" not in props:
                raise ksql_error("Missing required property \"KAFKA_TOPIC\" which has no default value.", st)
            self.sources[name] = {"name": name, "type": kind, "topic": props["KAFKA_TOPIC"],
                                  "keyFormat": props.get("KEY_FORMAT", "KAFKA"),
                                  "valueFormat": props.get("VALUE_FORMAT", props.get("FORMAT", "JSON")),
                                  "fields": columns(m.group(5)), "rows": [], "statement": s,
                                  "windowType": None, "partitions": int(props.get("PARTITIONS", "1"))}
            return self.status(st, "%s created" % kind.capitalize())
        m = re.match(r"INSERT\s+INTO\s+" + IDENT + r"\s*\((.*?)\)\s*VALUES\s*\((.*)\)$", s, re.I | re.S)
        if m:
            src = self.need_source(ident(m.group(1)), statement=st)
            names = [ident(n.strip()) for n in m.group(2).split(",")]
            values = [literal(v) for v in re.findall(r"'(?:[^']|'')*'|[^,]+", m.group(3))]
            row = {n: v for n, v in zip(names, values)}
            src["rows"].append([row.get(f["name"]) for f in src["fields"]])
            return None  # ksqlDB answers an INSERT with no entity
        raise ksql_error("line 1:1: Syntax error at or near '%s'" % (u.split() or [""])[0].lower(), st)

    def handle(self, method, parts, q, body):
        if parts == ["info"] and method == "GET":
            return 200, {"KsqlServerInfo": {"version": "0.29.0", "kafkaClusterId": "zevu-fake",
                                            "ksqlServiceId": "default_", "serverStatus": "RUNNING"}}
        if parts == ["ksql"] and method == "POST":
            text = (body or {}).get("ksql")
            if not isinstance(text, str):
                raise ksql_error("Unrecognized field \"ksql\"", status=400, code=40000)
            out = []
            for st in split_statements(text):
                try:
                    entity = self.run(st)
                except Answer as e:
                    if out:
                        e.body["entities"] = out
                    raise
                if entity is not None:
                    out.append(entity)
            return 200, out
        if parts == ["query"] and method == "POST":
            return self.query((body or {}).get("ksql") or "")
        raise Answer(404, {"@type": "generic_error", "error_code": 40400, "message": "HTTP 404 Not Found"})

    def query(self, text):
        s = text.strip().rstrip(";").strip()
        m = re.match(r"SELECT\s+\*\s+FROM\s+" + IDENT + r"(?:\s+EMIT\s+CHANGES)?(?:\s+LIMIT\s+(\d+))?$", s, re.I)
        if not m:
            raise ksql_error("line 1:1: Syntax error at or near '%s'" % (s.split() or [""])[0], text)
        src = self.need_source(ident(m.group(1)), statement=text)
        rows = src["rows"][: int(m.group(2))] if m.group(2) else src["rows"]
        self.counter += 1
        schema = ", ".join("`%s` %s" % (f["name"], f["type"]) for f in src["fields"])
        lines = [json.dumps({"header": {"queryId": "transient_%s_%d" % (src["name"], self.counter),
                                        "schema": schema}})]
        lines += [json.dumps({"row": {"columns": r}}) for r in rows]
        if m.group(2):
            lines.append(json.dumps({"finalMessage": "Limit Reached"}))
        return 200, "[" + ",\n".join(lines) + "]\n"


# ---------------------------------------------------------------- Connect

PLUGINS = [
    {"class": "org.apache.kafka.connect.file.FileStreamSinkConnector", "type": "sink", "version": "3.4.0"},
    {"class": "org.apache.kafka.connect.file.FileStreamSourceConnector", "type": "source", "version": "3.4.0"},
    {"class": "org.apache.kafka.connect.mirror.MirrorSourceConnector", "type": "source", "version": "3.4.0"},
]

COMMON_DEFS = [
    {"name": "name", "type": "STRING", "required": True, "default_value": None, "importance": "HIGH",
     "documentation": "Globally unique name to use for this connector.", "group": "Common", "width": "MEDIUM",
     "display_name": "Connector name", "dependents": [], "order": 1},
    {"name": "connector.class", "type": "STRING", "required": True, "default_value": None, "importance": "HIGH",
     "documentation": "Name or alias of the class for this connector.", "group": "Common", "width": "LONG",
     "display_name": "Connector class", "dependents": [], "order": 2},
    {"name": "tasks.max", "type": "INT", "required": False, "default_value": "1", "importance": "HIGH",
     "documentation": "Maximum number of tasks to use for this connector.", "group": "Common", "width": "SHORT",
     "display_name": "Tasks max", "dependents": [], "order": 3},
    {"name": "errors.retry.timeout", "type": "LONG", "required": False, "default_value": "0",
     "importance": "MEDIUM", "documentation": "The maximum duration in milliseconds that a failed operation "
     "will be reattempted.", "group": "Error Handling", "width": "MEDIUM",
     "display_name": "Retry Timeout for Errors", "dependents": [], "order": 1},
]


def connect_error(status, message):
    return Answer(status, {"error_code": status, "message": message})


class Connect:
    def __init__(self):
        self.connectors = {}  # name -> {"config": {...}, "state": ..., "tasks": [...], "type": ...}

    def state(self):
        return {"connectors": self.connectors}

    def set_state(self, s):
        for name, rec in (s.get("connectors") or {}).items():
            if rec is None:
                self.connectors.pop(name, None)
            else:
                self.connectors[name] = rec

    def plugin(self, cls):
        for p in PLUGINS:
            if p["class"] == cls or p["class"].rsplit(".", 1)[-1] == cls:
                return p
        return None

    def need(self, name):
        if name not in self.connectors:
            raise connect_error(404, "Connector %s not found" % name)
        return self.connectors[name]

    def put(self, name, config, create):
        if not isinstance(config, dict):
            raise connect_error(400, "Cannot deserialize value of type `java.util.HashMap` from Array value")
        if "connector.class" not in config:
            raise connect_error(400, "Connector config %s contains no connector type" %
                                ("{" + ", ".join("%s=%s" % kv for kv in config.items()) + "}"))
        p = self.plugin(config["connector.class"])
        if p is None:
            raise connect_error(400, "Failed to find any class that implements Connector and which name matches "
                                     "%s, available connectors are: %s" % (config["connector.class"],
                                                                           ", ".join(x["class"] for x in PLUGINS)))
        existing = name in self.connectors
        if create and existing:
            raise connect_error(409, "Connector %s already exists" % name)
        config = dict(config)
        config["name"] = name
        try:
            n = int(str(config.get("tasks.max", "1")))
        except ValueError:
            raise connect_error(400, "Connector configuration is invalid and contains the following 1 error(s):\n"
                                     "Invalid value %s for configuration tasks.max: Not a number of type INT\n"
                                     "You can also find the above list of errors at the endpoint "
                                     "`/connector-plugins/{connectorType}/config/validate`" % config["tasks.max"])
        old = self.connectors.get(name, {})
        self.connectors[name] = {
            "config": config, "state": old.get("state", "RUNNING"), "type": p["type"],
            "tasks": [{"id": i, "state": "RUNNING", "worker_id": "127.0.0.1:8083"} for i in range(n)]}
        return (200 if existing else 201), self.info(name)

    def info(self, name):
        c = self.connectors[name]
        return {"name": name, "config": c["config"], "type": c["type"],
                "tasks": [{"connector": name, "task": t["id"]} for t in c["tasks"]]}

    def status(self, name):
        c = self.need(name)
        return {"name": name, "connector": {"state": c["state"], "worker_id": "127.0.0.1:8083"},
                "tasks": c["tasks"], "type": c["type"]}

    def handle(self, method, parts, q, body):
        if parts == ["connector-plugins"] and method == "GET":
            return 200, PLUGINS
        if len(parts) == 3 and parts[0] == "connector-plugins" and parts[2] == "config" and method == "GET":
            p = self.plugin(parts[1])
            if p is None:
                raise connect_error(404, "Failed to find any class that implements Connector and which name "
                                         "matches %s" % parts[1])
            extra = [{"name": "topics" if p["type"] == "sink" else "topic", "type": "LIST" if p["type"] == "sink"
                      else "STRING", "required": True, "default_value": None, "importance": "high",
                      "documentation": "The topic(s).", "dependents": [], "displayName": "Topics"}]
            return 200, COMMON_DEFS + extra
        if parts == ["connectors"]:
            if method == "GET":
                return 200, list(self.connectors)
            if method == "POST":
                if not isinstance(body, dict) or "name" not in body:
                    raise connect_error(400, "Connector name is required")
                return self.put(body["name"], body.get("config"), True)
        if len(parts) >= 2 and parts[0] == "connectors":
            name, rest = parts[1], parts[2:]
            if rest == [] and method == "GET":
                self.need(name)
                return 200, self.info(name)
            if rest == [] and method == "DELETE":
                self.need(name)
                del self.connectors[name]
                return 204, None
            if rest == ["config"]:
                if method == "GET":
                    return 200, self.need(name)["config"]
                if method == "PUT":
                    return self.put(name, body, False)
            if rest == ["status"] and method == "GET":
                return 200, self.status(name)
            if rest == ["topics"] and method == "GET":
                c = self.need(name)
                topics = [t.strip() for t in str(c["config"].get("topics", c["config"].get("topic", ""))).split(",")
                          if t.strip()]
                return 200, {name: {"topics": topics}}
            if rest in (["pause"], ["resume"], ["stop"]) and method == "PUT":
                c = self.need(name)
                c["state"] = {"pause": "PAUSED", "resume": "RUNNING", "stop": "STOPPED"}[rest[0]]
                for t in c["tasks"]:
                    t["state"] = "PAUSED" if rest[0] == "pause" else "RUNNING"
                return 202, None
            if rest == ["restart"] and method == "POST":
                c = self.need(name)
                with_tasks = q.get("includeTasks", ["false"])[0] == "true"
                c["state"] = "RUNNING"
                if with_tasks:
                    for t in c["tasks"]:
                        t["state"] = "RUNNING"
                        t.pop("trace", None)
                    return 202, self.status(name)
                return 204, None
            if len(rest) == 3 and rest[0] == "tasks" and rest[2] == "restart" and method == "POST":
                c = self.need(name)
                for t in c["tasks"]:
                    if str(t["id"]) == rest[1]:
                        t["state"] = "RUNNING"
                        t.pop("trace", None)
                        return 204, None
                raise connect_error(404, "Task %s-%s not found" % (name, rest[1]))
            if rest == ["offsets"] and method == "DELETE":
                c = self.need(name)
                if c["state"] != "STOPPED":
                    raise connect_error(400, "Connectors must be in the STOPPED state before their offsets can "
                                             "be modified. This can be done for the specified connector by "
                                             "issuing a 'PUT' request to the '/connectors/%s/stop' endpoint" % name)
                c["offsets_reset"] = c.get("offsets_reset", 0) + 1
                return 200, {"message": "The offsets for this connector have been reset successfully"}
        raise connect_error(404, "HTTP 404 Not Found")


# ---------------------------------------------------------------- server

class Fake:
    def __init__(self, kind, user, password):
        self.kind = kind
        self.model = {"schema-registry": Registry, "ksqldb": Ksql, "connect": Connect}[kind]()
        self.user, self.password = user, password
        self.log, self.faults = [], []
        self.lock = threading.RLock()

    def take_fault(self, method, path):
        with self.lock:
            for f in self.faults:
                if f.get("method", method) == method and path.startswith(f.get("path", "")):
                    if f.get("after", 0) > 0:
                        f["after"] -= 1
                        continue
                    if "times" in f:
                        f["times"] -= 1
                        if f["times"] <= 0:
                            self.faults.remove(f)
                    return f
        return None


def make_handler(fake):
    media = "application/vnd.ksql.v1+json" if fake.kind == "ksqldb" else "application/json"

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out in separate writes: without TCP_NODELAY a
        # kept-alive client waits for its delayed ACK (about 40 ms) on every
        # request after the first.
        disable_nagle_algorithm = True

        def log_message(self, fmt, *args):
            sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

        def send(self, status, body, ctype=None):
            if body is None:
                data = b""
            elif isinstance(body, (bytes, str)):
                data = body if isinstance(body, bytes) else body.encode()
            else:
                data = json.dumps(body).encode()
            self.send_response(status)
            if data or ctype:
                self.send_header("Content-Type", ctype or media)
            self.send_header("Content-Length", str(len(data)))
            if status == 401:
                self.send_header("WWW-Authenticate", 'Basic realm="fake"')
            self.end_headers()
            self.wfile.write(data)

        def raw_body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n > 0 else b""

        def control(self, method, path):
            m = fake.model
            if method == "GET" and path == "/_fake/log":
                with fake.lock:
                    return self.send(200, fake.log, "application/json")
            if method == "POST" and path == "/_fake/log/clear":
                with fake.lock:
                    fake.log = []
                return self.send(200, {}, "application/json")
            if method == "GET" and path == "/_fake/state":
                with fake.lock:
                    return self.send(200, m.state(), "application/json")
            if method == "POST" and path == "/_fake/state":
                with fake.lock:
                    m.set_state(json.loads(self.raw_body() or b"{}"))
                return self.send(200, {}, "application/json")
            if method == "POST" and path == "/_fake/faults":
                items = json.loads(self.raw_body() or b"[]")
                with fake.lock:
                    fake.faults.extend(items if isinstance(items, list) else [items])
                return self.send(200, {}, "application/json")
            if method == "POST" and path == "/_fake/faults/clear":
                with fake.lock:
                    fake.faults = []
                return self.send(200, {}, "application/json")
            return self.send(404, {"error": "no such control"}, "application/json")

        def authorized(self):
            if not fake.user:
                return True
            h = self.headers.get("Authorization") or ""
            if not h.startswith("Basic "):
                return False
            try:
                user, _, password = base64.b64decode(h[6:]).decode().partition(":")
            except Exception:
                return False
            return user == fake.user and password == fake.password

        def route(self, method):
            url = urlsplit(self.path)
            if url.path.startswith("/_fake/"):
                return self.control(method, url.path)
            raw = self.raw_body()
            entry = {"method": method, "path": url.path, "query": url.query, "headers": dict(self.headers.items()),
                     "body": raw.decode(errors="replace")}
            with fake.lock:
                fake.log.append(entry)
            f = fake.take_fault(method, url.path)
            if f is not None:
                if f.get("hang"):
                    time.sleep(f["hang"])
                if "status" in f:
                    return self.send(f["status"], f.get("body", ""), f.get("content_type", "text/plain"))
            if not self.authorized():
                return self.send(401, {"error_code": 401, "message": "Unauthorized"})
            try:
                body = json.loads(raw) if raw else None
            except ValueError as e:
                return self.send(400, {"error_code": 400 if fake.kind != "schema-registry" else 50005,
                                       "message": "Unrecognized token: %s" % e})
            # Path segments are decoded one by one: an encoded "/" stays in its segment.
            parts = [unquote(p) for p in url.path.strip("/").split("/")] if url.path.strip("/") else []
            try:
                with fake.lock:
                    status, out = fake.model.handle(method, parts, parse_qs(url.query), body)
            except Answer as e:
                status, out = e.status, e.body
            return self.send(status, out)

        def do_GET(self):
            self.route("GET")

        def do_POST(self):
            self.route("POST")

        def do_PUT(self):
            self.route("PUT")

        def do_DELETE(self):
            self.route("DELETE")

        def do_PATCH(self):
            self.route("PATCH")

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kind", required=True, choices=["schema-registry", "ksqldb", "connect"])
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    a = ap.parse_args()
    fake = Fake(a.kind, a.user, a.password)
    try:
        server = ThreadingHTTPServer((a.host, a.port), make_handler(fake))
    except OSError as e:
        sys.stderr.write("cannot listen on %s:%d: %s\n" % (a.host, a.port, str(e).lower()))
        sys.exit(98)
    server.daemon_threads = True
    tmp = a.ready + ".tmp"
    with open(tmp, "w") as f:
        f.write("%s %d\n" % (a.host, server.server_address[1]))
    os.rename(tmp, a.ready)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
