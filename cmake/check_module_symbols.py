#!/usr/bin/env python3
"""Fails when a module of the program takes a symbol that neither the
program exports nor one of the module's own libraries defines (the module
would fail to load at its first use, long after the start).

    check_module_symbols.py PROGRAM MODULE...
"""
import re
import subprocess
import sys


def dynamic_symbols(path, defined):
    args = ["nm", "-D", "--defined-only" if defined else "--undefined-only", path]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    syms = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            syms[parts[-1].split("@")[0]] = parts[-2]
    return syms


def needed_libraries(path):
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    return [m.group(1) for m in re.finditer(r"=> (/\S+)", out)]


program, modules = sys.argv[1], sys.argv[2:]
exported = set(dynamic_symbols(program, True))
failed = False
for module in modules:
    provided = set(exported)
    for lib in needed_libraries(module):
        provided |= set(dynamic_symbols(lib, True))
    missing = sorted(s for s, kind in dynamic_symbols(module, False).items() if kind == "U" and s not in provided)
    if missing:
        failed = True
        print(f"{module}: {len(missing)} symbols not in {program} nor in the module's libraries:", file=sys.stderr)
        for s in missing[:40]:
            print("  " + s, file=sys.stderr)
sys.exit(1 if failed else 0)
