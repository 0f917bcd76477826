#!/usr/bin/python3
"""Checks names against DESIGN.md with clang-tidy's readability-identifier-naming.

The rules are in the root .clang-tidy. clang-tidy parses every translation
unit it checks, which costs about 17 minutes of CPU for the whole tree, so by
default only what a change touches is checked:

  - the project's own source files changed since the base (committed or not),
    each as its own translation unit;
  - each changed header through one translation unit that includes it;

and only diagnostics inside those files count. The base is the merge base
with `main` on a branch, or the first parent of HEAD on main itself (the
change that just landed). --all checks every translation unit of the
project (generated and third-party code excluded).

Usage: check_names.py [--build DIR] [--all | --base REF] [-j N]
Exit status: 0 clean, 1 naming faults, 77 when clang-tidy 16 or the build's
compile_commands.json is missing (reported as skipped by CTest).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OWN_DIRS = ("libs", "apps", "api/runtime", "api/tests", "tests", "bench", "tools")
# clang 16 does not take -std=c++23, and libstdc++ 12 offers std::expected
# only when __cpp_concepts says C++20 concepts are complete.
EXTRA_ARGS = ["-U__cpp_concepts", "-D__cpp_concepts=202002L", "-Wno-builtin-macro-redefined"]
DIAG_RE = re.compile(r"^(/[^:]+):(\d+):(\d+): (?:error|warning): (.*)\[readability-identifier-naming")


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], capture_output=True, text=True)


def own(rel):
    return rel.startswith(OWN_DIRS) and "/build" not in rel


def changed_files(base):
    files = set()
    for args in (["diff", "--name-only", base, "--"], ["diff", "--name-only", "--cached", "--"],
                 ["ls-files", "--others", "--exclude-standard"]):
        r = git(*args)
        if r.returncode == 0:
            files.update(line.strip() for line in r.stdout.splitlines() if line.strip())
    return sorted(f for f in files if own(f) and os.path.exists(os.path.join(ROOT, f)))


def default_base():
    head = git("rev-parse", "HEAD").stdout.strip()
    main = git("rev-parse", "--verify", "-q", "main").stdout.strip()
    if main and main != head:
        r = git("merge-base", "HEAD", "main")
        if r.returncode == 0:
            return r.stdout.strip()
    r = git("rev-parse", "--verify", "-q", "HEAD^1")
    return r.stdout.strip() if r.returncode == 0 else None


def compile_db(build):
    path = os.path.join(build, "compile_commands.json")
    if not os.path.exists(path):
        return None, None
    with open(path) as f:
        entries = json.load(f)
    entries = [u for e in entries for u in plain_units(e)]
    out_dir = os.path.join(build, "naming-check")
    os.makedirs(out_dir, exist_ok=True)
    for e in entries:
        for key in ("command",):
            if key in e:
                e[key] = e[key].replace("-std=c++23", "-std=c++2b")
        if "arguments" in e:
            e["arguments"] = [a.replace("-std=c++23", "-std=c++2b") for a in e["arguments"]]
    with open(os.path.join(out_dir, "compile_commands.json"), "w") as f:
        json.dump(entries, f)
    units = {}
    for e in entries:
        file = os.path.normpath(os.path.join(e.get("directory", ""), e["file"]))
        rel = os.path.relpath(file, ROOT)
        if own(rel) and not rel.startswith(".."):
            units[rel] = file
    return out_dir, units


UNITY_INCLUDE_RE = re.compile(r'^#include "(/[^"]+)"', re.M)


def plain_units(entry):
    """The entry as clang-tidy can take it: a unity batch of the build
    (cmake/compile_cost.cmake) split into its sources, without GCC's
    precompiled header."""
    cmd = entry.get("command", "")
    cmd = re.sub(r" -include \S*cmake_pch\.hxx", "", cmd).replace(" -Winvalid-pch", "")
    entry = dict(entry, command=cmd)
    file = entry["file"]
    if "/Unity/unity_" not in file:
        return [entry]
    try:
        with open(os.path.join(entry.get("directory", ""), file), encoding="utf-8") as f:
            sources = UNITY_INCLUDE_RE.findall(f.read())
    except OSError:
        return []
    return [dict(entry, file=src, command=cmd.replace(file, src)) for src in sources]


def unit_for_header(header, units):
    """A translation unit that includes `header` directly, or None."""
    pattern = '#include "' + header + '"'
    base = os.path.basename(header)
    # Its own source first, then any other.
    same = os.path.splitext(header)[0] + ".cc"
    candidates = ([same] if same in units else []) + sorted(u for u in units if u != same)
    for rel in candidates:
        try:
            with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        if pattern in text or (os.path.dirname(rel) == os.path.dirname(header) and f'#include "{base}"' in text):
            return rel
    return None


def run_tidy(tidy, db_dir, unit, header_filter):
    cmd = [tidy, "-p", db_dir, "--quiet", f"--header-filter={header_filter}"]
    cmd += [f"--extra-arg={a}" for a in EXTRA_ARGS]
    cmd.append(os.path.join(ROOT, unit))
    r = subprocess.run(cmd, capture_output=True, text=True, cwd=ROOT)
    return r.stdout + r.stderr


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--base")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 2)
    args = ap.parse_args(argv)

    tidy = shutil.which("clang-tidy-16")
    if tidy is None:
        print("clang-tidy-16 not found (scripts/install-deps installs it): names not checked")
        return 77
    db_dir, units = compile_db(os.path.abspath(args.build))
    if db_dir is None:
        print(f"no compile_commands.json in {args.build}: build first")
        return 77

    dirs = "|".join(re.escape(d) for d in OWN_DIRS)
    header_filter = f"^{re.escape(ROOT)}/({dirs})/"
    if args.all:
        todo = sorted(units)
        scope = None
    else:
        base = args.base or default_base()
        if base is None:
            print("no base to compare with: names not checked")
            return 0
        files = changed_files(base)
        todo, scope = set(), set(files)
        for f in files:
            if f in units:
                todo.add(f)
            elif f.endswith((".h", ".inc")):
                u = unit_for_header(f, units)
                if u:
                    todo.add(u)
        todo = sorted(todo)
        print(f"checking {len(files)} changed file(s) since {base[:12]} through {len(todo)} translation unit(s)")

    start = time.monotonic()
    faults = set()
    with ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        for out in pool.map(lambda u: run_tidy(tidy, db_dir, u, header_filter), todo):
            for line in out.splitlines():
                m = DIAG_RE.match(line)
                if not m:
                    continue
                rel = os.path.relpath(m.group(1), ROOT)
                if scope is not None and rel not in scope:
                    continue
                faults.add(f"{rel}:{m.group(2)}:{m.group(3)}: {m.group(4).strip()}")
    for f in sorted(faults):
        print(f)
    took = time.monotonic() - start
    print(f"{len(todo)} translation unit(s) in {took:.1f} s: {len(faults)} naming fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
