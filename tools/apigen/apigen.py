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
RECORDS_PER_FILE = 64
GEN_NOTE = '// Generated from api/core.yaml by tools/apigen. Do not edit.'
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
    names = {}
    for h in cfg.get('headers') or []:
        full = os.path.join(root, h)
        if not os.path.exists(full):
            continue
        with open(full) as f:
            for n in re.findall(r'^struct ([A-Za-z0-9_]+)\s*[:{]', f.read(), re.M):
                names.setdefault(n, h)
    return names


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
        if t is None and not s.get('x-zevu-untyped') and not (set(s) - {'description', 'nullable'}):
            # "any JSON value": held decoded, written again by the writer's
            # rules (objects sorted at every depth, numbers as 64-bit floats).
            return 'AnyJson'
        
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
        self.native_header = native_types(root)
        self.model = Model(doc['components']['schemas'], set(self.native_header))
        self.ops = collect_ops(doc)
        self.files = {}
        self.own_done = set()
        self.areas = []
        for op in self.ops:
            if op.area not in self.areas:
                self.areas.append(op.area)

    # ------------------------------------------------------------ model
    def type_refs(self, t):
        """Model types (records, unions, hand-written types) a C++ type text names."""
        m = self.model
        return {w for w in re.findall(r'[A-Za-z_][A-Za-z0-9_]*', t)
                if m.kinds.get(w) in ('record', 'union', 'native')}

    def includes_for(self, names):
        out = set()
        for n in names:
            if self.model.kinds[n] == 'native':
                out.add(self.native_header[n])
            else:
                out.add('api/gen/model/%s.h' % n)
        return ['#include "%s"' % x for x in sorted(out)]

    def record_refs(self, name):
        m = self.model
        out = set()
        for key, mem, fs, req, nul in m.records[name]:
            out |= self.type_refs(m.cxx(fs, name + upper_first(ident(key))))
        out.discard(name)
        return out

    def closure(self, names):
        seen, todo = set(), list(names)
        while todo:
            n = todo.pop()
            if n in seen:
                continue
            seen.add(n)
            if n in self.model.records:
                todo.extend(self.record_refs(n))
        return seen

    def gen_model(self, area_refs):
        """One header per record (it includes the headers of the records its
        members name), and the records' JSON code in files grouped by the
        first area whose operations reach them."""
        m = self.model
        m.ordered_records()  # registers the inline records
        h = [GEN_NOTE, '#pragma once', '',
             '#include <cstdint>', '#include <map>', '#include <optional>', '#include <string>',
             '#include <string_view>', '#include <vector>', '',
             '#include "api/runtime/values.h"', '#include "libs/common/base/error.h"',
             '#include "libs/common/json/enums.h"', '',
             'namespace zevu::json {', 'class Reader;', 'class Writer;', '}  // namespace zevu::json', '',
             'namespace zevu::api {', '']
        for name, t in m.aliases.items():
            h.append('using %s = %s;' % (name, t))
        h += ['', '}  // namespace zevu::api', '']
        self.files['model_base.h'] = '\n'.join(h)

        for name in list(m.records):
            if m.kinds[name] == 'union':
                self.files['model/%s.h' % name] = '\n'.join(self.union_header(name))
                continue
            h = [GEN_NOTE, '#pragma once', '', '#include "api/gen/model_base.h"']
            h += self.includes_for(self.record_refs(name))
            h += ['', 'namespace zevu::api {', '']
            h.append('struct %s {' % name)
            h.append('  static constexpr std::string_view kName = %s;' % cstr(name))
            for key, mem, fs, req, nul in m.records[name]:
                h.append('  %s %s{};' % (m.member_type(name, key, fs, req, nul), mem))
            h.append('  bool operator==(const %s&) const = default;' % name)
            h.append('};')
            h.append('')
            h.append('void WriteValue(json::Writer& w, const %s& v);' % name)
            h.append('Status ReadValue(json::Reader& r, %s& v);' % name)
            h += ['', '}  // namespace zevu::api', '']
            self.files['model/%s.h' % name] = '\n'.join(h)

        owner = {}
        for area in self.areas:
            for n in sorted(self.closure(area_refs[area])):
                if n in m.records:
                    owner.setdefault(n, area)
        groups = {}
        for name in m.records:
            groups.setdefault(owner.get(name, 'common'), []).append(name)
        for area, names in groups.items():
            for k in range(0, len(names), RECORDS_PER_FILE):
                chunk = names[k:k + RECORDS_PER_FILE]
                c = [GEN_NOTE, '#include <cstddef>', '']
                c += ['#include "api/gen/model/%s.h"' % n for n in chunk]
                c += ['#include "libs/common/json/record.h"', '#include "libs/common/json/union.h"', '',
                      'namespace zevu::api {', '']
                for name in chunk:
                    c += self.record_code(name)
                c += ['}  // namespace zevu::api', '']
                self.files['model_%s_%d.cc' % (area, k // RECORDS_PER_FILE)] = '\n'.join(c)

    def union_family(self, name):
        """(discriminator key, variant types, [(value, variant index)]) of a union."""
        s = self.model.schemas[name]
        d = s.get('discriminator') or {}
        variants, mapping = [], []
        for value, ref in (d.get('mapping') or {}).items():
            t = ref.rsplit('/', 1)[1]
            if t not in variants:
                variants.append(t)
            mapping.append((str(value), variants.index(t)))
        return d.get('propertyName', 'type'), variants, mapping

    def union_member_type(self, name, key, fs, req, nul):
        m = self.model
        t = m.qualify(m.cxx(fs, name + upper_first(ident(key))))
        # A required list keeps an absent list apart from an empty one.
        if req and not nul and fs.get('type') != 'array':
            return t
        return 'std::optional<%s>' % t

    def union_header(self, name):
        m = self.model
        key, variants, mapping = self.union_family(name)
        fields = m.records[name]
        h = [GEN_NOTE, '#pragma once', '', '#include <string_view>', '#include <tuple>', '',
             '#include "api/gen/model_base.h"', '#include "libs/common/json/union.h"']
        h += self.includes_for(self.record_refs(name))
        h += ['', 'namespace zevu::api {', '']
        for v in variants:
            if v != name:
                h.append('struct %s;' % v)
        h.append('')
        h.append('struct %s : json::UnionRecord<%s> {' % (name, ', '.join([name] + variants)))
        h.append('  static constexpr std::string_view kName = %s;' % cstr(name))
        h.append('  static constexpr std::string_view kDiscriminatorKey = %s;' % cstr(key))
        h.append('  static constexpr bool kSetsDiscriminator = true;')
        h.append('  static constexpr json::Choice kMapping[] = {%s};' %
                 ', '.join('{%s, %d}' % (cstr(v), i) for v, i in mapping))
        for fkey, mem, fs, req, nul in fields:
            h.append('  %s %s{};' % (self.union_member_type(name, fkey, fs, req, nul), mem))
        own = sorted(fields, key=lambda f: f[0].encode())
        h.append('  static constexpr auto OwnFields() {')
        h.append('    return std::tuple{%s};' % ', '.join('json::Own(%s, &%s::%s)' % (cstr(f[0]), name, f[1]) for f in own))
        h.append('  }')
        h.append('')
        for v in variants:
            h.append('  Result<%s> As%s() const;' % (v, v))
            h.append('  Status From%s(const %s& v);' % (v, v))
            h.append('  Status Merge%s(const %s& v);' % (v, v))
        h.append('  bool operator==(const %s&) const = default;' % name)
        h.append('};')
        h += ['', '}  // namespace zevu::api', '']
        # Using a union brings its variants.
        vh = [v for v in variants if v != name]
        h += self.includes_for(set(vh))
        h.append('')
        return h

    def record_code(self, name):
        m = self.model
        c = []
        if m.kinds[name] == 'union':
            key, variants, mapping = self.union_family(name)
            for i, v in enumerate(variants):
                value = next(val for val, k in mapping if k == i)
                c.append('Result<%s> %s::As%s() const { return As<%s>(); }' % (v, name, v, v))
                c.append('Status %s::From%s(const %s& v) { return From(v, %s); }' % (name, v, v, cstr(value)))
                c.append('Status %s::Merge%s(const %s& v) { return Merge(v, %s); }' % (name, v, v, cstr(value)))
            c.append('')
            return c
        fields = m.records[name]
        table = 'std::span<const json::FieldDesc>()'
        if fields:
            table = 'k%sFields' % name
            c.append('const json::FieldDesc k%sFields[] = {' % name)
            for key, mem, fs, req, nul in fields:
                kind = 'Required' if req else 'Optional'
                c.append('    json::%s<&%s::%s>(%s),' % (kind, name, mem, cstr(key)))
            c.append('};')
        c.append('void WriteValue(json::Writer& w, const %s& v) { json::WriteRecord(w, &v, %s); }' % (name, table))
        c.append('Status ReadValue(json::Reader& r, %s& v) { return json::ReadRecord(r, &v, %s, %s::kName); }'
                 % (name, table, name))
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

    def op_refs(self, op):
        """Model types an operation's request object and response types name."""
        m = self.model
        out = set()
        for p in op.params:
            out |= self.type_refs(self.param_type(p))
        if op.body_kind in ('json', 'optionalJson'):
            out |= self.type_refs(m.cxx(op.body_schema, op.name + 'Body'))
        for status, kind, tname, schema, extra in self.responses(op):
            if kind in ('json', 'own-json'):
                out |= self.type_refs(m.cxx(schema, tname + 'Body'))
        return out

    def response_struct(self, status, kind, tname, schema, extra, op):
        """The definition of one response type (empty when the body record is
        the response type itself)."""
        m = self.model
        h = []
        if kind in ('json', 'own-json'):
            bt = m.cxx(schema, tname + 'Body')
            if bt == tname:
                return h  # the body record is the response type itself
            if is_record_ref(m, schema):
                h.append('struct %s : %s {' % (tname, bt))
            else:
                h.append('struct %s {' % tname)
                if kind == 'json' and bt.startswith(('std::vector<', 'std::map<')):
                    # A list or map that was never made is written as null.
                    h.append('  std::optional<%s> body{};' % m.qualify(bt))
                else:
                    h.append('  %s body{};' % m.qualify(bt))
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
        return h

    def gen_own_header(self, resp, op):
        status, kind, tname, schema, extra = resp
        h = [GEN_NOTE, '#pragma once', '', '#include <cstdint>', '#include <memory>', '#include <string>', '',
             '#include "api/gen/model_base.h"', '#include "api/runtime/bodies.h"']
        if kind == 'own-json':
            h += self.includes_for(self.type_refs(self.model.cxx(schema, tname + 'Body')))
        h += ['', 'namespace zevu::api {', '']
        h += self.response_struct(status, kind, tname, schema, extra, op)
        h += ['', '}  // namespace zevu::api', '']
        self.files['own/%s.h' % tname] = '\n'.join(h)

    def gen_ops_header(self, area, ops):
        m = self.model
        refs = set()
        for op in ops:
            refs |= self.op_refs(op)
        own = []
        for op in ops:
            for r in self.responses(op):
                if r[1] in ('own-json', 'own-bytes') and r[2] not in own:
                    own.append(r[2])
                    if r[2] not in self.own_done:
                        self.own_done.add(r[2])
                        self.gen_own_header(r, op)
        h = [GEN_NOTE, '#pragma once', '',
             '#include <cstdint>', '#include <memory>', '#include <optional>', '#include <string>',
             '#include <variant>', '#include <vector>', '',
             '#include "api/gen/model_base.h"', '#include "api/gen/ops_fwd.h"', '#include "api/runtime/bodies.h"']
        h += self.includes_for(refs)
        h += ['#include "api/gen/own/%s.h"' % t for t in sorted(own)]
        h += ['', 'namespace zevu::api {', '']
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
            for r in self.responses(op):
                if r[1] not in ('own-json', 'own-bytes'):
                    h += self.response_struct(*r, op)
            h.append('')
        h += ['}  // namespace zevu::api', '']
        self.files['ops_%s.h' % area] = '\n'.join(h)

    def gen_ops_fwd(self):
        """Request objects and response types declared only, and the response
        objects over them: enough to declare the operations."""
        h = [GEN_NOTE, '#pragma once', '', '#include <variant>', '', 'namespace zevu::api {', '']
        declared = set()
        for op in self.ops:
            names = [op.name + 'RequestObject'] + [r[2] for r in self.responses(op)]
            for n in names:
                if n not in declared:
                    declared.add(n)
                    h.append('struct %s;' % n)
        h.append('')
        for op in self.ops:
            names = [r[2] for r in self.responses(op)]
            h.append('using %sResponseObject = std::variant<%s>;' % (op.name, ', '.join(['std::monostate'] + names)))
        h += ['', '}  // namespace zevu::api', '']
        self.files['ops_fwd.h'] = '\n'.join(h)
        h = [GEN_NOTE, '#pragma once', '', '// Every operation\'s request object and response types.']
        h += ['#include "api/gen/ops_%s.h"' % a for a in self.areas]
        h.append('')
        self.files['ops_all.h'] = '\n'.join(h)

    def gen_strict_server(self):
        h = ['// Generated from api/core.yaml by tools/apigen. Do not edit.', '#pragma once', '',
             '#include "api/gen/ops_fwd.h"', '#include "libs/common/base/context.h"',
             '#include "libs/common/base/error.h"']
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
            c = [GEN_NOTE, '#include "api/gen/ops_%s.h"' % area, '#include "api/gen/strict_server.h"']
            if area == self.areas[0]:
                c.append('#include "api/runtime/exchange.h"')
            c += ['', 'namespace zevu::api {', '']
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
                     '#include "api/gen/handlers.h"',
                     '#include "api/gen/ops_%s.h"' % area, '#include "api/gen/strict_server.h"',
                     '#include "api/runtime/adapter.h"', '#include "api/runtime/bind.h"', '',
                     'namespace zevu::api {', 'namespace {', '']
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
            c = [GEN_NOTE, '#include "api/gen/testing_server.h"', '', '#include "api/gen/ops_%s.h"' % area,
                 '', 'namespace zevu::api {', '']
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
        # Operation types first: inline bodies become records of the model.
        area_refs = {a: set() for a in self.areas}
        for op in self.ops:
            area_refs[op.area] |= self.op_refs(op)
        self.gen_model(area_refs)
        self.gen_ops_fwd()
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
    ap.add_argument('--list-headers', action='store_true')
    a = ap.parse_args()
    files = Gen(load(a.spec), a.root).run()
    if a.list:
        print(';'.join(sorted(f for f in files if f.endswith('.cc') and not f.startswith('testing_'))))
        return
    if a.list_headers:
        print(';'.join(sorted(f for f in files if not f.endswith('.cc'))))
        return
    if a.list_testing:
        print(';'.join(sorted(f for f in files if f.endswith('.cc') and f.startswith('testing_'))))
        return
    os.makedirs(a.out, exist_ok=True)
    for name, text in files.items():
        path = os.path.join(a.out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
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
