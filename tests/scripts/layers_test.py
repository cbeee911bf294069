#!/usr/bin/env python3
"""No source folder depends on another in a circle.

Each source folder is one library. A folder depends on another when one of its files
includes a header of the other; the dependencies must form no circle, so that a lower
folder never includes a higher one. Prints the folders in an order that respects them,
or each circle with the includes that make it, and fails.
Usage: layers_test.py SOURCE_DIR
"""
import os
import re
import sys

root = sys.argv[1]
skip = {"tests", "bench", "tools", "build", "docs", "db", "schemas", "packaging", "scripts"}
folders = sorted(d for d in os.listdir(root)
                 if os.path.isdir(os.path.join(root, d)) and not d.startswith(".")
                 and not d.startswith("build") and d not in skip
                 and os.path.exists(os.path.join(root, d, "CMakeLists.txt")))
header_folder = {}
for f in folders:
    for name in os.listdir(os.path.join(root, f)):
        if name.endswith(".h"):
            if name in header_folder:
                sys.exit(f"{name} is in both {header_folder[name]}/ and {f}/")
            header_folder[name] = f

uses = {f: {} for f in folders}  # folder -> {folder: [file -> header]}
for f in folders:
    for name in sorted(os.listdir(os.path.join(root, f))):
        if not name.endswith((".h", ".cpp")):
            continue
        with open(os.path.join(root, f, name), encoding="utf-8") as text:
            for header in re.findall(r'#include "([^"]+)"', text.read()):
                other = header_folder.get(os.path.basename(header))
                if other and other != f:
                    uses[f].setdefault(other, []).append(f"{f}/{name} -> {header}")

order, state = [], {}


def visit(f, path):
    if state.get(f) == "done":
        return
    if state.get(f) == "open":
        circle = path[path.index(f):] + [f]
        lines = [f"circle: {' -> '.join(circle)}"]
        for a, b in zip(circle, circle[1:]):
            lines += ["  " + via for via in uses[a][b]]
        sys.exit("\n".join(lines))
    state[f] = "open"
    for other in sorted(uses[f]):
        visit(other, path + [f])
    state[f] = "done"
    order.append(f)


for f in folders:
    visit(f, [])
print("folders, each above those it uses:", " < ".join(order))
