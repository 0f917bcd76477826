#!/usr/bin/env python3
"""Generates the C++ interface model and interface layer of one interface
description (api/core.yaml: namespace zevu::api; api/context.yaml:
zevu::api::context).

  apigen.py --spec api/core.yaml --part model --out DIR   write the model
  apigen.py --spec api/core.yaml --part api --out DIR     write the interface layer
  apigen.py ... --list | --list-testing | --list-headers  print the files a part writes
  apigen.py ... --part model --list-batches               the unity batch of each model source
  apigen.py ... --namespace NS --api-prefix P --model-prefix P
      the C++ namespace of both parts and the include prefixes of their
      files (defaults: zevu::api, api/gen/, libs/common/model/gen/)

Part "model" (for api/core.yaml library zevu_api_model, include prefix
libs/common/model/gen/):
  <Enum>.h          one enumeration (a text type with its values)
  enum_tables.h/.cc every enumeration by name
  <Record>.h        one record or union, including only what its members name
  model_base.h      the value types and the description's type aliases
  model_<area>_N.cc the records' JSON code, grouped by the first area using them,
                    cut by the weight of the code (MODEL_FILE_WEIGHT)

Part "api" (for api/core.yaml library zevu_api, include prefix api/gen/),
per area <a>:
  <a>/fwd.h          request objects and response types declared, response objects
  <a>/types.h        request objects, parameter records and response types defined
  <a>/operations.h   the area's interface, e.g. RedisOperations
  <a>/operations.cc  its destructor and the default bodies of stub operations
  <a>/handlers.h     the area's binding handlers declared
  <a>/handlers_N.cc  binding handlers and response writers
  <a>/routes.h/.cc   the area's routes: RegisterRedisRoutes, RedisRouteHandler
  <a>/testing.cc     a scripted implementation of the area (zevu_api_testing)
and for the whole interface:
  operations.h       the holder Operations (one slot per area) and RegisterRoutes
  routes.h/.cc       the route table in registration order, RegisterRoutes
  own/<Type>.h       response types with their own writers
  ops_all.h          every area's types (tests)
  testing_server.h/.cc  ScriptedStrictServer over every area (zevu_api_testing)

An operation's area is its x-zevu-area, else its first tag; the
description's x-zevu-areas names each area's interface and folder. A map
body (an object of texts) starts with the operation's path values, which
members sent in the body replace, unless the operation says
x-zevu-body-alone: true (the body is then the sent members alone).
Adding or changing an operation rewrites only its area's files and the route
table; files whose text did not change are left untouched.
"""
import argparse
import os
import re
import sys

import yaml

OPS_PER_FILE = 24
RECORDS_PER_FILE = 64
# The model's sources are cut by the cost of their code, not only by count:
# a plain record weighs 2, a union 3 plus one per As/From/Merge trio (each
# trio instantiates the union's templates for one variant). A source holds
# at most MODEL_FILE_WEIGHT (a union family heavier than that alone), and
# neighbouring sources are packed into unity batches of at most
# MODEL_BATCH_WEIGHT (--list-batches), so that no object of the model costs
# many times another and the library compiles in parallel.
MODEL_FILE_WEIGHT = 60
MODEL_BATCH_WEIGHT = 240
# Sources of the union probe. Each holds whole families (a family's types
# share their headers and field types), packed by their count of As/From/
# Merge rows, so that the sources cost about the same and compile in
# parallel.
UNION_PROBE_FILES = 3
METHODS = ('delete', 'get', 'patch', 'post', 'put')
# The namespace and include prefixes of api/core.yaml's code.
DEFAULT_NAMESPACE = 'zevu::api'
DEFAULT_MODEL_PREFIX = 'libs/common/model/gen/'
DEFAULT_API_PREFIX = 'api/gen/'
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


def enum_constant(value):
    """"ADD_SCENARIO" -> kAddScenario, "graphql-ws" -> kGraphqlWs,
    "UUIDBinary" -> kUUIDBinary, "s2" -> kS2."""
    words = [w for w in re.split(r"[_\-]", value) if w]
    out = []
    for w in words:
        if w.isupper() or w.islower() or not any(ch.isalpha() for ch in w):
            out.append(w[:1].upper() + w[1:].lower())
        else:  # mixed case such as UUIDBinary, SSL20Hello
            out.append(w[:1].upper() + w[1:])
    name = "k" + "".join(out)
    if not re.fullmatch(r"k[A-Za-z0-9]+", name):
        raise SystemExit(f"apigen: cannot name enumeration value {value!r}")
    return name


def enum_constants(name, schema):
    """[(constant, value)] of an enumeration, values in ascending byte order."""
    values = sorted(set(str(v) for v in schema['enum']), key=lambda s: s.encode())
    constants = [(enum_constant(v), v) for v in values]
    seen = set()
    for c, v in constants:
        if c in seen:
            raise SystemExit(f"apigen: {name}: two values give the constant {c}")
        seen.add(c)
        if '"' in v or '\\' in v:
            raise SystemExit(f"apigen: {name}: value {v!r} needs escaping")
    if 'kTypeName' in seen or 'kValues' in seen:
        raise SystemExit(f"apigen: {name}: a value clashes with kTypeName/kValues")
    return constants


class Model:
    def __init__(self, schemas, namespace=DEFAULT_NAMESPACE):
        self.schemas = schemas
        self.namespace = namespace
        self.records = {}   # name -> list of (key, member, schema, required, nullable)
        self.kinds = {}     # name -> record | union | enum | alias
        self.aliases = {}   # name -> c++ type
        self.enums = {}
        self.inline = []    # names of inline records
        for name, s in schemas.items():
            self.classify(name, s)

    def classify(self, name, s):
        if 'enum' in s:
            if s.get('type', 'string') != 'string':
                raise SystemExit('apigen: %s: only text enumerations are supported' % name)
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
        if s.get('x-zevu-encoded'):
            # Written ahead as its JSON text by the handler.
            return 'EncodedJson'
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
                if name not in self.inline:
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
                      lambda m: '::%s::%s' % (self.namespace, m.group(0)) if m.group(0) in self.kinds else m.group(0), t)

    def member_type(self, owner, key, fs, required, nullable):
        t = self.qualify(self.cxx(fs, owner + upper_first(ident(key))))
        if fs.get('x-zevu-keep-null'):
            # An optional member whose null differs from its absence.
            if required or self.kinds.get(owner) == 'union':
                raise SystemExit('apigen: %s.%s: x-zevu-keep-null is for optional members of plain records'
                                 % (owner, key))
            return 'Nullable<%s>' % t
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
    def __init__(self, path, method, o, n, areas):
        self.path = path
        self.method = method.upper()
        self.o = o
        self.n = n
        self.id = o['operationId']
        self.name = upper_first(self.id)
        # The area: the operation's own x-zevu-area, else its first tag (the
        # tags alone are what the web interface's client sees).
        self.area = o.get('x-zevu-area') or (o.get('tags') or ['misc'])[0]
        if self.area not in areas:
            raise SystemExit('apigen: operation %s is in the area %r, which has no entry in x-zevu-areas'
                             % (self.id, self.area))
        self.params = o.get('parameters') or []
        for p in self.params:
            if p['in'] not in ('path', 'query', 'header'):
                raise SystemExit('apigen: operation %s: %s parameters are not supported' % (self.id, p['in']))
        self.path_params = [p for p in self.params if p['in'] == 'path']
        self.query_params = [p for p in self.params if p['in'] == 'query']
        self.header_params = [p for p in self.params if p['in'] == 'header']
        # Query and header values together make the parameter record.
        self.record_params = self.query_params + self.header_params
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


def collect_areas(doc):
    """The description's areas, x-zevu-areas: area -> (the PascalCase stem of
    its names, e.g. Redis for RedisOperations and RegisterRedisRoutes; the
    snake_case name of its folder and holder slot)."""
    out, stems, folders = {}, set(), set()
    for name, entry in (doc.get('x-zevu-areas') or {}).items():
        stem, folder = entry.get('class'), entry.get('folder')
        if not (stem and re.fullmatch(r'[A-Z][A-Za-z0-9]*', stem)):
            raise SystemExit('apigen: area %r: x-zevu-areas needs a PascalCase class stem' % name)
        if not (folder and re.fullmatch(r'[a-z][a-z0-9_]*', folder)) or folder in ('own', 'model') \
                or folder in KEYWORDS:
            raise SystemExit('apigen: area %r: x-zevu-areas needs a snake_case folder (not own or model)' % name)
        if stem in stems or folder in folders:
            raise SystemExit('apigen: area %r: its class stem or folder is another area\'s' % name)
        stems.add(stem)
        folders.add(folder)
        out[name] = (stem, folder)
    return out


def collect_ops(doc, areas):
    ops = []
    for path, item in doc['paths'].items():
        for m in METHODS:
            if m in item:
                ops.append(Op(path, m, item[m], len(ops) + 1, areas))
    return ops


class Area:
    def __init__(self, tag, index, names, api_prefix):
        self.tag = tag
        self.index = index
        self.stem, self.snake = names
        self.cls = self.stem + 'Operations'
        self.dir = api_prefix + self.snake + '/'
        self.ops = []


class Gen:
    def __init__(self, doc, spec_name='api/core.yaml', namespace=DEFAULT_NAMESPACE,
                 api_prefix=DEFAULT_API_PREFIX, model_prefix=DEFAULT_MODEL_PREFIX):
        if not re.fullmatch(r'[a-z_][a-z0-9_]*(::[a-z_][a-z0-9_]*)*', namespace):
            raise SystemExit('apigen: %r is no namespace' % namespace)
        for prefix in (api_prefix, model_prefix):
            if not prefix.endswith('/'):
                raise SystemExit('apigen: the include prefix %r must end with "/"' % prefix)
        self.doc = doc
        self.spec_name = spec_name
        self.note = '// Generated from %s by tools/apigen. Do not edit.' % spec_name
        self.namespace = namespace
        self.ns_open = 'namespace %s {' % namespace
        self.ns_close = '}  // namespace %s' % namespace
        self.probe_open = 'namespace %s::probe {' % namespace
        self.probe_close = '}  // namespace %s::probe' % namespace
        self.q = '::%s::' % namespace  # qualifies a name of the namespace
        self.api_prefix = api_prefix
        self.model_prefix = model_prefix
        self.model = Model((doc.get('components') or {}).get('schemas') or {}, namespace)
        self.area_names = collect_areas(doc)
        self.ops = collect_ops(doc, self.area_names)
        self.model_files = {}   # path below the model's folder -> text
        self.api_files = {}     # path below the interface layer's folder -> text
        self.testing = set()    # api files of the scripted implementations
        self.model_testing = set()  # model files of the key check's probe
        self.model_weight = {}  # model source -> weight of its code (MODEL_FILE_WEIGHT)
        self.own_done = set()
        self.areas = []
        self.area_of = {}
        for op in self.ops:
            if op.area not in self.area_of:
                self.area_of[op.area] = Area(op.area, len(self.areas), self.area_names[op.area], self.api_prefix)
                self.areas.append(self.area_of[op.area])
            self.area_of[op.area].ops.append(op)

    # ------------------------------------------------------------ model
    def type_refs(self, t):
        """Model types (records, unions, enumerations) a C++ type text names."""
        m = self.model
        return {w for w in re.findall(r'[A-Za-z_][A-Za-z0-9_]*', t)
                if m.kinds.get(w) in ('record', 'union', 'enum')}

    def includes_for(self, names):
        return ['#include "%s%s.h"' % (self.model_prefix, n) for n in sorted(names)]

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

    def gen_enums(self):
        m = self.model
        names = sorted(m.enums)
        for name in names:
            constants = enum_constants(name, m.schemas[name])
            h = [self.note, '//',
                 '// A text type: any text is read and written unchanged; Valid() tells',
                 '// whether it is one of the values (see libs/common/json/enum.h).',
                 '#pragma once', '', '#include <array>', '#include <string_view>', '',
                 '#include "libs/common/json/enum.h"', '', self.ns_open, '',
                 'struct %s : ::zevu::json::EnumText<%s> {' % (name, name),
                 '  using EnumText::EnumText;',
                 '  static constexpr std::string_view kTypeName = %s;' % cstr(name)]
            for c, v in constants:
                h.append('  static constexpr std::string_view %s = %s;' % (c, cstr(v)))
            h.append('  static constexpr std::array<std::string_view, %d> kValues = {%s};'
                     % (len(constants), ', '.join(c for c, v in constants)))
            h += ['};', '', self.ns_close, '']
            self.model_files['%s.h' % name] = '\n'.join(h)
        h = [self.note, '#pragma once', '', '#include <array>', '#include <cstddef>', '#include <string_view>', '',
             self.ns_open, '',
             '// Every enumeration by name, for tools and tests: name -> values.',
             'struct EnumTable {', '  std::string_view name;', '  const std::string_view* values;',
             '  std::size_t count;', '};',
             'extern const std::array<EnumTable, %d> kEnumTables;' % len(names), '',
             self.ns_close, '']
        self.model_files['enum_tables.h'] = '\n'.join(h)
        c = [self.note, '#include "%senum_tables.h"' % self.model_prefix, '']
        c += self.includes_for(names)
        c += ['', self.ns_open, '', 'const std::array<EnumTable, %d> kEnumTables = {{' % len(names)]
        for name in names:
            c.append('    {"%s", %s::kValues.data(), %s::kValues.size()},' % (name, name, name))
        c += ['}};', '', self.ns_close, '']
        self.model_files['enum_tables.cc'] = '\n'.join(c)

    def gen_model(self, area_refs):
        """One header per record (it includes the headers of the records and
        enumerations its members name), and the records' JSON code in files
        grouped by the first area whose operations reach them."""
        m = self.model
        m.ordered_records()  # registers the inline records
        self.gen_enums()
        alias_refs = set()
        for name, t in m.aliases.items():
            alias_refs |= self.type_refs(t)
        if alias_refs - set(m.enums):
            raise SystemExit('apigen: type aliases may name enumerations only, not %s'
                             % sorted(alias_refs - set(m.enums)))
        h = [self.note, '#pragma once', '',
             '#include <cstdint>', '#include <map>', '#include <optional>', '#include <string>',
             '#include <string_view>', '#include <vector>', '',
             '#include "libs/common/base/error.h"', '#include "libs/common/model/values.h"']
        h += self.includes_for(alias_refs)
        h += ['', 'namespace zevu::json {', 'class Reader;', 'class Writer;', '}  // namespace zevu::json', '',
              self.ns_open, '']
        for name, t in m.aliases.items():
            h.append('using %s = %s;' % (name, t))
        h += ['', self.ns_close, '']
        self.model_files['model_base.h'] = '\n'.join(h)

        for name in list(m.records):
            if m.kinds[name] == 'union':
                self.model_files['%s.h' % name] = '\n'.join(self.union_header(name))
                continue
            h = [self.note, '#pragma once', '', '#include "%smodel_base.h"' % self.model_prefix]
            h += self.includes_for(self.record_refs(name))
            h += ['', self.ns_open, '']
            h.append('struct %s {' % name)
            h.append('  static constexpr std::string_view kName = %s;' % cstr(name))
            for key, mem, fs, req, nul in m.records[name]:
                h.append('  %s %s{};' % (m.member_type(name, key, fs, req, nul), mem))
            h.append('  bool operator==(const %s&) const = default;' % name)
            h.append('};')
            h.append('')
            h.append('void WriteValue(json::Writer& w, const %s& v);' % name)
            h.append('Status ReadValue(json::Reader& r, %s& v);' % name)
            h += ['', self.ns_close, '']
            self.model_files['%s.h' % name] = '\n'.join(h)

        owner = {}
        for area in self.areas:
            for n in sorted(self.closure(area_refs[area.tag])):
                if n in m.records:
                    owner.setdefault(n, area.snake)
        groups = {}
        for name in m.records:
            groups.setdefault(owner.get(name, 'common'), []).append(name)
        for group, names in groups.items():
            for k, chunk in enumerate(self.weighed_chunks(names)):
                c = [self.note, '#include <cstddef>', '']
                c += ['#include "%s%s.h"' % (self.model_prefix, n) for n in chunk]
                c += ['#include "libs/common/json/record.h"', '#include "libs/common/json/union.h"', '',
                      self.ns_open, '']
                for name in chunk:
                    c += self.record_code(name)
                c += [self.ns_close, '']
                unions = [n for n in chunk if m.kinds[n] == 'union']
                for n in unions:
                    c += self.union_instances(n, 'template')
                if unions:
                    c.append('')
                f = 'model_%s_%d.cc' % (group, k)
                self.model_files[f] = '\n'.join(c)
                self.model_weight[f] = sum(self.weight(n) for n in chunk)
        self.gen_probe(groups)

    def weight(self, name):
        """The cost of a record's JSON code, in the units of MODEL_FILE_WEIGHT."""
        if self.model.kinds[name] == 'union':
            return 3 + len(self.union_rows(name))
        return 2

    def weighed_chunks(self, names):
        """`names` cut into sources of at most MODEL_FILE_WEIGHT and
        RECORDS_PER_FILE records: the plain records first, then the unions
        family by family, a family never cut (its types include one another's
        headers, so a family split over sources would be parsed by each)."""
        m = self.model
        units = [[n] for n in names if m.kinds[n] != 'union']
        families = {}
        for n in names:
            if m.kinds[n] == 'union':
                families.setdefault(m.schemas[n].get('x-zevu-variant-of', n), []).append(n)
        units += list(families.values())
        chunks, load = [[]], 0
        for unit in units:
            w = sum(self.weight(n) for n in unit)
            if chunks[-1] and (load + w > MODEL_FILE_WEIGHT or len(chunks[-1]) + len(unit) > RECORDS_PER_FILE):
                chunks.append([])
                load = 0
            chunks[-1] += unit
            load += w
        return chunks

    def model_batches(self, files):
        """Unity batch of each library source: neighbours (in name order) packed
        up to MODEL_BATCH_WEIGHT; a source of unknown cost weighs 1."""
        out, batch, load = {}, 0, 0
        for f in files:
            w = self.model_weight.get(f, 1)
            if load and load + w > MODEL_BATCH_WEIGHT:
                batch += 1
                load = 0
            out[f] = 'model_%d' % batch
            load += w
        return out

    def gen_probe(self, groups):
        """The round-trip probe of the model's key check (libs/common/model/
        keys_test.py): every named record read from JSON text and written
        again, one table per group of records."""
        m = self.model
        h = [self.note, '#pragma once', '', '#include <cstddef>', '#include <string>', '#include <string_view>', '',
             '#include "libs/common/json/codec.h"', '', self.probe_open, '',
             'struct Entry {', '  std::string_view name;', '  std::string (*round_trip)(std::string_view text);', '};',
             '', 'template <class T>', 'std::string RoundTrip(std::string_view text) {', '  T v{};',
             '  if (Status st = json::Decode(text, v); !st) return "error: " + st.error().message();',
             '  auto out = json::Encode(v);', '  return out ? *out : "error: " + out.error().message();', '}', '',
             'struct Table {', '  const Entry* entries;', '  std::size_t count;', '};']
        tables = []
        for group, names in groups.items():
            names = [n for n in names if n not in m.inline]
            for k in range(0, len(names), RECORDS_PER_FILE):
                chunk = names[k:k + RECORDS_PER_FILE]
                t = 'k%s%d' % (''.join(upper_first(p) for p in group.split('_')), k // RECORDS_PER_FILE)
                tables.append(t)
                c = [self.note, '#include "%sprobe/probe.h"' % self.model_prefix, '']
                c += self.includes_for(chunk)
                # Entries named after the table: the files share unity batches.
                c += ['', self.probe_open, '', 'namespace {', 'const Entry %sEntries[] = {' % t]
                c += ['    {%s, &RoundTrip<%s%s>},' % (cstr(n), self.q, n) for n in chunk]
                c += ['};', '}  // namespace', '',
                      'extern const Table %s = {%sEntries, std::size(%sEntries)};' % (t, t, t),
                      '', self.probe_close, '']
                f = 'probe/probe_%s_%d.cc' % (group, k // RECORDS_PER_FILE)
                self.model_files[f] = '\n'.join(c)
                self.model_testing.add(f)
        h += ['extern const Table %s;' % t for t in tables]
        h += [self.table_list('const Table*', 'kTables', tables), '', self.probe_close, '']
        if not tables:
            h.insert(h.index('#include <cstddef>'), '#include <array>')
        self.model_files['probe/probe.h'] = '\n'.join(h)
        self.gen_union_probe()

    def gen_union_probe(self):
        """Every union type behind the probe's UnionProbe interface
        (libs/common/model/probe/union_probe.h), with its As/From/Merge rows,
        for the table-driven union tests: the tests name types and operations
        and compile none of the model."""
        m = self.model
        unions = sorted(n for n in m.records if m.kinds[n] == 'union')
        families = {}
        for n in unions:
            families.setdefault(m.schemas[n].get('x-zevu-variant-of', n), []).append(n)
        weight = {f: sum(len(self.union_rows(n)) + 1 for n in ns) for f, ns in families.items()}
        files = [[] for _ in range(min(UNION_PROBE_FILES, len(families)))]
        load = [0] * len(files)
        for f in sorted(families, key=lambda f: (-weight[f], f)):
            i = load.index(min(load))
            files[i] += families[f]
            load[i] += weight[f]
        tables = []
        for k, chunk in enumerate(sorted(c) for c in files):
            t = 'kUnions%d' % k
            tables.append(t)
            c = [self.note, '#include "%sprobe/unions.h"' % self.model_prefix, '']
            c += self.includes_for(chunk)
            c += ['#include "libs/common/model/probe/union_probe_impl.h"', '',
                  self.probe_open, ''] + self.probe_using() + ['namespace {']
            for n in chunk:
                q = self.q + n
                c.append('const Row<%s> k%sRows[] = {' % (q, n))
                for suffix, v, value in self.union_rows(n):
                    c.append('    MakeRow<%s, %s%s, &%s::As%s, &%s::From%s, &%s::Merge%s>(%s),'
                             % (q, self.q, v, q, suffix, q, suffix, q, suffix, cstr(suffix)))
                c.append('};')
            c.append('const UnionEntry %sEntries[] = {' % t)
            for n in chunk:
                c.append('    {%s, +[]() -> std::unique_ptr<UnionProbe> { return std::make_unique<UnionProbeOf<%s%s>>(k%sRows); }},'
                         % (cstr(n), self.q, n, n))
            c += ['};', '}  // namespace', '',
                  'extern const UnionTable %s = {%sEntries, std::size(%sEntries)};' % (t, t, t),
                  '', self.probe_close, '']
            f = 'probe/unions_%d.cc' % k
            self.model_files[f] = '\n'.join(c)
            self.model_testing.add(f)
        h = [self.note, '#pragma once', '']
        if not tables:
            h += ['#include <array>', '']
        h += ['#include "libs/common/model/probe/union_probe.h"', '', self.probe_open, ''] + self.probe_using()
        h += ['extern const UnionTable %s;' % t for t in tables]
        h += [self.table_list('const UnionTable*', 'kUnionTables', tables), '', self.probe_close, '']
        self.model_files['probe/unions.h'] = '\n'.join(h)

    def probe_using(self):
        """The union probe's interface (union_probe.h, namespace zevu::api::probe)
        seen from the probe of a description of another namespace."""
        if self.namespace == DEFAULT_NAMESPACE:
            return []
        return ['using namespace ::zevu::api::probe;', '']

    def table_list(self, element, name, tables):
        """The constant list `name` of the probe's tables (none: an empty array)."""
        if not tables:
            return 'inline constexpr std::array<%s, 0> %s{};' % (element, name)
        return 'inline constexpr %s %s[] = {%s};' % (element, name, ', '.join('&' + t for t in tables))

    def family(self, name):
        """The schema of a union's family: the union the variant belongs to."""
        s = self.model.schemas[name]
        return self.model.schemas[s.get('x-zevu-variant-of', name)]

    def union_family(self, name):
        """(discriminator key, variant types, [(value, variant index)]) of a union.
        The variants are in mapping order unless the family names their order
        (x-zevu-variant-order)."""
        s = self.model.schemas[name]
        d = s.get('discriminator') or {}
        targets = [(str(value), ref.rsplit('/', 1)[1]) for value, ref in (d.get('mapping') or {}).items()]
        # Values that clients read as the family's base record and that
        # select no variant here (x-zevu-unselected): left out of the union.
        family = s.get('x-zevu-variant-of', name)
        unselected = set(self.family(name).get('x-zevu-unselected') or [])
        for value, t in targets:
            if value in unselected and t != family:
                raise SystemExit('apigen: %s: x-zevu-unselected value %s maps to %s, not to %s' % (name, value, t, family))
        missing = unselected - {value for value, _ in targets}
        if missing:
            raise SystemExit('apigen: %s: x-zevu-unselected names %s, which the mapping lacks' % (name, ', '.join(sorted(missing))))
        # Every value of the discriminator's enumeration is mapped: a client
        # built from the description can read each object it may be given.
        key = d.get('propertyName', 'type')
        ref = ((s.get('properties') or {}).get(key) or {}).get('$ref', '')
        enum = self.model.schemas.get(ref.rsplit('/', 1)[-1], {}).get('enum') if ref else None
        lacking = [str(v) for v in enum or [] if str(v) not in {value for value, _ in targets}]
        if lacking:
            raise SystemExit('apigen: %s: the discriminator mapping lacks %s (map them, to the base record with '
                             'x-zevu-unselected where they select no variant)' % (name, ', '.join(lacking)))
        targets = [(value, t) for value, t in targets if value not in unselected]
        variants = []
        for value, t in targets:
            if t not in variants:
                variants.append(t)
        order = self.family(name).get('x-zevu-variant-order')
        if order:
            if sorted(order) != sorted(variants):
                raise SystemExit('apigen: %s: x-zevu-variant-order does not list the mapping\'s types' % name)
            variants = list(order)
        mapping = [(value, variants.index(t)) for value, t in targets]
        return d.get('propertyName', 'type'), variants, mapping

    def union_rows(self, name):
        """(method suffix, variant type, discriminator value) of each As/From/Merge
        trio: one per variant (its first value), or one per value when the
        family names them (x-zevu-method-names: value -> suffix; a value it
        leaves out is named by its variant, and values of one name share the
        trio of the first)."""
        key, variants, mapping = self.union_family(name)
        fam = self.family(name)
        sets = fam.get('x-zevu-sets-discriminator', True)
        names = fam.get('x-zevu-method-names')
        rows = []
        if names:
            unknown = sorted(set(names) - {value for value, _ in mapping})
            if unknown:
                raise SystemExit('apigen: %s: x-zevu-method-names names no value %s' % (name, ', '.join(unknown)))
            for value, i in mapping:
                suffix = names.get(value, variants[i])
                same = [r for r in rows if r[0] == suffix]
                if same:
                    if same[0][1] != variants[i]:
                        raise SystemExit('apigen: %s: x-zevu-method-names gives %s two variants' % (name, suffix))
                    continue
                rows.append((suffix, variants[i], value if sets else ''))
        else:
            for i, v in enumerate(variants):
                value = next(val for val, k in mapping if k == i)
                rows.append((v, v, value if sets else ''))
        return rows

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
        sets = self.family(name).get('x-zevu-sets-discriminator', True)
        fields = m.records[name]
        h = [self.note, '#pragma once', '', '#include <string_view>', '#include <tuple>', '',
             '#include "%smodel_base.h"' % self.model_prefix, '#include "libs/common/json/union.h"']
        h += self.includes_for(self.record_refs(name))
        h += ['', self.ns_open, '']
        for v in variants:
            if v != name:
                h.append('struct %s;' % v)
        h.append('')
        h.append('struct %s : json::UnionRecord<%s> {' % (name, ', '.join([name] + variants)))
        h.append('  static constexpr std::string_view kName = %s;' % cstr(name))
        h.append('  static constexpr std::string_view kDiscriminatorKey = %s;' % cstr(key))
        h.append('  static constexpr bool kSetsDiscriminator = %s;' % ('true' if sets else 'false'))
        h.append('  static constexpr json::Choice kMapping[] = {%s};' %
                 ', '.join('{%s, %d}' % (cstr(v), i) for v, i in mapping))
        for fkey, mem, fs, req, nul in fields:
            h.append('  %s %s{};' % (self.union_member_type(name, fkey, fs, req, nul), mem))
        own = sorted(fields, key=lambda f: f[0].encode())
        h.append('  static constexpr auto OwnFields() {')
        h.append('    return std::tuple{%s};' % ', '.join('json::Own(%s, &%s::%s)' % (cstr(f[0]), name, f[1]) for f in own))
        h.append('  }')
        h.append('')
        for suffix, v, value in self.union_rows(name):
            h.append('  Result<%s> As%s() const;' % (v, suffix))
            h.append('  Status From%s(const %s& v);' % (suffix, v))
            h.append('  Status Merge%s(const %s& v);' % (suffix, v))
        h.append('  bool operator==(const %s&) const = default;' % name)
        h.append('};')
        h += ['', self.ns_close, '']
        # Using a union brings its variants.
        vh = [v for v in variants if v != name]
        h += self.includes_for(set(vh))
        # The family template's working members are compiled once, in the
        # model source that holds the union's code; every other file uses them.
        h += [''] + self.union_instances(name, 'extern template') + ['']
        return h

    def union_instances(self, name, prefix):
        """Explicit instantiations (`prefix` "template" or "extern template")
        of the out-of-class members of a union's json::UnionRecord. Members
        one by one, not the whole class: a whole-class instantiation needs
        every variant complete, which a family's include cycle cannot give
        in every header."""
        _, variants, _ = self.union_family(name)
        t = 'UnionRecord<%s>' % ', '.join('api::' + n for n in [name] + variants)
        return ['namespace zevu::json {',
                '%s Result<std::string> %s::Discriminator() const;' % (prefix, t),
                '%s Result<std::string> %s::MarshalJSON() const;' % (prefix, t),
                '%s Status %s::MarshalTo(Writer&) const;' % (prefix, t),
                '%s Status %s::Unmarshal(std::string_view, bool);' % (prefix, t),
                '%s %s::Picked %s::ValueByDiscriminator() const;' % (prefix, t, t),
                '}  // namespace zevu::json']

    def record_code(self, name):
        m = self.model
        c = []
        if m.kinds[name] == 'union':
            for suffix, v, value in self.union_rows(name):
                c.append('Result<%s> %s::As%s() const { return As<%s>(); }' % (v, name, suffix, v))
                c.append('Status %s::From%s(const %s& v) { return From(v, %s); }' % (name, suffix, v, cstr(value)))
                c.append('Status %s::Merge%s(const %s& v) { return Merge(v, %s); }' % (name, suffix, v, cstr(value)))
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
        if p['in'] == 'header':
            # One value, taken whole: text, integer, boolean, time or enumeration.
            if s.get('type') in ('array', 'object'):
                raise SystemExit('apigen: header parameter %s: only single values are supported' % p['name'])
            t = self.scalar(s)
            return t if p.get('required') else 'std::optional<%s>' % t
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
        h = [self.note, '#pragma once', '', '#include <cstdint>', '#include <memory>', '#include <string>', '',
             '#include "api/runtime/bodies.h"', '#include "%smodel_base.h"' % self.model_prefix]
        if kind == 'own-json':
            h += self.includes_for(self.type_refs(self.model.cxx(schema, tname + 'Body')))
        h += ['', self.ns_open, '']
        h += self.response_struct(status, kind, tname, schema, extra, op)
        h += ['', self.ns_close, '']
        self.api_files['own/%s.h' % tname] = '\n'.join(h)

    def gen_area_types(self, area):
        """<area>/types.h: what the area's request objects and response types hold."""
        m = self.model
        ops = area.ops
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
        h = [self.note, '#pragma once', '',
             '#include <cstdint>', '#include <memory>', '#include <optional>', '#include <string>',
             '#include <variant>', '#include <vector>', '',
             '#include "%sfwd.h"' % area.dir, '#include "api/runtime/bodies.h"',
             '#include "%smodel_base.h"' % self.model_prefix]
        h += self.includes_for(refs)
        h += ['#include "%sown/%s.h"' % (self.api_prefix, t) for t in sorted(own)]
        h += ['', self.ns_open, '']
        for op in ops:
            h.append('// %s %s' % (op.method, op.route))
            if op.record_params:
                h.append('struct %sParams {' % op.name)
                for p in op.record_params:
                    h.append('  %s %s{};' % (self.param_type(p), field_name(p['name'])))
                h.append('};')
            if op.body_kind in ('json', 'optionalJson'):
                bt = m.cxx(op.body_schema, op.name + 'Body')
                if bt != self.body_type(op):
                    h.append('using %s = %s;' % (self.body_type(op), bt))
            h.append('struct %sRequestObject {' % op.name)
            for p in op.path_params:
                h.append('  %s %s{};' % (self.param_type(p), upper_first(p['name'])))
            if op.record_params:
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
        h += [self.ns_close, '']
        self.api_files[area.snake + '/types.h'] = '\n'.join(h)

    def gen_area_fwd(self, area):
        """<area>/fwd.h: request objects and response types declared only, and
        the response objects over them: enough to declare the operations."""
        h = [self.note, '#pragma once', '', '#include <variant>', '', self.ns_open, '']
        declared = set()
        for op in area.ops:
            for n in [op.name + 'RequestObject'] + [r[2] for r in self.responses(op)]:
                if n not in declared:
                    declared.add(n)
                    h.append('struct %s;' % n)
        h.append('')
        for op in area.ops:
            names = [r[2] for r in self.responses(op)]
            h.append('using %sResponseObject = std::variant<%s>;' % (op.name, ', '.join(['std::monostate'] + names)))
        h += ['', self.ns_close, '']
        self.api_files[area.snake + '/fwd.h'] = '\n'.join(h)

    def op_signature(self, op, cls=None, names=True):
        fn = op.name if cls is None else '%s::%s' % (cls, op.name)
        if names:
            return 'Result<%sResponseObject> %s(Context& ctx, %sRequestObject request)' % (op.name, fn, op.name)
        return 'Result<%sResponseObject> %s(Context&, %sRequestObject)' % (op.name, fn, op.name)

    def gen_area_operations(self, area):
        h = [self.note, '//',
             '// The operations of the area "%s" of %s, one member per route.' % (area.tag, self.spec_name),
             '//',
             '// The binding handler calls a member with the request object it has bound',
             '// (path and query values checked, body read by its kind) and writes the',
             '// response value returned; an error is answered by the central error',
             '// handler. Members run on the handler threads, several at a time, so an',
             '// implementation must be safe to call concurrently; a member may block,',
             '// bounded by the Context. Members marked "stub" answer 500 "unimplemented"',
             '// unless an implementation overrides them; every other member is its own',
             '// to implement. Without an implementation (an empty slot of',
             '// api::Operations) every route of the area answers 500 "unimplemented".',
             '#pragma once', '',
             '#include "%sfwd.h"' % area.dir, '#include "libs/common/base/context.h"',
             '#include "libs/common/base/error.h"', '', self.ns_open, '',
             'class %s {' % area.cls, ' public:', '  virtual ~%s();' % area.cls, '']
        for op in area.ops:
            if op.stub:
                h.append('  // %s %s (stub)' % (op.method, op.route))
                h.append('  virtual %s;' % self.op_signature(op))
            else:
                h.append('  // %s %s' % (op.method, op.route))
                h.append('  virtual %s = 0;' % self.op_signature(op))
        h += ['};', '', self.ns_close, '']
        self.api_files[area.snake + '/operations.h'] = '\n'.join(h)
        c = [self.note, '#include "%soperations.h"' % area.dir, '']
        stubs = [op for op in area.ops if op.stub]
        if stubs:
            c += ['#include "%stypes.h"' % area.dir, '#include "api/runtime/unimplemented.h"', '']
        c += [self.ns_open, '', '%s::~%s() = default;' % (area.cls, area.cls), '']
        for op in stubs:
            c.append('%s {' % self.op_signature(op, area.cls, names=False))
            c.append('  return std::unexpected(Unimplemented());')
            c.append('}')
        c += ['', self.ns_close, '']
        self.api_files[area.snake + '/operations.cc'] = '\n'.join(c)

    def gen_area_handlers(self, area):
        h = [self.note, '#pragma once', '', '#include "libs/common/base/error.h"', '',
             'namespace zevu::http {', 'class Exchange;', '}  // namespace zevu::http', '',
             self.ns_open, '', 'class %s;' % area.cls, '',
             '// Binding handlers: bind path and query values (400 on failure), read the',
             '// body by its kind, call the operation of `ops` (500 "unimplemented" when',
             '// it is null) and write its response.']
        for op in area.ops:
            h.append('Status Bind%s(http::Exchange& ex, %s* ops);' % (op.name, area.cls))
        h += ['', self.ns_close, '']
        self.api_files[area.snake + '/handlers.h'] = '\n'.join(h)
        for k in range(0, len(area.ops), OPS_PER_FILE):
            chunk = area.ops[k:k + OPS_PER_FILE]
            c = [self.note, '#include "%shandlers.h"' % area.dir, '',
                 '#include "%soperations.h"' % area.dir, '#include "%stypes.h"' % area.dir,
                 '#include "api/runtime/adapter.h"', '#include "api/runtime/bind.h"',
                 '#include "api/runtime/unimplemented.h"', '',
                 self.ns_open, 'namespace {', '']
            for op in chunk:
                c += self.visit_code(op)
            c += ['}  // namespace', '']
            for op in chunk:
                c += self.bind_code(op, area)
            c += [self.ns_close, '']
            self.api_files['%s/handlers_%d.cc' % (area.snake, k // OPS_PER_FILE)] = '\n'.join(c)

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

    def bind_code(self, op, area):
        c = ['Status Bind%s(http::Exchange& ex, %s* ops) {' % (op.name, area.cls),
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
        if op.header_params:
            c.append('  const http::Headers& headers = ex.request().headers();')
            for p in op.header_params:
                n = p['name']
                c.append('  if (auto err = bind::Header(headers, %s, request.Params.%s)) {' % (cstr(n), field_name(n)))
                c.append('    return std::unexpected(std::move(*err));')
                c.append('  }')
        if op.body_kind in ('json', 'optionalJson'):
            bt = self.body_type(op)
            c.append('  %s initial{};' % bt)
            s = op.body_schema or {}
            target = s
            if '$ref' in s:
                target = self.model.schemas.get(self.model.cxx(s), {})
            ap = target.get('additionalProperties') if target.get('type') == 'object' else None
            if (isinstance(ap, dict) and ap.get('type') == 'string' and 'properties' not in target
                    and not op.o.get('x-zevu-body-alone')):
                c.append('  // A map body takes the path values; members sent in the body replace them.')
                for p in op.path_params:
                    c.append('  initial[%s] = request.%s;' % (cstr(p['name']), upper_first(p['name'])))
            c.append('  ZEVU_RETURN_IF_ERROR(DecodeJsonBody(ex, request.Body, std::move(initial), %s));'
                     % ('false' if op.body_kind == 'json' else 'true'))
        elif op.body_kind == 'multipart':
            c.append('  ZEVU_ASSIGN_OR_RETURN(request.Body, OpenMultipart(ex));')
        elif op.body_kind == 'raw':
            c.append('  ZEVU_ASSIGN_OR_RETURN(request.Body, OpenRaw(ex));')
        c.append('  if (ops == nullptr) return std::unexpected(Unimplemented());')
        c.append('  Context ctx = ex.context();')
        c.append('  ZEVU_ASSIGN_OR_RETURN(%sResponseObject response, ops->%s(ctx, std::move(request)));' % (op.name, op.name))
        c.append('  return Visit%sResponse(response, ex);' % op.name)
        c.append('}')
        c.append('')
        return c

    def gen_area_routes(self, area):
        cls, stem = area.cls, area.stem
        h = [self.note, '#pragma once', '', '#include <cstddef>', '#include <memory>', '#include <string_view>', '',
             '#include "libs/common/http/exchange.h"', '', 'namespace zevu::http {', 'class EchoRouter;',
             '}  // namespace zevu::http', '', self.ns_open, '', 'class %s;' % cls, '',
             '// Registers the routes of the area "%s" on `router`, in table order, each' % area.tag,
             '// path `base_url` followed by the table path, served by `ops` (null: every',
             '// route answers 500 "unimplemented" once the request is bound).',
             'void Register%sRoutes(http::EchoRouter& router, std::shared_ptr<%s> ops,' % (stem, cls),
             '    std::string_view base_url = "");',
             '// The binding handler of the area\'s route `k` (0-based, in table order)',
             '// served by `ops`.',
             'http::HandlerFunc %sRouteHandler(std::size_t k, std::shared_ptr<%s> ops);' % (stem, cls),
             '', self.ns_close, '']
        self.api_files[area.snake + '/routes.h'] = '\n'.join(h)
        c = [self.note, '#include "%sroutes.h"' % area.dir, '', '#include <iterator>', '#include <string>',
             '#include <utility>', '', '#include "%shandlers.h"' % area.dir, '#include "libs/common/http/router.h"', '',
             self.ns_open, 'namespace {', '',
             # Names of their own per area: the files share unity batches.
             'struct %sAreaRoute {' % stem, '  std::string_view method;', '  std::string_view path;',
             '  Status (*bind)(http::Exchange&, %s*);' % cls, '};', '',
             'constexpr %sAreaRoute k%sAreaRoutes[] = {' % (stem, stem)]
        for op in area.ops:
            c.append('    {%s, %s, &Bind%s},' % (cstr(op.method), cstr(op.route), op.name))
        c += ['};', '', '}  // namespace', '',
              'http::HandlerFunc %sRouteHandler(std::size_t k, std::shared_ptr<%s> ops) {' % (stem, cls),
              '  auto bind = k%sAreaRoutes[k].bind;' % stem,
              '  return [bind, ops = std::move(ops)](http::Exchange& ex) { return bind(ex, ops.get()); };',
              '}', '',
              'void Register%sRoutes(http::EchoRouter& router, std::shared_ptr<%s> ops, std::string_view base_url) {'
              % (stem, cls),
              '  for (std::size_t k = 0; k < std::size(k%sAreaRoutes); ++k) {' % stem,
              '    router.Add(k%sAreaRoutes[k].method, std::string(base_url) + std::string(k%sAreaRoutes[k].path),'
              % (stem, stem),
              '               %sRouteHandler(k, ops));' % stem,
              '  }', '}', '', self.ns_close, '']
        self.api_files[area.snake + '/routes.cc'] = '\n'.join(c)

    def gen_holder(self):
        h = [self.note, '//',
             '// The interface\'s operations by area: one slot per area, each an',
             '// implementation of that area\'s interface (RedisOperations, ...) or empty.',
             '// The wiring fills the slots before the routes are registered; then',
             '// RegisterRoutes hands each route its area\'s implementation, so a slot set',
             '// afterwards is not seen. An empty slot answers every route of its area',
             '// with 500 {"error":"unimplemented"}, once the request is bound (a malformed',
             '// request still answers 400).',
             '#pragma once', '', '#include <memory>', '#include <string_view>', '#include <utility>', '',
             'namespace zevu::http {', 'class EchoRouter;', '}  // namespace zevu::http', '',
             self.ns_open, '']
        for a in self.areas:
            h.append('class %s;  // %soperations.h' % (a.cls, a.dir))
        h += ['', 'class Operations {', ' public:']
        for a in self.areas:
            h.append('  const std::shared_ptr<%s>& %s() const { return %s_; }' % (a.cls, a.snake, a.snake))
            h.append('  void set_%s(std::shared_ptr<%s> ops) { %s_ = std::move(ops); }' % (a.snake, a.cls, a.snake))
        h += ['', ' private:']
        for a in self.areas:
            h.append('  std::shared_ptr<%s> %s_;' % (a.cls, a.snake))
        h += ['};', '',
              '// Registers every route of the interface on `router` in the order of the',
              '// route table (RouteTable(), routes.h), each path `base_url` followed by the',
              '// table path, served by the implementation in its area\'s slot of `ops`.',
              'void RegisterRoutes(http::EchoRouter& router, const Operations& ops, std::string_view base_url = "");',
              '', self.ns_close, '']
        self.api_files['operations.h'] = '\n'.join(h)

    def gen_routes(self):
        h = [self.note, '#pragma once', '',
             '#include <span>', '#include <string_view>', '',
             self.ns_open, '',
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
             '  std::string_view area;         // the operation\'s area (x-zevu-area, else its first tag)',
             '  int area_route;                // its place among the area\'s routes (0-based)',
             '};', '',
             '// The route table in registration order.',
             'std::span<const RouteInfo> RouteTable();', '',
             self.ns_close, '']
        self.api_files['routes.h'] = '\n'.join(h)
        c = [self.note, '#include "%sroutes.h"' % self.api_prefix, '', '#include <cstddef>', '#include <iterator>',
             '#include <string>', '', '#include "%soperations.h"' % self.api_prefix]
        c += ['#include "%sroutes.h"' % a.dir for a in self.areas]
        c += ['#include "libs/common/http/router.h"', '', self.ns_open, '',
              'namespace {', '', 'enum class AreaId {']
        c += ['  k%s,' % a.stem for a in self.areas]
        c += ['};', '', 'constexpr RouteInfo kRoutes[] = {']
        for op in self.ops:
            sample = []
            for p in op.query_params:
                if p.get('required'):
                    t = self.scalar(p['schema'])
                    sample.append('%s=%s' % (p['name'], {'int64_t': '7', 'bool': 'true'}.get(t, 'v')))
            rs = self.responses(op)
            k = self.area_of[op.area].ops.index(op)
            c.append('    {%d, %s, %s, %s, %s, %s, %s, %s, %d, %s, %s, %d},'
                     % (op.n, cstr(op.method), cstr(op.route), cstr(op.name), cstr(op.id),
                        cstr(op.o.get('x-zevu-shadowed-by', '')), cstr(op.body_kind), cstr('&'.join(sample)),
                        rs[0][0] if rs else 0, cstr(rs[0][1] if rs else ''), cstr(op.area), k))
        c += ['};', '', '// The area of each route.', 'constexpr AreaId kAreaOf[] = {']
        for op in self.ops:
            c.append('    AreaId::k%s,' % self.area_of[op.area].stem)
        c += ['};', 'static_assert(std::size(kAreaOf) == std::size(kRoutes));', '',
              'http::HandlerFunc HandlerOf(std::size_t i, const Operations& ops) {',
              '  const auto k = static_cast<std::size_t>(kRoutes[i].area_route);',
              '  switch (kAreaOf[i]) {']
        for a in self.areas:
            c.append('    case AreaId::k%s:' % a.stem)
            c.append('      return %sRouteHandler(k, ops.%s());' % (a.stem, a.snake))
        c += ['  }', '  return nullptr;', '}', '', '}  // namespace', '',
              'std::span<const RouteInfo> RouteTable() { return kRoutes; }', '',
              'void RegisterRoutes(http::EchoRouter& router, const Operations& ops, std::string_view base_url) {',
              '  for (std::size_t i = 0; i < std::size(kRoutes); ++i) {',
              '    router.Add(kRoutes[i].method, std::string(base_url) + std::string(kRoutes[i].path), HandlerOf(i, ops));',
              '  }', '}', '', self.ns_close, '']
        self.api_files['routes.cc'] = '\n'.join(c)
        h = [self.note, '#pragma once', '', '// Every operation\'s request object and response types.']
        h += ['#include "%stypes.h"' % a.dir for a in self.areas]
        h.append('')
        self.api_files['ops_all.h'] = '\n'.join(h)

    def gen_testing(self):
        h = [self.note, '#pragma once', '',
             '#include <any>', '#include <functional>', '#include <map>', '#include <memory>', '#include <string>',
             '#include <string_view>', '#include <utility>', '#include <variant>', '',
             '#include "%soperations.h"' % self.api_prefix, '#include "api/runtime/unimplemented.h"',
             '#include "libs/common/base/error.h"', '', self.ns_open, '',
             '// Every area of the interface served by a scripted implementation for tests:',
             '// each operation records its name and request object here and answers with',
             '// the response value scripted for it (500 "unimplemented" when none is).',
             'class ScriptedStrictServer {', ' public:', '  ScriptedStrictServer();',
             '  ScriptedStrictServer(const ScriptedStrictServer&) = delete;',
             '  ScriptedStrictServer& operator=(const ScriptedStrictServer&) = delete;', '',
             '  std::string last_operation;', '  std::any last_request;', '  int calls = 0;',
             '  // Operation name -> its {Op}ResponseObject, or a zevu::Error to return.',
             '  std::map<std::string, std::any, std::less<>> script;',
             '  // Without a script entry: answer with the first response type, default made.',
             '  bool answer_first_response = false;', '',
             '  template <class T>', '  const T& Last() const { return std::any_cast<const T&>(last_request); }', '',
             '  // Every area\'s slot filled with its scripted implementation.',
             '  const Operations& operations() const { return operations_; }', '',
             '  // Records the call of `op` and answers it (the scripted implementations\' body).',
             '  template <class R, class Request>',
             '  Result<R> Record(std::string_view op, Request request) {',
             '    last_operation = std::string(op);',
             '    last_request = std::move(request);',
             '    ++calls;',
             '    return Answer<R>(op);',
             '  }', '',
             ' private:', '  template <class R>', '  Result<R> Answer(std::string_view op);', '',
             '  Operations operations_;', '};', '',
             'template <class R>', 'Result<R> ScriptedStrictServer::Answer(std::string_view op) {',
             '  auto it = script.find(op);',
             '  if (it == script.end()) {',
             '    if constexpr (std::variant_size_v<R> > 1) {',
             '      if (answer_first_response) return R(std::in_place_index<1>);',
             '    }',
             '    return std::unexpected(Unimplemented());',
             '  }',
             '  if (const Error* e = std::any_cast<Error>(&it->second)) return std::unexpected(*e);',
             '  return std::any_cast<R>(it->second);', '}', '',
             '// The scripted implementation of each area, recording into `server`.']
        for a in self.areas:
            h.append('std::shared_ptr<%s> NewScripted%s(ScriptedStrictServer& server);' % (a.cls, a.cls))
        h += ['', self.ns_close, '']
        self.api_files['testing_server.h'] = '\n'.join(h)
        c = [self.note, '#include "%stesting_server.h"' % self.api_prefix, '', self.ns_open, '',
             'ScriptedStrictServer::ScriptedStrictServer() {']
        for a in self.areas:
            c.append('  operations_.set_%s(NewScripted%s(*this));' % (a.snake, a.cls))
        c += ['}', '', self.ns_close, '']
        self.api_files['testing_server.cc'] = '\n'.join(c)
        self.testing.add('testing_server.cc')
        for a in self.areas:
            c = [self.note, '#include <memory>', '#include <utility>', '',
                 '#include "%soperations.h"' % a.dir, '#include "%stypes.h"' % a.dir,
                 '#include "%stesting_server.h"' % self.api_prefix, '', self.ns_open, 'namespace {', '',
                 'class Scripted%s final : public %s {' % (a.cls, a.cls), ' public:',
                 '  explicit Scripted%s(ScriptedStrictServer& server) : server_(server) {}' % a.cls, '']
            for op in a.ops:
                c.append('  Result<%sResponseObject> %s(Context&, %sRequestObject request) override {'
                         % (op.name, op.name, op.name))
                c.append('    return server_.Record<%sResponseObject>(%s, std::move(request));'
                         % (op.name, cstr(op.name)))
                c.append('  }')
            c += ['', ' private:', '  ScriptedStrictServer& server_;', '};', '', '}  // namespace', '',
                  'std::shared_ptr<%s> NewScripted%s(ScriptedStrictServer& server) {' % (a.cls, a.cls),
                  '  return std::make_shared<Scripted%s>(server);' % a.cls, '}', '', self.ns_close, '']
            self.api_files[a.snake + '/testing.cc'] = '\n'.join(c)
            self.testing.add(a.snake + '/testing.cc')

    def run(self):
        # Operation types first: inline bodies become records of the model.
        area_refs = {a.tag: set() for a in self.areas}
        for op in self.ops:
            area_refs[op.area] |= self.op_refs(op)
        self.gen_model(area_refs)
        for area in self.areas:
            self.gen_area_fwd(area)
            self.gen_area_types(area)
            self.gen_area_operations(area)
            self.gen_area_handlers(area)
            self.gen_area_routes(area)
        self.gen_holder()
        self.gen_routes()
        self.gen_testing()


def write_files(out, files):
    """Writes each file whose text changed (the build then recompiles only
    what includes a changed header) and a stamp that always moves."""
    os.makedirs(out, exist_ok=True)
    for name, text in files.items():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        old = None
        if os.path.exists(path):
            with open(path) as f:
                old = f.read()
        if old != text:
            with open(path, 'w') as f:
                f.write(text)
    with open(os.path.join(out, 'apigen.stamp'), 'w') as f:
        f.write('ok\n')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--spec', required=True)
    ap.add_argument('--part', choices=('model', 'api'), required=True)
    ap.add_argument('--out')
    ap.add_argument('--list', action='store_true', help='the .cc files of the part\'s library')
    ap.add_argument('--list-testing', action='store_true',
                    help='the .cc files of the test support (zevu_api_testing, the model probe)')
    ap.add_argument('--list-headers', action='store_true')
    ap.add_argument('--list-batches', action='store_true',
                    help='FILE=BATCH for each .cc file of the model\'s library: its unity batch')
    ap.add_argument('--namespace', default=DEFAULT_NAMESPACE, help='the C++ namespace of both parts')
    ap.add_argument('--api-prefix', default=DEFAULT_API_PREFIX, help='the include prefix of the part "api"')
    ap.add_argument('--model-prefix', default=DEFAULT_MODEL_PREFIX, help='the include prefix of the part "model"')
    a = ap.parse_args()
    g = Gen(load(a.spec), spec_name='api/' + os.path.basename(a.spec), namespace=a.namespace,
            api_prefix=a.api_prefix, model_prefix=a.model_prefix)
    g.run()
    files, testing = (g.model_files, g.model_testing) if a.part == 'model' else (g.api_files, g.testing)
    if a.list:
        print(';'.join(sorted(f for f in files if f.endswith('.cc') and f not in testing)))
        return
    if a.list_batches:
        lib = sorted(f for f in files if f.endswith('.cc') and f not in testing)
        batches = g.model_batches(lib) if a.part == 'model' else {}
        print(';'.join('%s=%s' % (f, batches[f]) for f in lib if f in batches))
        return
    if a.list_testing:
        print(';'.join(sorted(f for f in files if f in testing)))
        return
    if a.list_headers:
        print(';'.join(sorted(f for f in files if not f.endswith('.cc'))))
        return
    if not a.out:
        ap.error('--out is needed to write the files')
    write_files(a.out, files)


if __name__ == '__main__':
    main()
