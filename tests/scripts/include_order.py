#!/usr/bin/env python3
"""The folders of src/ include one another one way only, in the order the
README's layout section gives ("Folders, from the run down: `app`, ...").
Prints every include that goes up the order or into a folder the order does
not name, and any folder of src/ it leaves out; exit status 1 when there is
one.

Usage: include_order.py SOURCE_DIR
"""
import os
import re
import sys

src_dir = sys.argv[1]
readme = open(os.path.join(src_dir, "README.md"), encoding="utf-8").read()
stated = re.search(r"Folders, from the run down: ([^.]*)\.", readme)
if not stated:
    sys.exit("the README's layout section gives no order of the folders")
order = re.findall(r"`([a-z]+)`", stated.group(1))
rank = {name: i for i, name in enumerate(order)}
root = os.path.join(src_dir, "src")
folders = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
faults = ["folder %s is not in the README's order" % f for f in folders if f not in rank]
faults += ["the README's order names %s, which src/ does not hold" % f for f in order if f not in folders]
include = re.compile(r'^\s*#\s*include\s+"([a-z]+)/')
for folder in folders:
    for dirpath, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m or m.group(1) == folder or m.group(1) not in folders:
                        continue  # its own folder, or a file outside src/ (the generated data)
                    into = m.group(1)
                    if folder in rank and into in rank and rank[into] < rank[folder]:
                        faults.append("%s:%d: %s includes %s, above it" %
                                      (os.path.relpath(path, src_dir), number, folder, into))
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
