#!/usr/bin/env python3
"""Writes the page's script as the page serves it: without its comment lines,
blank lines and indentation, about a third of its bytes, which every
visitor downloads before the first picture (web/kirimon.js, the source,
keeps them). A line is dropped only when it is wholly a // comment; the
script holds no string or template that spans lines, which is checked.

    lean_script.py SOURCE OUTPUT
"""
import sys


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        lines = f.read().split("\n")
    kept = []
    for number, line in enumerate(lines, 1):
        if line.count("`") % 2:
            sys.exit(f"lean_script.py: {source}:{number}: a template that spans lines")
        if line.rstrip().endswith("\\"):
            sys.exit(f"lean_script.py: {source}:{number}: a string that spans lines")
        text = line.strip()
        if not text or text.startswith("//"):
            continue
        kept.append(text)
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(kept) + "\n")


if __name__ == "__main__":
    main()
