#!/usr/bin/env python3
"""Checks that no include in src/ runs up a layer.

The layers, top to bottom, as docs/architecture.md draws them: a folder may include its own
headers and those of the folders below it, never one above. Beside the order, the rules the
layering rests on: Qt only in the shells, the editor, the preview's widget and the platform's Qt
implementations; the prompt (platform/UserPrompt.h) only in the shells and the editor.

Usage: check-layers.py [SOURCE_ROOT]   exits 1 and names each include that breaks a rule.
"""
import os
import re
import sys

LAYERS = ["app", "core", "ui", "net", "http", "control", "live", "store", "playback", "render",
          "device", "preview", "model", "platform"]

# Files below the shells that may use Qt: the Qt implementations of the platform interfaces and
# the preview's window.
QT_ALLOWED = {"app", "ui"}
QT_ALLOWED_FILES = {"src/platform/QtUserPrompt.cpp", "src/platform/QtUserPrompt.h",
                    "src/platform/WebAddress.cpp", "src/platform/AutostartXdg.cpp",
                    "src/platform/AutostartWindows.cpp", "src/preview/PreviewWindow.cpp",
                    "src/preview/PreviewWindow.h"}
PROMPT_ALLOWED = {"app", "ui", "platform"}

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]')


def check(root):
    faults = []
    src = os.path.join(root, "src")
    for folder, _, files in os.walk(src):
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        layer = rel.split("/")[1] if rel.count("/") >= 1 else None
        if layer not in LAYERS:
            continue
        rank = LAYERS.index(layer)
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".c", ".in")):
                continue
            path = rel + "/" + name
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    kind, target = match.groups()
                    where = f"{path}:{number}: includes {target}"
                    if kind == '"':
                        used = target.split("/")[0]
                        if used in LAYERS and LAYERS.index(used) < rank:
                            faults.append(f"{where}, which is in {used}, a layer above {layer}")
                        if target == "platform/UserPrompt.h" and layer not in PROMPT_ALLOWED:
                            faults.append(f"{where}: only the shells and the editor show prompts")
                    elif re.match(r"Q[A-Za-z]*(/|$)", target) and layer not in QT_ALLOWED \
                            and path not in QT_ALLOWED_FILES:
                        faults.append(f"{where}: no Qt below the editor")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layering", file=sys.stderr)
        return 1
    print("every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
