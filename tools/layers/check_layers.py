#!/usr/bin/python3
"""Checks that the project's #include lines keep to its layers.

A unit is a folder with its own CMakeLists.txt (one library, or one program);
a file belongs to the nearest such folder above it. Each unit sits in one
layer, lowest first:

    common  <-  store  <-  api  <-  core  <-  domain  <-  apps

(libs/common, libs/store, api/ with the generated interface and its runtime,
libs/core, the broker families, requests, workflow and databases, then the
programs). A file may include files of its own layer and of the layers
below; tests (tests/, bench/, tools/, tests/ and testing/ folders anywhere,
*_test.* and test_* files) may include anything. On top of that:

  - a broker family (libs/brokers/<family>) includes no other family, only
    the shared folders libs/brokers/mapper, libs/brokers/listen and
    libs/brokers/repeat;
  - the scenario engine (libs/workflow) includes no broker family: it
    reaches them through the step contract of libs/core (steps.h);
  - no two units include each other, directly or through others;
  - a broker family's type name ("KAFKA", as rows and the interface carry
    it) and its enumerator (core::BrokerType::kKafka) appear in code only
    in the family's folder, in tests, in generated code and in the
    registries that name every family; FAMILY_NAMES_ALLOWED lists the files
    that still name families elsewhere, and an entry that no longer does
    fails too, so the list only shrinks;
  - a test step kind's node type (tests/step_kinds/echo: "ECHO") appears
    in code only in the kind's folder, tests included.

Usage: check_layers.py [--root DIR] [--graph]
Prints one line per fault ("path:line: ...") and exits 1 when there is any;
--graph prints the unit graph (unit -> units it includes) instead.
"""

import argparse
import os
import re
import sys

# The layers, lowest first, and the folders of each (path prefixes).
LAYERS = [
    ("common", ["libs/common", "contracts"]),
    ("store", ["libs/store"]),
    ("api", ["api"]),
    ("core", ["libs/core"]),
    ("domain", ["libs/brokers", "libs/requests", "libs/workflow", "libs/databases"]),
    ("apps", ["apps", "drivers"]),
]

# Which layers each layer may include: its own and every one below it.
ALLOWED = {name: {lower for lower, _ in LAYERS[: i + 1]} for i, (name, _) in enumerate(LAYERS)}

# Folders whose files may include anything.
FREE_ROOTS = ["tests", "bench", "tools"]

# Broker families: siblings under this folder may not include each other,
# except the shared ones.
FAMILIES_ROOT = "libs/brokers"
SHARED_FAMILY_FOLDERS = {"mapper", "listen", "repeat"}

# Folders that reach the broker families only through libs/core.
FAMILY_BLIND_ROOTS = ["libs/workflow"]

# The registries that name every family: the family keys of the stored
# rows (core::BrokerType is made from the list of families,
# libs/brokers/families.cmake, and names none).
FAMILY_REGISTRIES = {"libs/store/model/broker.h"}

# A family's type names beyond its folder's name in capitals.
FAMILY_EXTRA_TYPE_NAMES = {"kafka": ["KSQLDB"]}

# Files outside a family's folder that still name it, with the families
# they name: what is left of moving each family's pieces into its folder
# (nothing now; a file put here must name its families, or the check fails).
FAMILY_NAMES_ALLOWED = {}

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".cc", ".cpp", ".c", ".inc")
SKIP_DIRS = {".git", ".deps", "build", "build-asan", "node_modules", "testdata", "corpus", "web", "third_party"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


TEST_FOLDERS = {"tests", "testing"}


def is_test_file(rel):
    parts = rel.split("/")
    if parts[0] in FREE_ROOTS or TEST_FOLDERS.intersection(parts[:-1]):
        return True
    base = parts[-1]
    stem = base.rsplit(".", 1)[0]
    return stem.endswith("_test") or base.startswith("test_")


def layer_of(unit):
    for name, prefixes in LAYERS:
        for p in prefixes:
            if unit == p or unit.startswith(p + "/"):
                return name
    return None


def family_of(unit):
    if not unit.startswith(FAMILIES_ROOT + "/"):
        return None
    return unit[len(FAMILIES_ROOT) + 1 :].split("/")[0]


class Tree:
    def __init__(self, root):
        self.root = root
        self.unit_cache = {}

    def exists(self, rel):
        return os.path.exists(os.path.join(self.root, rel))

    def unit_of_dir(self, rel_dir):
        """The nearest folder at or above rel_dir holding a CMakeLists.txt."""
        if rel_dir in self.unit_cache:
            return self.unit_cache[rel_dir]
        d = rel_dir
        found = None
        while d:
            if os.path.isfile(os.path.join(self.root, d, "CMakeLists.txt")):
                found = d
                break
            d = os.path.dirname(d)
        self.unit_cache[rel_dir] = found
        return found

    def sources(self):
        roots = sorted({p.split("/")[0] for _, ps in LAYERS for p in ps} | set(FREE_ROOTS))
        for top in roots:
            base = os.path.join(self.root, top)
            if not os.path.isdir(base):
                continue
            for dirpath, dirnames, filenames in os.walk(base):
                dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
                for f in sorted(filenames):
                    if f.endswith(SOURCE_SUFFIXES):
                        yield os.path.relpath(os.path.join(dirpath, f), self.root).replace(os.sep, "/")

    def resolve(self, including, text):
        """The project path an include names, or None for one outside the project."""
        first = text.split("/")[0]
        known = {p.split("/")[0] for _, ps in LAYERS for p in ps} | set(FREE_ROOTS)
        if first in known and "/" in text:
            return text
        local = os.path.normpath(os.path.join(os.path.dirname(including), text)).replace(os.sep, "/")
        if self.exists(local):
            return local
        return None


def scan(tree):
    """Include edges between units: list of (from_unit, to_unit, path, line, text)."""
    edges = []
    for rel in tree.sources():
        if is_test_file(rel):
            continue
        unit = tree.unit_of_dir(os.path.dirname(rel))
        if unit is None:
            continue
        with open(os.path.join(tree.root, rel), encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                target = tree.resolve(rel, m.group(1))
                if target is None or is_test_file(target):
                    continue
                # A generated file (build tree) belongs to the unit of the
                # nearest source folder above it.
                to = tree.unit_of_dir(os.path.dirname(target))
                if to is None or to == unit:
                    continue
                edges.append((unit, to, rel, n, m.group(1)))
    return edges


def layer_faults(edges):
    faults = []
    for frm, to, path, line, text in edges:
        lf, lt = layer_of(frm), layer_of(to)
        if lf is None or lt is None:
            continue
        if lt not in ALLOWED[lf]:
            faults.append(f'{path}:{line}: "{text}": {frm} ({lf}) may not include {to} ({lt})')
            continue
        ff, ft = family_of(frm), family_of(to)
        blind = next((r for r in FAMILY_BLIND_ROOTS if frm == r or frm.startswith(r + "/")), None)
        if blind and ft and ft not in SHARED_FAMILY_FOLDERS:
            faults.append(f'{path}:{line}: "{text}": {blind} may not include broker family {ft} '
                          "(the families' steps are reached through libs/core/steps.h)")
        elif ff and ft and ff != ft and ft not in SHARED_FAMILY_FOLDERS and ff not in SHARED_FAMILY_FOLDERS:
            faults.append(f'{path}:{line}: "{text}": broker family {ff} may not include family {ft}')
        elif ff in SHARED_FAMILY_FOLDERS and ft and ft not in SHARED_FAMILY_FOLDERS:
            faults.append(f'{path}:{line}: "{text}": shared folder {ff} may not include family {ft}')
    return faults


def code_only(text):
    """`text` with its comments blanked out (string literals kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            end = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
            continue
        m = re.match(r'R"([^(\s]{0,16})\(', text[i:i + 20]) if c == "R" and (i == 0 or not text[i - 1].isalnum()) else None
        if m:
            close = ")" + m.group(1) + '"'
            j = text.find(close, i + m.end())
            end = n if j < 0 else j + len(close)
            out.append(text[i:end])
            i = end
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def family_folders(tree):
    base = os.path.join(tree.root, FAMILIES_ROOT)
    if not os.path.isdir(base):
        return []
    return sorted(d for d in os.listdir(base)
                  if d not in SHARED_FAMILY_FOLDERS and os.path.isfile(os.path.join(base, d, "CMakeLists.txt")))


def family_name_patterns(tree):
    """Per family folder, the pattern of its type names and enumerator in code."""
    patterns = {}
    for family in family_folders(tree):
        names = [family.upper()] + FAMILY_EXTRA_TYPE_NAMES.get(family, [])
        quoted = "|".join(re.escape(f'"{n}"') for n in names)
        patterns[family] = re.compile(rf'{quoted}|\b(?:BrokerType::k|kBroker)(?i:{re.escape(family)})\b')
    return patterns


def family_name_faults(tree, allowed):
    patterns = family_name_patterns(tree)
    faults, used = [], set()
    for rel in tree.sources():
        if is_test_file(rel) or "/gen/" in rel or rel in FAMILY_REGISTRIES:
            continue
        with open(os.path.join(tree.root, rel), encoding="utf-8", errors="replace") as f:
            code = None
            for family, pattern in patterns.items():
                if family_of(rel) == family:
                    continue
                if code is None:
                    code = code_only(f.read())
                m = pattern.search(code)
                if not m:
                    continue
                if family in allowed.get(rel, ()):
                    used.add((rel, family))
                    continue
                line = code.count("\n", 0, m.start()) + 1
                faults.append(f"{rel}:{line}: {m.group(0)}: names broker family {family} outside its folder "
                              f"({FAMILIES_ROOT}/{family}); ask the registries, or file it from the family's "
                              "registration")
    for rel, families in sorted(allowed.items()):
        for family in sorted(families):
            if family in patterns and (rel, family) not in used:
                faults.append(f"{rel}: no longer names broker family {family}: "
                              "take it off FAMILY_NAMES_ALLOWED")
    return faults


# The tests' step kinds: a folder each under this one.
TEST_STEP_KINDS_ROOT = "tests/step_kinds"


def test_step_kind_faults(tree):
    base = os.path.join(tree.root, TEST_STEP_KINDS_ROOT)
    if not os.path.isdir(base):
        return []
    kinds = sorted(d for d in os.listdir(base) if os.path.isfile(os.path.join(base, d, "CMakeLists.txt")))
    patterns = {k: re.compile(re.escape(f'"{k.upper()}"')) for k in kinds}
    faults = []
    for rel in tree.sources():
        code = None
        for kind, pattern in patterns.items():
            if rel.startswith(f"{TEST_STEP_KINDS_ROOT}/{kind}/"):
                continue
            if code is None:
                with open(os.path.join(tree.root, rel), encoding="utf-8", errors="replace") as f:
                    code = code_only(f.read())
            m = pattern.search(code)
            if m:
                line = code.count("\n", 0, m.start()) + 1
                faults.append(f"{rel}:{line}: {m.group(0)}: names the tests' step kind {kind} outside its folder "
                              f"({TEST_STEP_KINDS_ROOT}/{kind})")
    return faults


def circles(edges):
    """Strongly connected groups of two or more units (Tarjan)."""
    graph = {}
    for frm, to, *_ in edges:
        graph.setdefault(frm, set()).add(to)
        graph.setdefault(to, set())
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def shortest_circle(group, edges):
    """One shortest circle inside a group, as its list of edges."""
    members = set(group)
    first = {}
    for e in edges:
        if e[0] in members and e[1] in members:
            first.setdefault((e[0], e[1]), e)
    best = None
    for start in group:
        # Breadth-first from start back to start.
        came = {start: None}
        queue = [start]
        found = None
        while queue and found is None:
            nxt = []
            for v in queue:
                for (a, b), e in sorted(first.items()):
                    if a != v:
                        continue
                    if b == start:
                        found = (v, e)
                        break
                    if b not in came:
                        came[b] = (v, e)
                        nxt.append(b)
                if found:
                    break
            queue = nxt
        if found is None:
            continue
        path = [found[1]]
        v = found[0]
        while came[v] is not None:
            prev, e = came[v]
            path.append(e)
            v = prev
        path.reverse()
        if best is None or len(path) < len(best):
            best = path
    return best or []


def circle_faults(edges):
    faults = []
    for group in circles(edges):
        faults.append("circle between " + ", ".join(group) + ":")
        for frm, to, path, line, text in shortest_circle(group, edges):
            faults.append(f'  {path}:{line}: "{text}": {frm} -> {to}')
    return faults


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    ap.add_argument("--graph", action="store_true", help="print the unit graph and exit")
    args = ap.parse_args(argv)
    tree = Tree(os.path.abspath(args.root))
    edges = scan(tree)
    if args.graph:
        graph = {}
        for frm, to, *_ in edges:
            graph.setdefault(frm, set()).add(to)
        for u in sorted(graph):
            print(f"{u} ({layer_of(u) or '-'}) -> {', '.join(sorted(graph[u]))}")
        return 0
    faults = (layer_faults(edges) + circle_faults(edges) + family_name_faults(tree, FAMILY_NAMES_ALLOWED)
              + test_step_kind_faults(tree))
    for f in faults:
        print(f)
    if faults:
        print(f"{len([f for f in faults if not f.startswith('  ')])} layer fault(s)", file=sys.stderr)
        return 1
    units = {u for e in edges for u in e[:2]}
    print(f"layers kept: {len(edges)} includes between {len(units)} units")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
