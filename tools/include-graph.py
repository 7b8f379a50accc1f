#!/usr/bin/env python3
"""Prints the folder-level include graph of the sources and fails on a cycle.

Every quoted include names its folder ("decoder/idct.h"); an edge A -> B
means a file in A includes a header in B. The folders of tests, benchmarks
and the fuzzer sit above everything and are left out. Exit status 1 when
the graph has a cycle (each one is printed with a file that makes each of
its edges), 0 otherwise.
"""
import os
import re
import subprocess
import sys

LEFT_OUT = {"tests", "bench", "fuzz", "tools", "docs", "web", ".ci"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def source_files(top):
    listed = subprocess.run(["git", "-C", top, "ls-files", "*.cpp", "*.h", "*.c"],
                            capture_output=True, text=True, check=False).stdout.split()
    if not listed:  # not a git work tree: walk it
        for folder, _, names in os.walk(top):
            for name in names:
                if name.endswith((".cpp", ".h", ".c")):
                    listed.append(os.path.relpath(os.path.join(folder, name), top))
    return [f for f in listed if "/" in f and f.split("/")[0] not in LEFT_OUT]


def include_graph(top):
    files = source_files(top)
    folders = {f.split("/")[0] for f in files}
    edges = {}
    for f in files:
        here = f.split("/")[0]
        with open(os.path.join(top, f), encoding="utf-8", errors="replace") as text:
            for line in text:
                m = INCLUDE.match(line)
                if m and m.group(1) in folders and m.group(1) != here:
                    edges.setdefault(here, {}).setdefault(m.group(1), f)
    return folders, edges


def find_cycles(folders, edges):
    """Strongly connected components of more than one folder (Tarjan)."""
    index, low, stack, on_stack, cycles = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                cycles.append(sorted(component))

    for v in sorted(folders):
        if v not in index:
            visit(v)
    return cycles


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    folders, edges = include_graph(top)
    for a in sorted(folders):
        below = sorted(edges.get(a, {}))
        print("%-10s -> %s" % (a, ", ".join(below) if below else "(nothing)"))
    cycles = find_cycles(folders, edges)
    for component in cycles:
        print("cycle among: " + ", ".join(component), file=sys.stderr)
        for a in component:
            for b in component:
                if b in edges.get(a, {}):
                    print("  %s -> %s (%s)" % (a, b, edges[a][b]), file=sys.stderr)
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main())
