#!/usr/bin/env python3
"""Faults that must end cleanly, for CORVEL.COM in DOSBox.

faults.py --bin-dir BUILD-DOS [--keep DIR]

BUILD-DOS holds CORVEL.COM, CORVFAIL.COM (the interpreter whose heap fails on
request: CORVFAIL=N in its environment fails the N-th allocation of the run,
"N+" that one and all after it; it ends by writing "[allocations N]" to
standard error), VECDUMP.COM, TPROG.COM and SCRDUMP.COM (built by the DOS
configuration of CMake; this script builds nothing).

Checked, as tests/faults/run.py checks them on POSIX:
- an allocation failure at every allocation in turn of a script with call,
  set and alias, once and for good: the interpreter ends as asked, and after
  a single failure the commands typed afterwards work as they always do;
- a device (NUL, CON, PRN) named as a script is refused at once;
- nesting is bounded by memory, not by DOS's 20 handles: with HELD of them
  taken before the interpreter starts, scripts nest past the levels that the
  handles alone would allow (20 less the five standard ones and those), with
  a program started at every level (swapped to XMS, to a swap file, and
  resident), and the level that does not fit is reported;
- the interrupt vectors are the same after every way the interpreter ends:
  /C, exit, the end of the keys, a failed allocation, nesting that runs out.

The last line printed is "N passed, N failed"; the exit status is 1 when any
check failed.
"""

from __future__ import annotations

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dosbox  # noqa: E402
from memory import Checks, Session, sessions_run  # noqa: E402

PROGRAMS = ["CORVEL.COM", "CORVFAIL.COM", "VECDUMP.COM", "TPROG.COM", "SCRDUMP.COM"]
MAX_ALLOCATIONS = 60  # jobs made for each mode; the run must make fewer
DEPTH = 70
# Handles taken (of NUL, by SCRDUMP) before the interpreter of a nesting run
# starts: the handles then allow 15 - HELD levels, fewer than the heap does.
HELD = 9

MEMORY_FILES = {
    "MAIN.BAT": "@echo off\nset A=1\nalias hi=echo hello %A%\ncall sub.bat one two\n"
                "set B=%A%2\nalias ho=hi there\nhi\nho\necho main done %B% %C%\n",
    "SUB.BAT": "@echo off\nset C=%1\nalias sx=echo sub\ncall sub2 %2\nsx\n",
    "SUB2.BAT": "echo deepest %1\nset D=%C%%1\n",
}
SCRIPT_KEYS = "main\r"
DEVICES = {"DEVNUL": "nul", "DEVNULB": "nul.bat", "DEVCON": "con", "DEVPRN": "prn"}
AFTER_KEYS = "set Z=after\recho %Z%-ok\ralias q=echo quick\rq\rset Z\rexit\r"


class FaultSession(Session):
    """A session whose jobs may start any program with keys from a file."""

    dirs = ("R", "J", "W", "SWAP")
    programs = PROGRAMS
    timeout = 400

    def __init__(self, name: str, xms: bool):
        super().__init__(name, xms)
        self.keys: dict[str, str] = {}
        self.script_files: dict[str, str] = {}
        self.job_lines: dict[str, list[str]] = {}

    def job_of(self, tag: str, prog: str, tail: str, env: list[str],
               keys: str | None = None) -> None:
        lines = [f"prog C:\\{prog}", f"tail {tail}", "cwd C:\\W", f"err C:\\R\\{tag}.ERR",
                 f"out C:\\R\\{tag}.OUT", f"dump C:\\R\\{tag}.SCR"]
        if keys is not None:
            self.keys[tag] = keys
            lines.append(f"in C:\\J\\{tag}.KEY")
        self.job_lines[tag] = lines + [f"env {e}" for e in env]
        self.commands.append(f"SCRDUMP C:\\J\\{tag}.JOB")

    def vectors(self, tag: str) -> None:
        self.commands.append(f"VECDUMP C:\\R\\{tag}.VEC")

    def prepare(self) -> list[str]:
        for name, body in self.script_files.items():
            with open(os.path.join(self.root, "W", name), "wb") as fh:
                fh.write(body.replace("\n", "\r\n").encode())
        for tag, lines in self.job_lines.items():
            with open(os.path.join(self.root, "J", f"{tag}.JOB"), "wb") as fh:
                fh.write(("\r\n".join(lines) + "\r\n").encode())
        for tag, keys in self.keys.items():
            with open(os.path.join(self.root, "J", f"{tag}.KEY"), "wb") as fh:
                fh.write(keys.encode("latin-1"))
        return self.commands


def nest_files(program: bool) -> dict[str, str]:
    # The goto reads the script from its top again, after the handle it had
    # may have gone to a deeper level.
    return {f"D{i}.BAT": f"@echo off\ncall d{i + 1}\ngoto after\necho skipped\n:after\n"
            + (f"tprog d{i}\n" if program else "") + f"echo back {i}\n"
            for i in range(1, DEPTH + 1)}


def memory_session() -> FaultSession:
    s = FaultSession("MEMORY", xms=True)
    s.script_files = dict(MEMORY_FILES)
    s.vectors("V0")
    s.job_of("BASE", "CORVFAIL.COM", "", ["CORVFAIL=0"], SCRIPT_KEYS + "exit\r")
    s.job_of("GOOD", "CORVFAIL.COM", "", ["CORVFAIL=0"], SCRIPT_KEYS + AFTER_KEYS)
    for n in range(1, MAX_ALLOCATIONS + 1):
        s.job_of(f"O{n}", "CORVFAIL.COM", "", [f"CORVFAIL={n}"], SCRIPT_KEYS + AFTER_KEYS)
        s.job_of(f"P{n}", "CORVFAIL.COM", "", [f"CORVFAIL={n}+"], SCRIPT_KEYS + AFTER_KEYS)
    s.vectors("V1")
    # The other ways to end: /C, exit at the prompt, the end of the keys.
    s.job_of("SLASHC", "CORVEL.COM", "/C echo slash c", [])
    s.vectors("V2")
    s.job_of("EXIT", "CORVEL.COM", "", [], "echo typed\rexit\r")
    s.vectors("V3")
    s.job_of("EOF", "CORVEL.COM", "", [], "echo typed\r")
    s.vectors("V4")
    # Devices are no scripts: refused, never read (NUL would give empty lines
    # for ever, CON would wait for keys).
    for tag, name in DEVICES.items():
        s.job_of(tag, "CORVEL.COM", f"/C call {name}", [], "echo from the keys\r")

    return s


def nest_session(name: str, xms: bool, swap_dir: bool) -> FaultSession:
    s = FaultSession(name, xms=xms)
    s.script_files = nest_files(program=True)
    env = ["PATH=C:\\"] + (["CORVSWAP=C:\\SWAP"] if swap_dir else [])
    s.vectors("V0")
    s.job_of("NEST", "CORVEL.COM", "/C d1", env)
    s.job_lines["NEST"].append(f"hold {HELD}")
    s.vectors("V1")
    s.job_of("AFTER", "CORVEL.COM", "", env, "d1\recho alive\rexit\r")
    s.vectors("V2")
    return s


def check_vectors(c: Checks, s: FaultSession, count: int) -> None:
    v0 = s.data("R/V0.VEC")
    for i in range(1, count):
        v = s.data(f"R/V{i}.VEC")
        diffs = [n for n in range(256) if len(v) == 1024 and v0[4 * n:4 * n + 4] != v[4 * n:4 * n + 4]]
        c.check(len(v0) == 1024 and v == v0, f"{s.name}: interrupt vectors unchanged (dump {i})",
                "missing dump" if len(v) != 1024 or len(v0) != 1024
                else "changed: " + " ".join(f"{n:02X}h" for n in diffs))


def check_memory(c: Checks, s: FaultSession) -> None:
    err = s.text("R/BASE.ERR")
    m = re.search(r"\[allocations (\d+)\]", err)
    count = int(m.group(1)) if m else 0
    c.check(10 < count < MAX_ALLOCATIONS, f"the script makes allocations ({count})", repr(err))
    good = s.text("R/GOOD.OUT")
    c.check("main done 12 one" in good and "\nquick\n" in good,
            "without a failure the script and the commands after it run", repr(good))
    after_good = good.split(">set Z=after\n", 1)[-1]
    bad_once, bad_for_good = [], []
    for n in range(1, count + 1):
        out, code = s.text(f"R/O{n}.OUT"), s.exit_code(f"O{n}")
        if code not in (0, 1) or not out.endswith(">set Z=after\n" + after_good):
            bad_once.append(f"{n}: exit {code} {out[-300:]!r}")
        out, code = s.text(f"R/P{n}.OUT"), s.exit_code(f"P{n}")
        if code not in (0, 1) or "\nquick\n" in out or not out.rstrip().endswith(">exit"):
            bad_for_good.append(f"{n}: exit {code} {out[-300:]!r}")
    c.check(count > 0 and not bad_once,
            "each allocation failing once: ends as asked, usable afterwards",
            "; ".join(bad_once[:3]))
    c.check(count > 0 and not bad_for_good,
            "each allocation failing for good: still reads and runs commands, ends as asked",
            "; ".join(bad_for_good[:3]))
    ends = {"SLASHC": "slash c\n", "EXIT": "typed\n", "EOF": "typed\n"}
    for tag, want in ends.items():
        c.check(want in s.text(f"R/{tag}.OUT") and s.exit_code(tag) == 0,
                f"ends by {tag.lower()}", repr(s.text(f"R/{tag}.OUT")[-200:]))
    for tag, name in DEVICES.items():
        out = s.text(f"R/{tag}.OUT")
        c.check(out.startswith(f"Could not open batch file ({name})\n") and s.exit_code(tag) == 1,
                f"call {name}: a device is no script", repr(out[:200]))
    check_vectors(c, s, 5)


def check_nesting(c: Checks, s: FaultSession) -> None:
    out = s.text("R/NEST.OUT")
    backs = [int(line[5:]) for line in out.split("\n") if line.startswith("back ")]
    depth = len(backs)
    ran = [n for n in range(1, depth + 1) if f"[d{n}]" in out.lower()]
    c.check(depth > 15 - HELD and backs == list(range(depth, 0, -1)) and "skipped" not in out,
            f"{s.name}: scripts nest past the handles, to {depth} levels", out[-400:])
    c.check(len(ran) == depth, f"{s.name}: a program starts at every level ({len(ran)})",
            out[-400:])
    c.check("Could not open batch file (" in out and s.exit_code("NEST") == 0,
            f"{s.name}: the level that does not fit is reported", out[-400:])
    after = s.text("R/AFTER.OUT")
    c.check("\nalive\n" in after and s.exit_code("AFTER") == 0,
            f"{s.name}: the prompt works after it", after[-300:])
    print(f"  {s.name}: {depth} levels")
    check_vectors(c, s, 3)
    if os.path.isdir(os.path.join(s.root, "SWAP")):
        left = os.listdir(os.path.join(s.root, "SWAP"))
        c.check(not left, f"{s.name}: the swap directory is empty afterwards", " ".join(left))


def main() -> int:
    opts = dosbox.arguments(__doc__).parse_args()
    bin_dir = os.path.realpath(opts.bin_dir)
    if dosbox.cannot_run([os.path.join(bin_dir, p) for p in PROGRAMS]):
        return 1
    sessions = [memory_session(), nest_session("XMS", True, False),
                nest_session("DISK", False, True), nest_session("RESIDENT", False, False)]
    c = Checks()
    with sessions_run(sessions, bin_dir, opts.keep, "corvel-faults-") as done:
        check_memory(c, done["MEMORY"])
        for name in ("XMS", "DISK", "RESIDENT"):
            check_nesting(c, done[name])
    print(f"{c.passed} passed, {c.failed} failed")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
