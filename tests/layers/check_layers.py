#!/usr/bin/env python3
"""Checks that every project include is written from the top of the tree and
that no include runs from a lower layer to a higher one.

Layers, lowest first; a folder may include its own layer and those below.
Folders on one line are side by side and do not include each other.
"""
import os
import re
import sys

LAYERS = [
    ["platform/db", "platform/pix", "platform/soap"],
    ["platform/app"],
    ["platform/widgets", "platform/report"],
    ["suitedb"],
    ["session"],
    ["forms"],
    ["soap", "payment", "taxparams"],
    ["host"],
    ["launcher"],
    ["tool"],
    ["tests"],
    ["bench"],
]
RANK = {folder: rank for rank, line in enumerate(LAYERS) for folder in line}

root = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
problems = []
for folder in RANK:
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for target in include.findall(text):
                if not os.path.isfile(os.path.join(root, target)):
                    problems.append(f"{rel}: \"{target}\" is not a path from the top of the tree")
                    continue
                parts = target.split("/")
                top = "/".join(parts[:2]) if parts[0] == "platform" else parts[0]
                if top not in RANK or top == folder:
                    continue
                if RANK[top] > RANK[folder] or (RANK[top] == RANK[folder]):
                    problems.append(f"{rel}: includes \"{target}\" ({top} is not below {folder})")
for p in problems:
    print(p)
print(f"{len(problems)} include problem(s)")
sys.exit(1 if problems else 0)
