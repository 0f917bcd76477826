#!/usr/bin/env python3
"""Generates the C++ interface layer (namespace zevu::api) from api/core.yaml.

  apigen.py --spec api/core.yaml --out DIR          write the sources
  apigen.py --spec api/core.yaml --list             print the .cc files it writes

Output: model.h / model_N.cc (records, unions, enums and their JSON code),
ops_<area>.h (parameter records, request objects, response types),
strict_server.h (StrictServerInterface and the unimplemented facade),
handlers.h, handlers_<area>_N.cc (binding handlers, adapter, writers),
facade_<area>.cc, routes.cc (route table in registration order).
"""
import argparse
import os
import re
import sys

import yaml

OPS_PER_FILE = 24
RECORDS_PER_FILE = 96
METHODS = ('delete', 'get', 'patch', 'post', 'put')
KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend goto if
inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public
register reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
template this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
wchar_t while xor xor_eq errno assert'''.split())


def load(path):
    with open(path) as f:
        return yaml.load(f, Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader))


def upper_first(s):
    return s[:1].upper() + s[1:]


def ident(s):
    out = re.sub(r'[^A-Za-z0-9_]', '_', s)
    if not out or out[0].isdigit():
        out = '_' + out
    if out in KEYWORDS:
        out += '_'
    return out


def field_name(key):
    return ''.join(upper_first(p) for p in re.split(r'[-_. ]', key) if p)


def cstr(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def camel_const(value):
    parts = re.split(r'[^A-Za-z0-9]+', value)
    return 'k' + ''.join(p[:1].upper() + p[1:].lower() for p in parts if p) or 'kEmpty'


def native_types(root):
    """Type names provided by the hand-written model headers, and the headers."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'native_types.yaml')
    with open(path) as f:
        cfg = yaml.safe_load(f)
    names, headers = set(), []
    for h in cfg.get('headers') or []:
        full = os.path.join(root, h)
        if not os.path.exists(full):
            continue
        headers.append(h)
        with open(full) as f:
            names.update(re.findall(r'^struct ([A-Za-z0-9_]+)\s*[:{]', f.read(), re.M))
    return names, headers


class Model:
    def __init__(self, schemas, native=frozenset()):
        self.schemas = schemas
        self.native = set(n for n in native if n in schemas)
        self.records = {}   # name -> list of (key, member, schema, required, nullable)
        self.kinds = {}     # name -> record | union | enum | alias
        self.aliases = {}   # name -> c++ type
        self.enums = {}
        self.inline = []    # (name, schema) of inline records
        for name, s in schemas.items():
            self.classify(name, s)

    def classify(self, name, s):
        if name in self.native:
            self.kinds[name] = 'native'
        elif 'enum' in s:
            self.kinds[name] = 'enum'
            self.enums[name] = s['enum']
        elif s.get('type') == 'object' and 'properties' in s:
            self.kinds[name] = 'union' if s.get('x-zevu-union') else 'record'
            self.records[name] = self.fields(name, s)
        else:
            self.kinds[name] = 'alias'
            self.aliases[name] = self.cxx(s, name)

    def fields(self, owner, s):
        req = set(s.get('required') or [])
        out = []
        used = set()
        for key, fs in s['properties'].items():
            m = ident(key)
            while m in used:
                m += '_'
            used.add(m)
            nullable = bool(fs.get('nullable'))
            out.append((key, m, fs, key in req, nullable))
        return out

    def cxx(self, s, ctx=None):
        if s is None:
            return 'RawJson'
        if '$ref' in s:
            return s['$ref'].rsplit('/', 1)[1]
        if 'allOf' in s:
            return self.cxx(s['allOf'][0], ctx)
        t = s.get('type')
        if t == 'string':
            f = s.get('format')
            return {'date-time': 'Timestamp', 'date': 'Date', 'byte': 'Bytes'}.get(f, 'std::string')
        if t == 'integer':
            return 'int32_t' if s.get('format') == 'int32' else 'int64_t'
        if t == 'number':
            return 'float' if s.get('format') == 'float' else 'double'
        if t == 'boolean':
            return 'bool'
        if t == 'array':
            return 'std::vector<%s>' % self.cxx(s.get('items'), ctx)
        if t == 'object':
            if 'properties' in s:
                name = ctx
                self.kinds[name] = 'record'
                self.records[name] = self.fields(name, s)
                self.inline.append(name)
                return name
            ap = s.get('additionalProperties')
            if ap is not None and ap is not True:
                return 'std::map<std::string, %s>' % self.cxx(ap, ctx)
            return 'RawJson'
        return 'RawJson'

    def qualify(self, t):
        # Members may share a type's name (a field `BrokerType` of type BrokerType).
        return re.sub(r'\b[A-Za-z_][A-Za-z0-9_]*\b',
                      lambda m: '::zevu::api::' + m.group(0) if m.group(0) in self.kinds else m.group(0), t)

    def member_type(self, owner, key, fs, required, nullable):
        t = self.qualify(self.cxx(fs, owner + upper_first(ident(key))))
        if required and not nullable:
            return t
        return 'std::optional<%s>' % t

    def deps(self, name):
        out = set()
        for key, m, fs, req, nul in self.records[name]:
            t = self.cxx(fs, name + upper_first(ident(key)))
            for w in re.findall(r'[A-Za-z_][A-Za-z0-9_]*', t):
                if w in self.records and w != name:
                    out.add(w)
        return out

    def ordered_records(self):
        done, order, active = set(), [], set()

        def visit(n):
            if n in done or n in active:
                return
            active.add(n)
            for d in sorted(self.deps(n)):
                visit(d)
            active.discard(n)
            done.add(n)
            order.append(n)
        for n in list(self.records):
            visit(n)
        return order


def is_record_ref(model, s):
    return s is not None and '$ref' in s and model.kinds.get(model.cxx(s)) in ('record', 'union')


class Op:
    def __init__(self, path, method, o, n):
        self.path = path
        self.method = method.upper()
        self.o = o
        self.n = n
        self.id = o['operationId']
        self.name = upper_first(self.id)
        self.area = (o.get('tags') or ['misc'])[0]
        self.params = o.get('parameters') or []
        self.path_params = [p for p in self.params if p['in'] == 'path']
        self.query_params = [p for p in self.params if p['in'] == 'query']
        self.stub = bool(o.get('x-zevu-unimplemented'))
        self.route = re.sub(r'\{([^}]+)\}', r':\1', path)
        rb = o.get('requestBody')
        self.body_kind = 'none'
        self.body_schema = None
        if rb:
            content = rb.get('content') or {}
            if 'application/json' in content:
                self.body_kind = 'json' if rb.get('required') else 'optionalJson'
                self.body_schema = content['application/json'].get('schema')
            elif any(k.startswith('multipart/') for k in content):
                self.body_kind = 'multipart'
            else:
                self.body_kind = 'raw'


def collect_ops(doc):
    ops = []
    for path, item in doc['paths'].items():
        for m in METHODS:
            if m in item:
                ops.append(Op(path, m, item[m], len(ops) + 1))
    return ops


class Gen:
    def __init__(self, doc, root):
        self.doc = doc
        native, self.native_headers = native_types(root)
        self.model = Model(doc['components']['schemas'], native)
        self.ops = collect_ops(doc)
        self.files = {}
        self.own_done = set()
        self.areas = []
        for op in self.ops:
            if op.area not in self.areas:
                self.areas.append(op.area)

    # ------------------------------------------------------------ model
    def gen_model(self):
        m = self.model
        h = ['// Generated from api/core.yaml by tools/apigen. Do not edit.', '#pragma once', '',
             '#include <cstdint>', '#include <map>', '#include <optional>', '#include <string>',
             '#include <string_view>', '#include <vector>', '',
             '#include "api/runtime/json.h"', '#include "api/runtime/values.h"',
             '#include "libs/common/json/enums.h"']
        h += ['#include "%s"' % x for x in self.native_headers]
        h += ['',
             'namespace zevu::api {', '']
        # Enumerations come from the JSON layer (text types, never checked).
        for name in m.records:
            h.append('struct %s;' % name)
        h.append('')
        h.append('// Hand-written model types travel through the JSON layer\'s codec.')
        for name in sorted(m.native):
            h.append('template <> struct wire::IsNative<%s> : std::true_type {};' % name)
        h.append('')
        for name, t in m.aliases.items():
            h.append('using %s = %s;' % (name, t))
        h.append('')
        order = m.ordered_records()
        for name in order:
            h.append('struct %s {' % name)
            for key, mem, fs, req, nul in m.records[name]:
                h.append('  %s %s{};' % (m.member_type(name, key, fs, req, nul), mem))
            if m.kinds[name] == 'union':
                h.append('  // Every member of the object as read, written back beside the own members.')
                h.append('  std::map<std::string, RawJson> extra_;')
            h.append('  bool operator==(const %s&) const = default;' % name)
            h.append('};')
        h.append('')
        for name in order:
            h.append('Status Encode(wire::Out& o, const %s& v);' % name)
            h.append('Status Decode(const wire::Node& n, %s& v, std::string_view field);' % name)
        h += ['', '}  // namespace zevu::api', '']
        self.files['model.h'] = '\n'.join(h)
        for k in range(0, len(order), RECORDS_PER_FILE):
            chunk = order[k:k + RECORDS_PER_FILE]
            c = ['// Generated from api/core.yaml by tools/apigen. Do not edit.',
                 '#include "api/gen/model.h"', '', '#include <cstddef>', '',
                 '#include "api/runtime/record.h"', '',
                 '// Records are plain aggregates; their member offsets are well defined.',
                 '#pragma GCC diagnostic ignored "-Winvalid-offsetof"', '', 'namespace zevu::api {', '']
            for name in chunk:
                c += self.record_code(name)
            c += ['}  // namespace zevu::api', '']
            self.files['model_%d.cc' % (k // RECORDS_PER_FILE)] = '\n'.join(c)

    def record_code(self, name):
        m = self.model
        fields = m.records[name]
        union = m.kinds[name] == 'union'
        c = []
        table = 'std::span<const wire::FieldDesc>()'
        if fields:
            table = 'k%sFields' % name
            c.append('static const wire::FieldDesc k%sFields[] = {' % name)
            for key, mem, fs, req, nul in fields:
                t = m.qualify(m.cxx(fs, name + upper_first(ident(key))))
                off = 'offsetof(%s, %s)' % (name, mem)
                if req and not nul:
                    c.append('    {%s, %s, nullptr, &wire::EncodeAt<%s>, &wire::DecodeAt<%s>},' % (cstr(key), off, t, t))
                elif req:
                    c.append('    {%s, %s, nullptr, &wire::EncodeAt<std::optional<%s>>, &wire::DecodeAt<std::optional<%s>>},' % (cstr(key), off, t, t))
                else:
                    c.append('    {%s, %s, &wire::PresentAt<%s>, &wire::EncodeOptionalAt<%s>, &wire::DecodeAt<std::optional<%s>>},' % (cstr(key), off, t, t, t))
            c.append('};')
        c.append('Status Encode(wire::Out& o, const %s& v) {' % name)
        if union:
            c.append('  return wire::EncodeUnion(o, &v, %s, v.extra_);' % table)
        else:
            c.append('  return wire::EncodeRecord(o, &v, %s);' % table)
        c.append('}')
        c.append('Status Decode(const wire::Node& n, %s& v, std::string_view field) {' % name)
        c.append('  return wire::DecodeRecord(n, &v, %s, %s, field, %s);' % (table, cstr(name), '&v.extra_' if union else 'nullptr'))
        c.append('}')
        c.append('')
        return c

    # ------------------------------------------------------------ operations
    def param_type(self, p):
        return self.model.qualify(self.param_type_(p))

    def param_type_(self, p):
        s = p['schema']
        if s.get('type') == 'array':
            return 'std::optional<std::vector<%s>>' % self.scalar(s['items'])
        t = self.scalar(s)
        if p['in'] == 'path' or (p.get('required') and t != 'Timestamp'):
            return t
        return 'std::optional<%s>' % t

    def scalar(self, s):
        if '$ref' in s:
            return self.model.cxx(s)
        if s.get('type') == 'integer':
            return 'int64_t'
        if s.get('type') == 'boolean':
            return 'bool'
        if s.get('format') == 'date-time':
            return 'Timestamp'
        return 'std::string'

    def body_type(self, op):
        return op.name + 'JSONRequestBody'

    def responses(self, op):
        """(status, kind, type name, schema, extra) for each response type."""
        out = []
        if op.stub:
            return out
        for st, r in (op.o.get('responses') or {}).items():
            if st == 'default':
                continue
            status = int(st)
            content = r.get('content') or {}
            own = r.get('x-zevu-own-writer')
            if own:
                tname = upper_first(own) + ('' if own.endswith('Response') else 'Response')
                ct, media = next(iter(content.items()))
                if media.get('schema', {}).get('format') == 'binary':
                    out.append((status, 'own-bytes', tname, None, ct))
                else:
                    out.append((status, 'own-json', tname, media.get('schema'), ct))
            elif 'application/json' in content:
                out.append((status, 'json', '%s%dJSONResponse' % (op.name, status),
                            content['application/json'].get('schema'), None))
            elif 'application/octet-stream' in content:
                out.append((status, 'download', '%s%dApplicationoctetStreamResponse' % (op.name, status),
                            None, r.get('headers') or {}))
            else:
                out.append((status, 'empty', '%s%dResponse' % (op.name, status), None, None))
        return out

    def gen_ops_header(self, area, ops):
        m = self.model
        h = ['// Generated from api/core.yaml by tools/apigen. Do not edit.', '#pragma once', '',
             '#include <cstdint>', '#include <memory>', '#include <optional>', '#include <string>',
             '#include <variant>', '#include <vector>', '',
             '#include "api/gen/model.h"', '#include "api/runtime/adapter.h"', '',
             'namespace zevu::api {', '']
        for op in ops:
            h.append('// %s %s' % (op.method, op.route))
            if op.query_params:
                h.append('struct %sParams {' % op.name)
                for p in op.query_params:
                    h.append('  %s %s{};' % (self.param_type(p), field_name(p['name'])))
                h.append('};')
            if op.body_kind in ('json', 'optionalJson'):
                bt = m.cxx(op.body_schema, op.name + 'Body')
                if bt != self.body_type(op):
                    h.append('using %s = %s;' % (self.body_type(op), bt))
            h.append('struct %sRequestObject {' % op.name)
            for p in op.path_params:
                h.append('  %s %s{};' % (self.param_type(p), upper_first(p['name'])))
            if op.query_params:
                h.append('  %sParams Params;' % op.name)
            if op.body_kind in ('json', 'optionalJson'):
                h.append('  std::optional<%s> Body;' % self.body_type(op))
            elif op.body_kind == 'multipart':
                h.append('  MultipartBody Body;')
            elif op.body_kind == 'raw':
                h.append('  RawBody Body;')
            h.append('};')
            names = []
            for status, kind, tname, schema, extra in self.responses(op):
                names.append(tname)
                if kind in ('own-json', 'own-bytes'):
                    if tname in self.own_done:
                        continue
                    self.own_done.add(tname)
                if kind in ('json', 'own-json'):
                    bt = m.cxx(schema, tname + 'Body')
                    if bt == tname:
                        pass  # the body record is the response type itself
                    elif is_record_ref(m, schema):
                        h.append('struct %s : %s {' % (tname, bt))
                    else:
                        h.append('struct %s {' % tname)
                        h.append('  %s body{};' % m.qualify(bt))
                    if bt != tname:
                        if kind == 'own-json':
                            h.append('  int status = %d;' % status)
                        h.append('};')
                elif kind == 'empty':
                    h.append('struct %s {};' % tname)
                elif kind == 'download':
                    hdrs = [hn for hn in extra if hn not in ('Content-Type', 'Content-Length')]
                    if hdrs:
                        h.append('struct %s%dResponseHeaders {' % (op.name, status))
                        for hn in hdrs:
                            hs = extra[hn].get('schema') or {}
                            t = 'int64_t' if hs.get('type') == 'integer' else 'std::string'
                            h.append('  std::optional<%s> %s;' % (t, field_name(hn)))
                        h.append('};')
                    h.append('struct %s {' % tname)
                    h.append('  std::shared_ptr<ByteSource> Body;')
                    if hdrs:
                        h.append('  %s%dResponseHeaders Headers;' % (op.name, status))
                    h.append('  int64_t ContentLength = 0;')
                    h.append('};')
                elif kind == 'own-bytes':
                    h.append('struct %s {' % tname)
                    h.append('  std::shared_ptr<ByteSource> Body;')
                    h.append('  std::string ContentType;')
                    h.append('  int64_t ContentLength = 0;')
                    h.append('};')
            h.append('using %sResponseObject = std::variant<%s>;' % (op.name, ', '.join(['std::monostate'] + names)))
            h.append('')
        h += ['}  // namespace zevu::api', '']
        self.files['ops_%s.h' % area] = '\n'.join(h)

    def gen_strict_server(self):
        h = ['// Generated from api/core.yaml by tools/apigen. Do not edit.', '#pragma once', '',
             '#include "libs/common/base/context.h"', '#include "libs/common/base/error.h"']
        for area in self.areas:
            h.append('#include "api/gen/ops_%s.h"' % area)
        h += ['', 'namespace zevu::api {', '',
              '// The application contract: one operation per route. An operation returns',
              '// its response value or an error; the central error handler answers errors.',
              'class StrictServerInterface {', ' public:', '  virtual ~StrictServerInterface() = default;']
        for op in self.ops:
            h.append('  virtual Result<%sResponseObject> %s(Context& ctx, %sRequestObject request) = 0;' % (op.name, op.name, op.name))
        h += ['};', '',
              '// Every operation answers 500 {"error": "unimplemented"}; a facade derives',
              '// from it and overrides the operations it implements.',
              'class UnimplementedStrictServer : public StrictServerInterface {', ' public:']
        for op in self.ops:
            h.append('  Result<%sResponseObject> %s(Context& ctx, %sRequestObject request) override;' % (op.name, op.name, op.name))
        h += ['};', '', '// The error of an operation without an implementation.', 'Error Unimplemented();', '',
              '}  // namespace zevu::api', '']
        self.files['strict_server.h'] = '\n'.join(h)
        for area in self.areas:
            c = ['// Generated from api/core.yaml by tools/apigen. Do not edit.',
                 '#include "api/gen/strict_server.h"', '', 'namespace zevu::api {', '']
            if area == self.areas[0]:
                c += ['Error Unimplemented() { return HttpError(500, "unimplemented"); }', '']
            for op in self.ops:
                if op.area != area:
                    continue
                c.append('Result<%sResponseObject> UnimplementedStrictServer::%s(Context&, %sRequestObject) {' % (op.name, op.name, op.name))
                c.append('  return std::unexpected(Unimplemented());')
                c.append('}')
            c += ['', '}  // namespace zevu::api', '']
            self.files['facade_%s.cc' % area] = '\n'.join(c)

    def gen_handlers(self):
        h = ['// Generated from api/core.yaml by tools/apigen. Do not edit.', '#pragma once', '',
             '#include "libs/common/http/exchange.h"', '', 'namespace zevu::api {', '',
             'class StrictServerInterface;', '',
             '// Binding handlers: bind path and query values (400 on failure), read the',
             '// body by its kind, call the operation and write its response.']
        for op in self.ops:
            h.append('Status Bind%s(http::Exchange& ex, StrictServerInterface& ssi);' % op.name)
        h += ['', '}  // namespace zevu::api', '']
        self.files['handlers.h'] = '\n'.join(h)
        for area in self.areas:
            aops = [op for op in self.ops if op.area == area]
            for k in range(0, len(aops), OPS_PER_FILE):
                chunk = aops[k:k + OPS_PER_FILE]
                c = ['// Generated from api/core.yaml by tools/apigen. Do not edit.',
                     '#include "api/gen/handlers.h"', '#include "api/gen/strict_server.h"',
                     '#include "api/runtime/bind.h"', '', 'namespace zevu::api {', 'namespace {', '']
                for op in chunk:
                    c += self.visit_code(op)
                c += ['}  // namespace', '']
                for op in chunk:
                    c += self.bind_code(op)
                c += ['}  // namespace zevu::api', '']
                self.files['handlers_%s_%d.cc' % (area, k // OPS_PER_FILE)] = '\n'.join(c)

    def visit_code(self, op):
        c = ['Status Visit%sResponse(const %sResponseObject& response, http::Exchange& ex) {' % (op.name, op.name)]
        for status, kind, tname, schema, extra in self.responses(op):
            if kind == 'empty':
                c.append('  if (std::holds_alternative<%s>(response)) {' % tname)
            else:
                c.append('  if (const auto* r = std::get_if<%s>(&response)) {' % tname)
            if kind == 'json':
                if is_record_ref(self.model, schema):
                    c.append('    return WriteJson(ex, %d, static_cast<const %s&>(*r));' % (status, self.model.cxx(schema)))
                else:
                    c.append('    return WriteJson(ex, %d, r->body);' % status)
            elif kind == 'own-json':
                val = 'static_cast<const %s&>(*r)' % self.model.cxx(schema) if is_record_ref(self.model, schema) else 'r->body'
                c.append('    return WriteJson(ex, r->status, %s, %s);' % (val, cstr(extra)))
            elif kind == 'empty':
                c.append('    return WriteEmpty(ex, %d);' % status)
            elif kind == 'download':
                hdrs = [hn for hn in extra if hn not in ('Content-Type', 'Content-Length')]
                c.append('    std::vector<std::pair<std::string, std::string>> headers;')
                for hn in hdrs:
                    fn = field_name(hn)
                    hs = extra[hn].get('schema') or {}
                    val = 'std::to_string(*r->Headers.%s)' % fn if hs.get('type') == 'integer' else '*r->Headers.%s' % fn
                    c.append('    if (r->Headers.%s) headers.emplace_back(%s, %s);' % (fn, cstr(hn), val))
                c.append('    return WriteDownload(ex, r->Body, r->ContentLength, "application/octet-stream", std::move(headers));')
            elif kind == 'own-bytes':
                c.append('    return WriteDownload(ex, r->Body, r->ContentLength,')
                c.append('                         r->ContentType.empty() ? "application/octet-stream" : r->ContentType);')
            c.append('  }')
        c.append('  (void)ex;')
        c.append('  return std::unexpected(NoResponse(%s));' % cstr(op.name))
        c.append('}')
        c.append('')
        return c

    def bind_code(self, op):
        c = ['Status Bind%s(http::Exchange& ex, StrictServerInterface& ssi) {' % op.name,
             '  %sRequestObject request;' % op.name]
        for p in op.path_params:
            n = p['name']
            c.append('  if (auto cause = bind::Path(%s, ex.request().RawParam(%s), request.%s)) {' % (cstr(n), cstr(n), upper_first(n)))
            c.append('    return std::unexpected(bind::Invalid(%s, *cause));' % cstr(n))
            c.append('  }')
        if op.query_params:
            c.append('  const http::Query& query = ex.request().query();')
            for p in op.query_params:
                n = p['name']
                c.append('  if (auto cause = bind::Query(query, %s, request.Params.%s)) {' % (cstr(n), field_name(n)))
                c.append('    return std::unexpected(bind::Invalid(%s, *cause));' % cstr(n))
                c.append('  }')
        if op.body_kind in ('json', 'optionalJson'):
            bt = self.body_type(op)
            c.append('  %s initial{};' % bt)
            s = op.body_schema or {}
            target = s
            if '$ref' in s:
                target = self.model.schemas.get(self.model.cxx(s), {})
            ap = target.get('additionalProperties') if target.get('type') == 'object' else None
            if isinstance(ap, dict) and ap.get('type') == 'string' and 'properties' not in target:
                c.append('  // A map body takes the path values; members sent in the body replace them.')
                for p in op.path_params:
                    c.append('  initial[%s] = request.%s;' % (cstr(p['name']), upper_first(p['name'])))
            c.append('  ZEVU_RETURN_IF_ERROR(DecodeJsonBody(ex, request.Body, std::move(initial), %s));'
                     % ('false' if op.body_kind == 'json' else 'true'))
        elif op.body_kind == 'multipart':
            c.append('  ZEVU_ASSIGN_OR_RETURN(request.Body, OpenMultipart(ex));')
        elif op.body_kind == 'raw':
            c.append('  request.Body = RawBody{&ex};')
        c.append('  Context ctx = ex.context();')
        c.append('  ZEVU_ASSIGN_OR_RETURN(%sResponseObject response, ssi.%s(ctx, std::move(request)));' % (op.name, op.name))
        c.append('  return Visit%sResponse(response, ex);' % op.name)
        c.append('}')
        c.append('')
        return c

    def gen_routes(self):
        h = ['// Generated from api/core.yaml by tools/apigen. Do not edit.', '#pragma once', '',
             '#include <span>', '#include <string_view>', '', '#include "libs/common/http/router.h"', '',
             'namespace zevu::api {', '', 'class StrictServerInterface;', '',
             'struct RouteInfo {',
             '  int n;                       // registration number',
             '  std::string_view method;',
             '  std::string_view path;       // router syntax',
             '  std::string_view operation;  // name as registered',
             '  std::string_view operation_id;',
             '  std::string_view shadowed_by;  // operation id of a later route of the same shape',
             '  std::string_view body_kind;    // none, json, optionalJson, multipart, raw',
             '  std::string_view sample_query;  // values for the required query keys',
             '  int first_status;              // status of the first response type (0: none)',
             '  std::string_view first_kind;   // json, empty, download, own-json, own-bytes',
             '};', '',
             '// The route table in registration order.',
             'std::span<const RouteInfo> RouteTable();', '',
             '// Registers every route on `router`, in table order; each path is',
             '// `base_url` followed directly by the table path.',
             'void RegisterHandlers(http::EchoRouter& router, StrictServerInterface& ssi, std::string_view base_url = "");',
             '', '}  // namespace zevu::api', '']
        self.files['routes.h'] = '\n'.join(h)
        c = ['// Generated from api/core.yaml by tools/apigen. Do not edit.', '#include "api/gen/routes.h"', '',
             '#include <string>', '', '#include "api/gen/handlers.h"', '', 'namespace zevu::api {', '',
             'namespace {', 'constexpr RouteInfo kRoutes[] = {']
        for op in self.ops:
            sample = []
            for p in op.query_params:
                if p.get('required'):
                    t = self.scalar(p['schema'])
                    sample.append('%s=%s' % (p['name'], {'int64_t': '7', 'bool': 'true'}.get(t, 'v')))
            rs = self.responses(op)
            c.append('    {%d, %s, %s, %s, %s, %s, %s, %s, %d, %s},' % (op.n, cstr(op.method), cstr(op.route), cstr(op.name), cstr(op.id),
                                                  cstr(op.o.get('x-zevu-shadowed-by', '')), cstr(op.body_kind),
                                                  cstr('&'.join(sample)), rs[0][0] if rs else 0,
                                                  cstr(rs[0][1] if rs else '')))
        c += ['};', '', 'using BindFn = Status (*)(http::Exchange&, StrictServerInterface&);',
              'constexpr BindFn kBind[] = {']
        for op in self.ops:
            c.append('    &Bind%s,' % op.name)
        c += ['};', '}  // namespace', '',
              'std::span<const RouteInfo> RouteTable() { return kRoutes; }', '',
              'void RegisterHandlers(http::EchoRouter& router, StrictServerInterface& ssi, std::string_view base_url) {',
              '  for (size_t i = 0; i < std::size(kRoutes); ++i) {',
              '    BindFn fn = kBind[i];',
              '    router.Add(kRoutes[i].method, std::string(base_url) + std::string(kRoutes[i].path),',
              '               [fn, &ssi](http::Exchange& ex) { return fn(ex, ssi); });',
              '  }', '}', '', '}  // namespace zevu::api', '']
        self.files['routes.cc'] = '\n'.join(c)

    def gen_testing(self):
        h = ['// Generated from api/core.yaml by tools/apigen. Do not edit.', '#pragma once', '',
             '#include <any>', '#include <functional>', '#include <map>', '#include <string>', '',
             '#include "api/gen/strict_server.h"', '', 'namespace zevu::api {', '',
             '// A StrictServerInterface for tests: records the last operation called and',
             '// its request object, and answers with the response value scripted for',
             '// that operation (500 "unimplemented" when none is).',
             'class ScriptedStrictServer : public StrictServerInterface {', ' public:',
             '  std::string last_operation;', '  std::any last_request;', '  int calls = 0;',
             '  // Operation name -> its {Op}ResponseObject, or a zevu::Error to return.',
             '  std::map<std::string, std::any, std::less<>> script;',
             '  // Without a script entry: answer with the first response type, default made.',
             '  bool answer_first_response = false;', '',
             '  template <class T>', '  const T& Last() const { return std::any_cast<const T&>(last_request); }', '']
        for op in self.ops:
            h.append('  Result<%sResponseObject> %s(Context& ctx, %sRequestObject request) override;' % (op.name, op.name, op.name))
        h += ['', ' private:', '  template <class R>', '  Result<R> Answer(std::string_view op);', '};', '',
              'template <class R>', 'Result<R> ScriptedStrictServer::Answer(std::string_view op) {',
              '  auto it = script.find(op);',
              '  if (it == script.end()) {',
              '    if constexpr (std::variant_size_v<R> > 1) {',
              '      if (answer_first_response) return R(std::in_place_index<1>);',
              '    }',
              '    return std::unexpected(Unimplemented());',
              '  }',
              '  if (const Error* e = std::any_cast<Error>(&it->second)) return std::unexpected(*e);',
              '  return std::any_cast<R>(it->second);', '}', '', '}  // namespace zevu::api', '']
        self.testing = {'testing_server.h': '\n'.join(h)}
        for area in self.areas:
            c = ['// Generated from api/core.yaml by tools/apigen. Do not edit.',
                 '#include "api/gen/testing_server.h"', '', 'namespace zevu::api {', '']
            for op in self.ops:
                if op.area != area:
                    continue
                c.append('Result<%sResponseObject> ScriptedStrictServer::%s(Context&, %sRequestObject request) {' % (op.name, op.name, op.name))
                c.append('  last_operation = %s;' % cstr(op.name))
                c.append('  last_request = std::move(request);')
                c.append('  ++calls;')
                c.append('  return Answer<%sResponseObject>(%s);' % (op.name, cstr(op.name)))
                c.append('}')
            c += ['', '}  // namespace zevu::api', '']
            self.testing['testing_%s.cc' % area] = '\n'.join(c)

    def run(self):
        self.gen_model()
        for area in self.areas:
            self.gen_ops_header(area, [op for op in self.ops if op.area == area])
        self.gen_strict_server()
        self.gen_handlers()
        self.gen_routes()
        self.gen_testing()
        self.files.update(self.testing)
        return self.files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--spec', required=True)
    ap.add_argument('--out')
    ap.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
    ap.add_argument('--list', action='store_true')
    ap.add_argument('--list-testing', action='store_true')
    a = ap.parse_args()
    files = Gen(load(a.spec), a.root).run()
    if a.list:
        print(';'.join(sorted(f for f in files if f.endswith('.cc') and not f.startswith('testing_'))))
        return
    if a.list_testing:
        print(';'.join(sorted(f for f in files if f.endswith('.cc') and f.startswith('testing_'))))
        return
    os.makedirs(a.out, exist_ok=True)
    for name, text in files.items():
        path = os.path.join(a.out, name)
        old = None
        if os.path.exists(path):
            with open(path) as f:
                old = f.read()
        if old != text:
            with open(path, 'w') as f:
                f.write(text)
    # A stamp that always moves, so the build knows the step ran.
    with open(os.path.join(a.out, 'apigen.stamp'), 'w') as f:
        f.write('ok\n')


if __name__ == '__main__':
    main()
