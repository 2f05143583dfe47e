#!/usr/bin/env python3
"""Runs end-to-end case files (tests/e2e/FORMAT.md) against the POSIX build.

run.py --corvel PATH --bin-dir DIR FILE...

Each case runs the interpreter once in a fresh temporary directory with
exactly the environment it gives, its keys on standard input, and compares
standard output (or the screen drawn by DIR/vtscreen), standard error and the
exit status exactly. The last line printed is "N passed, N failed".
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import casefile  # noqa: E402
from casefile import Case, CaseError, diff, from_bytes, substitute, to_bytes  # noqa: E402

PLATFORM = "posix"
TIMEOUT = 10


def build_tree(case: Case, root: str, values: dict[str, str], tprog: str) -> None:
    where = case.source
    for d in case.dirs:
        os.makedirs(os.path.join(root, substitute(d, values, where)), exist_ok=True)
    for f in case.files:
        path = os.path.join(root, substitute(f.path, values, where))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as fh:
            fh.write(to_bytes(substitute(f.content, values, where)))
    for p in case.progs:
        path = os.path.join(root, substitute(p.path, values, where))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(tprog, path)
        os.chmod(path, 0o755 if p.executable else 0o644)


def run_case(case: Case, corvel: str, bin_dir: str) -> list[str]:
    """Runs one case; returns the failure reports (empty when it passed)."""
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="corvel-e2e-"))
    try:
        values = {"tmp": tmp, "cwd": tmp, "corvel": corvel, "sep": ":"}
        where = case.source
        if case.cwd:
            values["cwd"] = os.path.join(tmp, substitute(case.cwd, values, where))
        build_tree(case, tmp, values, os.path.join(bin_dir, "tprog"))
        os.makedirs(values["cwd"], exist_ok=True)
        args = [substitute(a, values, where) for a in case.args]
        env = {n: substitute(v, values, where) for n, v in case.env}
        keys = to_bytes(substitute(case.keys, values, where))
        try:
            proc = subprocess.run(
                [corvel] + args, cwd=values["cwd"], env=env, input=keys,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return [f"timed out after {TIMEOUT} s\n"]
        failures = []
        out, err = from_bytes(proc.stdout), from_bytes(proc.stderr)
        if case.stdout is not None:
            expected = substitute(case.stdout, values, where)
            if out != expected:
                failures.append(diff("stdout", expected, out))
        if case.screen is not None or case.cursor is not None:
            failures += check_screen(case, values, proc.stdout, bin_dir)
        expected_err = substitute(case.stderr, values, where)
        if err != expected_err:
            failures.append(diff("stderr", expected_err, err))
        if proc.returncode != case.status:
            failures.append(f"status: expected {case.status}, got {proc.returncode}\n")
        return failures
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def check_screen(case: Case, values: dict[str, str], output: bytes, bin_dir: str) -> list[str]:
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
    failures = []
    if case.screen is not None:
        expected = casefile.trim_screen([substitute(r, values, case.source) for r in case.screen])
        actual = casefile.trim_screen(rows)
        if expected != actual:
            failures.append(diff("screen", "".join(r + "\n" for r in expected),
                                 "".join(r + "\n" for r in actual)))
    if case.cursor is not None and cursor != case.cursor:
        failures.append(f"cursor: expected {case.cursor}, got {cursor}\n")
    return failures


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corvel", required=True, help="the interpreter to test")
    ap.add_argument("--bin-dir", required=True, help="where tprog and vtscreen are built")
    ap.add_argument("-k", dest="select", help="run only cases whose name contains this text")
    ap.add_argument("files", nargs="+")
    opts = ap.parse_args()
    corvel = os.path.realpath(opts.corvel)
    bin_dir = os.path.realpath(opts.bin_dir)

    passed = failed = 0
    for path in opts.files:
        try:
            cases = casefile.parse_file(path)
        except (CaseError, OSError) as exc:
            print(f"ERROR {exc}")
            failed += 1
            continue
        for case in cases:
            if not case.runs_on(PLATFORM) or (opts.select and opts.select not in case.name):
                continue
            try:
                failures = run_case(case, corvel, bin_dir)
            except CaseError as exc:
                failures = [f"{exc}\n"]
            if failures:
                failed += 1
                print(f"FAIL {case.name} ({case.source})")
                for report in failures:
                    sys.stdout.write("".join("    " + l for l in report.splitlines(True)))
            else:
                passed += 1
                print(f"ok   {case.name}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
