#!/usr/bin/env python3
"""Runs end-to-end case files (tests/e2e/FORMAT.md) against the POSIX build.

run.py --corvel PATH --bin-dir DIR [-k TEXT] FILE...

Each case runs the interpreter once in a fresh directory /tmp/cXXXX (ten
characters, as long as the DOS runner's c:/t/cNNNN, so that the prompt has
the same width on both) with exactly the environment it gives, its keys on
standard input, and compares standard output (or the screen drawn by
DIR/vtscreen), standard error and the exit status exactly. A case with
"heap: small" runs DIR/corvel_small, the interpreter with a heap of 7 KiB,
instead, and one with "build: faults" DIR/corvel-faults, the fault build. The
last line printed is "N passed, N failed".
"""

from __future__ import annotations

import argparse
import os
import random
import shutil
import string
import subprocess
import sys
from typing import Iterator

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import casefile  # noqa: E402
from casefile import Case, CaseError, Outcome, from_bytes, substitute, to_bytes  # noqa: E402

PLATFORM = "posix"
TIMEOUT = 10
BASE = "/tmp"


def make_case_dir() -> str:
    """A new empty directory whose absolute name has CASE_DIR_CHARS
    characters, made as mkdtemp makes one (a random name, never an existing
    directory)."""
    if os.path.realpath(BASE) != BASE:
        raise CaseError(f"{BASE} is a link; the case directory needs a name of fixed length")
    length = casefile.CASE_DIR_CHARS - len(BASE) - len("/c")
    letters = string.ascii_lowercase + string.digits
    for _ in range(1000):
        path = f"{BASE}/c" + "".join(random.choices(letters, k=length))
        try:
            os.mkdir(path, 0o700)
            return path
        except FileExistsError:
            continue
    raise CaseError(f"no free directory name of {casefile.CASE_DIR_CHARS} characters in {BASE}")


def run_case(case: Case, corvel: str, bin_dir: str) -> list[str]:
    """Runs one case; returns the failure reports (empty when it passed)."""
    if case.small_heap:
        corvel = os.path.join(bin_dir, "corvel_small")
    if case.faults:
        corvel = os.path.join(bin_dir, "corvel-faults")
    tmp = make_case_dir()
    try:
        values = {"tmp": tmp, "cwd": tmp, "corvel": corvel, "sep": ":"}
        where = case.source

        def expand(text: str) -> str:
            return substitute(text, values, where)

        if case.cwd:
            values["cwd"] = os.path.join(tmp, expand(case.cwd))
        casefile.build_tree(case, tmp, values, lambda helper: os.path.join(bin_dir, helper))
        try:
            proc = subprocess.run(
                [corvel] + [expand(a) for a in case.args], cwd=values["cwd"],
                env={n: expand(v) for n, v in case.env}, input=to_bytes(expand(case.keys)),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return [f"timed out after {TIMEOUT} s\n"]
        failures = []
        if case.stdout is not None:
            failures += casefile.check_text("stdout", expand(case.stdout), from_bytes(proc.stdout))
        if case.screen is not None or case.cursor is not None:
            failures += check_screen(case, expand, proc.stdout, bin_dir)
        failures += casefile.check_text("stderr", expand(case.stderr), from_bytes(proc.stderr))
        failures += casefile.check_after(case, tmp, expand, False)
        return failures + casefile.check_status(case.status, proc.returncode)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def check_screen(case: Case, expand, output: bytes, bin_dir: str) -> list[str]:
    """The output drawn by vtscreen on an 80 by 25 terminal, compared."""
    vtscreen = os.path.join(bin_dir, "vtscreen")
    if not os.access(vtscreen, os.X_OK):
        return [f"screen: {vtscreen} is not built\n"]
    proc = subprocess.run([vtscreen], input=output, stdout=subprocess.PIPE, timeout=TIMEOUT)
    rows = from_bytes(proc.stdout).split("\n")
    cursor = None
    for i, row in enumerate(rows):
        if row.startswith("#cursor "):
            parts = row.split()
            cursor = (int(parts[1]), int(parts[2]))
            rows = rows[:i]
            break
    return casefile.check_screen(case, expand, rows, cursor)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corvel", required=True, help="the interpreter to test")
    ap.add_argument("--bin-dir", required=True, help="where tprog and vtscreen are built")
    ap.add_argument("-k", dest="select", help="run only cases whose name contains this text")
    ap.add_argument("files", nargs="+")
    opts = ap.parse_args()
    corvel = os.path.realpath(opts.corvel)
    bin_dir = os.path.realpath(opts.bin_dir)

    def run(cases: list[Case]) -> Iterator[Outcome]:
        for case in cases:
            try:
                yield Outcome(case, run_case(case, corvel, bin_dir))
            except CaseError as exc:
                yield Outcome(case, [f"{exc}\n"])

    return casefile.run_suite(opts.files, PLATFORM, opts.select, run)


if __name__ == "__main__":
    sys.exit(main())
