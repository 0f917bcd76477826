#!/usr/bin/env python3
"""Writes the stubs through which a program calls a shared library that it
loads when first used instead of at its start (x86-64 System V).

    stubs.py LIBRARY SONAME NAME OUT.S OUT.cc

Every function the library exports (its default versions) gets a stub of
the same name, hidden in the program: one indirect jump through a slot of
its own. A slot first points at a resolver, which keeps the arguments
(integer and vector registers, %al of a variadic call), has
zevu::lazy::Resolve load the library and fill every slot (once, for all
threads) and jumps on to the function with the arguments untouched. From
then on a call costs the one jump.

NAME names the tables (zevu_lazy_NAME_slots, zevu_lazy_NAME_library).
"""
import re
import subprocess
import sys

library, soname, name, out_s, out_cc = sys.argv[1:6]
if not re.fullmatch(r"[A-Za-z0-9_]+", name):
    sys.exit(f"stubs.py: {name!r} is not a plain name")

out = subprocess.run(["readelf", "--dyn-syms", "--wide", library], capture_output=True, text=True, check=True).stdout
functions = []
seen = set()
for line in out.splitlines():
    parts = line.split()
    # Num: Value Size Type Bind Vis Ndx Name
    if len(parts) < 8 or not parts[0].endswith(":"):
        continue
    kind, bind, ndx, sym = parts[3], parts[4], parts[6], parts[7]
    if kind not in ("FUNC", "IFUNC") or bind not in ("GLOBAL", "WEAK") or ndx == "UND":
        continue
    if "@@" in sym:
        sym = sym.split("@@")[0]
    elif "@" in sym:
        continue  # an older version kept for old programs
    if sym in seen or sym in ("_init", "_fini") or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.$]*", sym):
        continue
    seen.add(sym)
    functions.append(sym)
if not functions:
    sys.exit(f"stubs.py: {library} exports no function")
functions.sort()

slots = f"zevu_lazy_{name}_slots"
lib = f"zevu_lazy_{name}_library"
s = [f"# Stubs of {soname}, written by tools/lazylib/stubs.py from {library}.",
     "\t.text"]
for i, f in enumerate(functions):
    s += [
        "\t.p2align 4",
        f"\t.globl {f}",
        f"\t.hidden {f}",
        f"\t.type {f}, @function",
        f"{f}:",
        "\t.cfi_startproc",
        f"\tjmp *{slots}+{8 * i}(%rip)",
        "\t.cfi_endproc",
        f"\t.size {f}, .-{f}",
    ]
for i in range(len(functions)):
    s += [
        f"\t.globl zevu_lazy_{name}_first_{i}",
        f"\t.hidden zevu_lazy_{name}_first_{i}",
        f"\t.type zevu_lazy_{name}_first_{i}, @function",
        f"zevu_lazy_{name}_first_{i}:",
        f"\tpushq ${i}",
        f"\tjmp zevu_lazy_{name}_resolve",
    ]
# On entry: the slot's number on the stack above the caller's return
# address. Six integer argument registers and %rax (the vector register
# count of a variadic call) are pushed, eight vector registers stored:
# the stack is then 16-byte aligned for the call.
s += [
    f"\t.type zevu_lazy_{name}_resolve, @function",
    f"zevu_lazy_{name}_resolve:",
    "\tpushq %rdi", "\tpushq %rsi", "\tpushq %rdx", "\tpushq %rcx", "\tpushq %r8", "\tpushq %r9", "\tpushq %rax",
    "\tsubq $136, %rsp",
] + [f"\tmovdqu %xmm{k}, {16 * k}(%rsp)" for k in range(8)] + [
    f"\tleaq {lib}(%rip), %rdi",
    "\tmovq 192(%rsp), %rsi",
    "\tcall ZevuLazyResolve",
    "\tmovq %rax, %r11",
] + [f"\tmovdqu {16 * k}(%rsp), %xmm{k}" for k in range(8)] + [
    "\taddq $136, %rsp",
    "\tpopq %rax", "\tpopq %r9", "\tpopq %r8", "\tpopq %rcx", "\tpopq %rdx", "\tpopq %rsi", "\tpopq %rdi",
    "\taddq $8, %rsp",
    "\tjmp *%r11",
    f"\t.size zevu_lazy_{name}_resolve, .-zevu_lazy_{name}_resolve",
    '\t.section .note.GNU-stack,"",@progbits',
]
with open(out_s, "w") as fh:
    fh.write("\n".join(s) + "\n")

cc = [f"// Slots and names of the stubs of {soname}, written by tools/lazylib/stubs.py.",
      '#include "libs/common/base/lazy_library.h"',
      "",
      'extern "C" {']
cc += [f"void zevu_lazy_{name}_first_{i}();" for i in range(len(functions))]
cc += [f'__attribute__((visibility("hidden"))) void* {slots}[] = {{']
cc += [f"    reinterpret_cast<void*>(&zevu_lazy_{name}_first_{i})," for i in range(len(functions))]
cc += ["};"]
cc += [f"static const char* const kNames[] = {{"]
cc += [f'    "{f}",' for f in functions]
cc += ["};"]
cc += [f'__attribute__((visibility("hidden"))) zevu::lazy::Library {lib}{{"{soname}", {slots}, kNames, {len(functions)}}};',
       "}", ""]
with open(out_cc, "w") as fh:
    fh.write("\n".join(cc))
