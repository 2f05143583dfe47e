#!/usr/bin/env python3
"""Throughput of the interpreter on a few script shapes.

Usage: bench/run.py [--corvel build/corvel] [--repeat 5]

Each workload runs `corvel /C script.bat` in a temporary directory with an empty
environment; the best of the repeats is reported, with lines per second. With
--callgrind, instruction counts from valgrind are reported instead of times
(repeatable whatever else the machine is doing).
"""
import argparse
import os
import subprocess
import tempfile
import time


def workloads():
    # name -> (script text, lines executed)
    n = 20000
    plain = "@echo off\n" + "rem a line of no consequence %1 %path%\n" * n
    yield "rem lines", plain, n + 1
    echo = "@echo off\n" + "echo some text to write\n" * n
    yield "echo lines", echo, n + 1
    # goto searches from the top of the file: the cost grows with its position.
    m = 200
    filler = "rem filler\n" * 200
    jumps = "".join(f"goto l{i}\n:l{i}\n" for i in range(m))
    loop = "@echo off\n" + filler + jumps
    yield "goto in a 600-line script", loop, 1 + 200 + 2 * m
    nested = "@echo off\n" + "call sub\n" * 500
    yield "call of a nested script", nested, 1 + 500 * 3


def run(corvel, script, repeat, callgrind):
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "script.bat"), "w") as f:
            f.write(script)
        with open(os.path.join(tmp, "sub.bat"), "w") as f:
            f.write("@echo off\nrem inside\n")
        cmd = [corvel, "/C", "script"]
        if callgrind:
            out = os.path.join(tmp, "cg.out")
            r = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + cmd,
                               cwd=tmp, env={}, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True, check=True)
            for line in r.stderr.splitlines():
                if "Collected" in line:
                    return int(line.split()[-1])
            raise RuntimeError("no instruction count from callgrind")
        best = None
        for _ in range(repeat):
            t0 = time.perf_counter()
            subprocess.run(cmd, cwd=tmp, env={}, stdout=subprocess.DEVNULL, check=True)
            dt = time.perf_counter() - t0
            best = dt if best is None else min(best, dt)
        return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corvel", default="build/corvel")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--callgrind", action="store_true")
    a = ap.parse_args()
    corvel = os.path.abspath(a.corvel)
    for name, script, lines in workloads():
        result = run(corvel, script, a.repeat, a.callgrind)
        if a.callgrind:
            print(f"{name:32} {result:>14,} instructions  {result / lines:10,.0f} per line")
        else:
            print(f"{name:32} {result * 1000:9.1f} ms  {lines / result:12,.0f} lines/s")


if __name__ == "__main__":
    main()
