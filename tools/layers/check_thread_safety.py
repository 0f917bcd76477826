#!/usr/bin/python3
"""Checks libs/workflow with clang's thread-safety analysis (-Wthread-safety -Werror).

The scenario engine annotates what its mutexes guard and which functions need
a mutex held (libs/common/base/thread_annotations.h: GUARDED_BY, REQUIRES, a
Mutex that carries them); GCC reads the annotations as nothing, so clang
checks them here: every source of libs/workflow (its tests and test fixtures
apart) is parsed with the build's flags and -fsyntax-only, nothing is
compiled. Where the build compiles a library in unity batches
(cmake/compile_cost.cmake), the checked sources of a batch are parsed as one
unit, in the batch's order, as the build compiles them: the headers they
share are parsed once (about 45 s of CPU for the 44 sources, against 100 s
one by one); the analysis looks at one function at a time, so it reports the
same faults. A batch that also holds sources not checked (generated ones,
test fixtures) is parsed through a batch of its checked sources alone,
written under the build folder.

Usage: check_thread_safety.py [--build DIR] [-j N]
Exit status: 0 clean, 1 thread-safety faults (printed), 77 when no clang or no
compile_commands.json is there (reported as skipped by CTest).
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import check_names  # noqa: E402  (the compile database as clang takes it)

CHECKED = "libs/workflow/"
# clang does not take -std=c++23 before 17, and libstdc++ 12 offers
# std::expected only when __cpp_concepts says C++20 concepts are complete.
EXTRA = ["-U__cpp_concepts", "-D__cpp_concepts=202002L", "-Wno-builtin-macro-redefined", "-Wno-unknown-warning-option",
         "-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety"]
# Flags of the build that clang does not know.
DROPPED = re.compile(r"^(-fno-semantic-interposition|-fconcepts-diagnostics-depth=.*|-Wno-maybe-uninitialized|"
                     r"-Wno-dangling-reference|-Wno-stringop-.*|-fcoroutines)$")


def clang():
    for name in ("clang++-16", "clang++-15", "clang++"):
        path = shutil.which(name)
        if path:
            return path
    return None


def command_for(entry, compiler):
    """The unit's command for clang: the build's flags, no output."""
    args = entry.get("arguments") or shlex.split(entry.get("command", ""))
    out, skip = [compiler], False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or DROPPED.match(a):
            continue
        if a == "ccache" or a.endswith("/ccache"):
            continue
        out.append(a.replace("-std=c++23", "-std=c++2b").replace("-std=gnu++23", "-std=gnu++2b"))
    return out + EXTRA


def checked(rel):
    return rel.startswith(CHECKED) and not rel.endswith("_test.cc") and "/testing/" not in rel


def source_of(entry):
    """The entry's file, from the top of the tree."""
    return os.path.relpath(os.path.normpath(os.path.join(entry.get("directory", ""), entry["file"])), ROOT)


def without_pch(command):
    """The build's command without GCC's precompiled header."""
    return re.sub(r" -include \S*cmake_pch\.hxx", "", command).replace(" -Winvalid-pch", "")


def own_batch(folder, batch, sources):
    """A batch file under `folder` that includes `sources` (absolute paths, in
    the build batch's order) and nothing else; its path."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, re.sub(r"[^A-Za-z0-9_.-]", "_", batch))
    text = "".join(f'#include "{src}"\n' for src in sources)
    try:
        with open(path) as f:
            if f.read() == text:
                return path
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)
    return path


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("-j", type=int, default=os.cpu_count() or 2)
    args = ap.parse_args(argv)

    compiler = clang()
    if compiler is None:
        print("no clang++ (scripts/install-deps installs it): thread safety not checked")
        return 77
    path = os.path.join(os.path.abspath(args.build), "compile_commands.json")
    if not os.path.exists(path):
        print(f"no compile_commands.json in {args.build}: build first")
        return 77
    import json
    with open(path) as f:
        database = json.load(f)
    units = {}
    covered = set()
    batches = os.path.join(os.path.abspath(args.build), "thread-safety-check")
    for entry in database:
        plain = [(source_of(u), u) for u in check_names.plain_units(entry)]
        mine = [(rel, u) for rel, u in plain if checked(rel)]
        if not mine:
            continue
        if "/Unity/unity_" in entry["file"] and (len(mine) == len(plain) or len(mine) > 1):
            batch = source_of(entry)
            if batch in units:
                continue
            command = without_pch(entry["command"])
            if len(mine) < len(plain):
                batch_file = own_batch(batches, batch, [u["file"] for _, u in mine])
                command = command.replace(entry["file"], batch_file)
                entry = dict(entry, file=batch_file)
            units[batch] = dict(entry, command=command)
            covered.update(rel for rel, _ in mine)
            continue
        for rel, u in mine:
            units.setdefault(rel, u)
    for rel in covered:
        units.pop(rel, None)
    sources = len({rel for rel in units if checked(rel)} | covered)

    def check(rel):
        e = units[rel]
        r = subprocess.run(command_for(e, compiler), capture_output=True, text=True, cwd=e.get("directory", ROOT))
        return rel, r.returncode, r.stdout + r.stderr

    start = time.monotonic()
    faults = []
    with ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        for rel, code, out in pool.map(check, sorted(units)):
            if code != 0:
                faults.append(f"== {rel}\n{out.strip()}")
    for f in faults:
        print(f)
    took = time.monotonic() - start
    print(f"{sources} source(s) of {CHECKED} in {len(units)} translation unit(s) with {os.path.basename(compiler)} -Wthread-safety in "
          f"{took:.1f} s: {len(faults)} with faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
