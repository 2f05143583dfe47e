#!/usr/bin/env python3
"""Measures in DOSBox what conventional memory CORVEL.COM leaves a program.

memory.py --bin-dir BUILD-DOS [--keep DIR] [--no-timing]

BUILD-DOS holds CORVEL.COM and the test programs MEMFREE.COM, VECDUMP.COM,
TSR.COM, SWAPHIT.COM, TPROG.COM and SCRDUMP.COM (built by the DOS configuration
of CMake; this script builds nothing).

MEMFREE reports the largest free block of conventional memory, which is what
the next program started would get. It runs from DOSBox's own shell and from
CORVEL, plain, as both stages of a pipe and under a nested CORVEL /C, with the interpreter swapped out to
XMS and to a swap file, and without either (DOSBox's conf xms=false and no
CORVSWAP: the interpreter stays resident). The differences to the shell's
figure are printed and checked against the goals: within 4 KiB for one
CORVEL, within 8 KiB for a nested one.

Also checked: the interrupt vector table (all 256 vectors) is the same before
and after CORVEL sessions, the failing ones included; nothing of conventional
or extended memory is lost; with 4 KiB of environment a program still gets all
but its two copies and a few KiB, and 6 KiB, too large for the interpreter's
memory to swap with, is said once; a program that stays resident (TSR) started from
CORVEL leaves it working; with all XMS taken, the interpreter swaps to disk,
or stays resident; a swap directory that does not exist is reported and the
program still runs; a swap file deleted or changed while the program runs ends
the interpreter with its message and status 255; the swap directory is empty
afterwards.

Unless --no-timing is given, it also times 300 starts of MEMFREE (which does
nothing without arguments) from a script at fixed cycles (20000 a millisecond)
with the BIOS tick counter, swapped to XMS, to disk and resident, and prints the
cost of a start and return. The times are printed, not checked.

The last line printed is "N passed, N failed"; the exit status is 1 when any
check failed.
"""

from __future__ import annotations

import concurrent.futures
import contextlib
import os
import re
import shutil
import sys
import tempfile
from typing import Iterator

import dosbox

PLAIN_GOAL = 4096
NESTED_GOAL = 8192
TIMING_STARTS = 300
TICK_MS = 1000 / 18.2065

PROGRAMS = ["CORVEL.COM", "MEMFREE.COM", "VECDUMP.COM", "TSR.COM", "SWAPHIT.COM", "TPROG.COM",
            "SCRDUMP.COM", "PUSHKEY.COM", "FILLMEM.COM"]

LOG = "C:\\MEM.LOG"

# A script that starts programs in the ways a session does: plain, under a
# nested interpreter, with an exit status, and a command that is not found.
WORK_BAT = """@echo off
tprog one
corvel /c tprog two
nosuch
tprog three exit=3
"""

# A program that stays resident above the interpreter's resident part: the
# interpreter must come back elsewhere and keep working, also when that
# happens again to the block it moved to.
TSR_BAT = f"""@echo off
tsr
memfree {LOG} tsr
tsr
memfree {LOG} tsr-again
tprog still here
"""


# Both stages of a pipe are programs that report what they get: each must get
# what a program started alone gets (the file between them is C:\'s).
PIPE_BAT = f"""@echo off
memfree {LOG} pipe-first | memfree {LOG} pipe-last
"""

# A runaway script stopped by Ctrl-C (2E03) or Ctrl-Break (0000), which
# PUSHKEY puts into the BIOS keyboard buffer as if typed; the %1 selects.
BREAK_BAT = """@echo off
pushkey %1
:a
goto a
"""


# A large environment: 4 KiB of variables still swap (the program gets all but
# the environment's two copies, its own and the one the interpreter keeps to
# start it, and the usual few KiB); 6 KiB leave no room for the copy beside
# the interpreter's own table in this image: that is said once, and the
# programs run beside the interpreter.
BIG_ENV = [f"V{i:03}=" + "x" * 116 for i in range(36)]
HUGE_ENV = [f"V{i:03}=" + "x" * 116 for i in range(52)]
BIG_ENV_BLOCK = sum(len(e) + 1 for e in BIG_ENV) + 1
TWICE_BAT = "@echo off\nmemfree\nmemfree\n"

# A program that writes over all the memory it can get: the interpreter comes
# back whole from its swap file.
FILL_BAT = """@echo off
set KEPT=still here
fillmem
echo %KEPT%
tprog done
"""


def memfree(label: str) -> str:
    return f"MEMFREE {LOG} {label}"


def scrdump_job(root: str, tag: str, tail: str, env: list[str]) -> str:
    """A SCRDUMP job for CORVEL (or the program a tail "=PROG ..." names) with
    its standard error and exit status kept."""
    prog = "C:\\CORVEL.COM"
    if tail.startswith("="):
        prog, tail = tail[1:].split(" ", 1)
    lines = [f"prog {prog}", f"tail {tail}", "cwd C:\\", f"err C:\\R\\{tag}.ERR",
             f"out C:\\R\\{tag}.OUT", f"dump C:\\R\\{tag}.SCR"] + [f"env {e}" for e in env]
    with open(os.path.join(root, "J", f"{tag}.JOB"), "wb") as fh:
        fh.write(("\r\n".join(lines) + "\r\n").encode())
    return f"SCRDUMP C:\\J\\{tag}.JOB"


class Session:
    dirs = ("R", "J", "SWAP")  # made in the session's directory
    programs = PROGRAMS  # copied there
    timeout = 120  # seconds, for all of the session

    def __init__(self, name: str, xms: bool, cycles: int = 1000000):
        self.name, self.xms, self.cycles = name, xms, cycles
        self.commands: list[str] = []
        self.files: dict[str, str] = {}
        self.jobs: list[tuple[str, str, list[str]]] = []
        self.root = ""

    def job(self, tag: str, tail: str, env: list[str]) -> None:
        self.jobs.append((tag, tail, env))
        self.commands.append(f"@JOB {tag}")

    def run(self, work: str, bin_dir: str) -> "Session":
        self.root = os.path.join(work, self.name)
        for d in self.dirs:
            os.makedirs(os.path.join(self.root, d))
        for p in self.programs:
            shutil.copyfile(os.path.join(bin_dir, p), os.path.join(self.root, p))
        commands = self.prepare()
        dosbox.run(self.root, ["@echo off", f'mount c "{self.root}"', "c:"] + commands + ["exit"],
                   self.xms, self.timeout, self.cycles)
        return self

    def prepare(self) -> list[str]:
        """Writes the session's files; its commands, the jobs' in place."""
        for name, text in self.files.items():
            with open(os.path.join(self.root, name), "wb") as fh:
                fh.write(text.replace("\n", "\r\n").encode())
        jobs = {tag: scrdump_job(self.root, tag, tail, env) for tag, tail, env in self.jobs}
        return [jobs.get(c[5:], c) if c.startswith("@JOB ") else c for c in self.commands]

    def path(self, name: str) -> str:
        """DOSBox writes new files in upper case."""
        for n in (name, name.upper()):
            p = os.path.join(self.root, n)
            if os.path.exists(p):
                return p
        return os.path.join(self.root, name)

    def text(self, name: str) -> str:
        try:
            with open(self.path(name), "rb") as fh:
                return fh.read().decode("latin-1").replace("\r\n", "\n")
        except OSError:
            return ""

    def data(self, name: str) -> bytes:
        try:
            with open(self.path(name), "rb") as fh:
                return fh.read()
        except OSError:
            return b""

    def exit_code(self, tag: str) -> int | None:
        """The exit status in the SCRDUMP job's dump (None: it never ended)."""
        m = re.search(r"^#exit (-?\d+)", self.text(f"R/{tag}.SCR"), re.M)
        return int(m.group(1)) if m else None

    def log(self) -> dict[str, dict[str, int]]:
        got = {}
        for line in self.text("MEM.LOG").split("\n"):
            m = re.match(r"(\S+) conv=(-?\d+) xms=(-?\d+) ticks=(-?\d+)$", line)
            if m:
                got[m.group(1)] = {"conv": int(m.group(2)), "xms": int(m.group(3)),
                                   "ticks": int(m.group(4))}
        return got


@contextlib.contextmanager
def sessions_run(sessions: list[Session], bin_dir: str, keep: str | None,
                 prefix: str) -> Iterator[dict[str, Session]]:
    """Runs the sessions in parallel, each in a directory of its own under a
    new one (kept under keep, if given, else removed afterwards); gives them
    by name, to be checked while their directories are there."""
    if keep:
        os.makedirs(keep, exist_ok=True)
    work = tempfile.mkdtemp(prefix=prefix, dir=keep)
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(sessions)) as pool:
            done = {s.name: s for s in pool.map(lambda s: s.run(work, bin_dir), sessions)}
        yield done
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


class Checks:
    def __init__(self) -> None:
        self.passed = self.failed = 0

    def check(self, ok: bool, what: str, detail: str = "") -> None:
        if ok:
            self.passed += 1
            print(f"ok   {what}")
        else:
            self.failed += 1
            print(f"FAIL {what}" + (f": {detail}" if detail else ""))


def xms_session() -> Session:
    s = Session("XMS", xms=True)
    s.files = {"WORK.BAT": WORK_BAT, "TSRTEST.BAT": TSR_BAT, "BREAK.BAT": BREAK_BAT,
               "TWICE.BAT": TWICE_BAT, "PIPE.BAT": PIPE_BAT}
    s.commands = [
        memfree("shell"),
        f"CORVEL /C {memfree('plain')}",
        "CORVEL /C PIPE",
        f"CORVEL /C CORVEL /C {memfree('nested')}",
        "@JOB SHELLENV",
        "@JOB BIGENV",
        "@JOB HUGEENV",
        "VECDUMP C:\\V0.BIN",
        "CORVEL /C WORK > WORK.OUT",
        "@JOB CTRLC",
        "@JOB BREAK",
        "VECDUMP C:\\V1.BIN",
        memfree("shell-after"),
        # Last: what stays resident stays for the rest of the session.
        "CORVEL /C TSRTEST > TSR.OUT",
        "IF ERRORLEVEL 1 ECHO status not 0>> TSR.OUT",
        memfree("shell-tsr"),
        "TSR XMS",
        memfree("shell-xms-taken"),
        f"CORVEL /C {memfree('xms-taken')}",
        "SET CORVSWAP=C:\\SWAP",  # a larger environment for every program from here on
        memfree("shell-xms-taken-swap"),
        f"CORVEL /C {memfree('xms-taken-disk')}",
    ]
    s.jobs += [("CTRLC", "/C BREAK 2e03", []), ("BREAK", "/C BREAK 0000", [])]
    s.jobs += [("BIGENV", f"/C {memfree('big-env')}", BIG_ENV),
               ("SHELLENV", f"=C:\\MEMFREE.COM {LOG} shell-big-env", BIG_ENV),
               ("HUGEENV", "/C TWICE", HUGE_ENV)]
    return s


def disk_session() -> Session:
    s = Session("DISK", xms=False)
    s.files = {"BREAK.BAT": BREAK_BAT, "FILL.BAT": FILL_BAT}
    s.commands = [
        memfree("shell"),
        f"CORVEL /C {memfree('resident')}",
        "SET CORVSWAP=C:\\SWAP",
        memfree("shell-swap"),
        f"CORVEL /C {memfree('disk')}",
        f"CORVEL /C CORVEL /C {memfree('disk-nested')}",
        "VECDUMP C:\\V0.BIN",
    ]
    s.job("NOSUCH", f"/C {memfree('nosuch')}", ["CORVSWAP=C:\\NOSUCH"])
    s.job("DEL", "/C SWAPHIT DEL C:\\SWAP", ["CORVSWAP=C:\\SWAP"])
    s.job("FLIP", "/C SWAPHIT FLIP C:\\SWAP", ["CORVSWAP=C:\\SWAP"])
    s.job("FILL", "/C FILL", ["CORVSWAP=C:\\SWAP"])
    s.job("CTRLC", "/C BREAK 2e03", ["CORVSWAP=C:\\SWAP"])
    s.job("BREAK", "/C BREAK 0000", ["CORVSWAP=C:\\SWAP"])
    s.commands += ["VECDUMP C:\\V1.BIN", memfree("shell-after")]
    return s


def timing_session(name: str, xms: bool, swap_dir: bool) -> Session:
    s = Session(name, xms=xms, cycles=20000)
    s.files = {"LOOP.BAT": "@echo off\n" + "memfree\n" * TIMING_STARTS}
    s.commands = (["SET CORVSWAP=C:\\SWAP"] if swap_dir else []) + [
        memfree("t0"), "CORVEL /C LOOP", memfree("t1")]
    return s


def main() -> int:
    ap = dosbox.arguments(__doc__)
    ap.add_argument("--no-timing", action="store_true", help="leave out the timing sessions")
    opts = ap.parse_args()
    bin_dir = os.path.realpath(opts.bin_dir)
    if dosbox.cannot_run([os.path.join(bin_dir, p) for p in PROGRAMS]):
        return 1

    sessions = [xms_session(), disk_session()]
    if not opts.no_timing:
        sessions += [timing_session("TXMS", True, False), timing_session("TDISK", False, True),
                     timing_session("TRES", False, False)]
    c = Checks()
    with sessions_run(sessions, bin_dir, opts.keep, "corvel-mem-") as done:
        report(done, c, not opts.no_timing)
    print(f"{c.passed} passed, {c.failed} failed")
    return 1 if c.failed else 0


def report(done: dict[str, Session], c: Checks, timing: bool) -> None:
    xms, disk = done["XMS"], done["DISK"]
    xl, dl = xms.log(), disk.log()

    def conv(log: dict, label: str) -> int | None:
        return log.get(label, {}).get("conv")

    print("Largest free block a program gets (bytes), and what CORVEL keeps:")
    rows = [
        ("from DOSBox's shell (XMS)", xl, "shell", None, None),
        ("from CORVEL, swapped to XMS", xl, "plain", "shell", PLAIN_GOAL),
        ("from CORVEL /C CORVEL, XMS", xl, "nested", "shell", NESTED_GOAL),
        ("a pipe's first stage, XMS", xl, "pipe-first", "shell", PLAIN_GOAL),
        ("a pipe's last stage, XMS", xl, "pipe-last", "shell", PLAIN_GOAL),
        ("from DOSBox's shell (no XMS)", dl, "shell", None, None),
        ("from CORVEL, no swap (resident)", dl, "resident", "shell", None),
        ("from the shell, CORVSWAP set", dl, "shell-swap", None, None),
        ("from CORVEL, swapped to disk", dl, "disk", "shell-swap", PLAIN_GOAL),
        ("from CORVEL /C CORVEL, disk", dl, "disk-nested", "shell-swap", NESTED_GOAL),
        ("from the shell, all XMS taken", xl, "shell-xms-taken", None, None),
        ("from CORVEL, all XMS taken", xl, "xms-taken", "shell-xms-taken", None),
        ("the shell, XMS taken, CORVSWAP set", xl, "shell-xms-taken-swap", None, None),
        ("from CORVEL, to disk instead", xl, "xms-taken-disk", "shell-xms-taken-swap",
         PLAIN_GOAL),
    ]
    for what, log, label, base, goal in rows:
        got = conv(log, label)
        line = f"  {what:34} {got if got is not None else 'missing':>8}"
        if base and got is not None and conv(log, base) is not None:
            line += f"   keeps {conv(log, base) - got:6}"
            if goal:
                line += f" (goal: at most {goal})"
        print(line)

    for what, log, label, base, goal in rows:
        if not goal:
            continue
        got, ref = conv(log, label), conv(log, base)
        c.check(got is not None and ref is not None and ref - got <= goal,
                f"{what}: within {goal} bytes of the shell",
                f"{label}={got}, {base}={ref}")

    # The fallbacks take the paths they should.
    taken, shell_taken = conv(xl, "xms-taken"), conv(xl, "shell-xms-taken")
    c.check(taken is not None and shell_taken is not None and shell_taken - taken > NESTED_GOAL,
            "with all XMS taken and no swap directory, the interpreter stays resident",
            f"{taken} against {shell_taken}")
    res, shell = conv(dl, "resident"), conv(dl, "shell")
    c.check(res is not None and shell is not None and shell - res > NESTED_GOAL,
            "without XMS and swap directory, the interpreter stays resident",
            f"{res} against {shell}")

    # Nothing lost.
    for s, log, base in ((xms, xl, "shell"), (disk, dl, "shell-swap")):
        before, after = log.get(base), log.get("shell-after")
        c.check(before is not None and before == after,
                f"{s.name}: conventional and extended memory as before after the sessions",
                f"{before} then {after}")
        v0, v1 = s.data("V0.BIN"), s.data("V1.BIN")
        diffs = [n for n in range(256) if v0[4 * n:4 * n + 4] != v1[4 * n:4 * n + 4]]
        c.check(len(v0) == 1024 and v0 == v1,
                f"{s.name}: the interrupt vectors are as before after the sessions",
                "missing dump" if len(v0) != 1024 or len(v1) != 1024
                else "changed: " + " ".join(f"{n:02X}h" for n in diffs))

    # Programs run in a session as they should.
    work = xms.text("WORK.OUT")
    c.check(all(f"[{w}]" in work for w in ("one", "two", "three", "exit=3")),
            "programs started plainly and from a nested CORVEL ran", repr(work))

    # Ctrl-C and Ctrl-Break stop a runaway script; the vectors are checked above.
    for s in (xms, disk):
        for tag in ("CTRLC", "BREAK"):
            c.check(s.exit_code(tag) == 130 and s.text(f"R/{tag}.OUT") == "\n",
                    f"{s.name}: {tag} ends a looping script, and CORVEL /C with status 130",
                    f"{s.text(f'R/{tag}.OUT')!r}, exit {s.exit_code(tag)}")

    # A TSR above the interpreter.
    tsr = xms.text("TSR.OUT")
    c.check("[still]\n[here]" in tsr and "status not 0" not in tsr and "tsr-again" in xl,
            "after a program that stayed resident, the interpreter goes on", repr(tsr))
    if "tsr" in xl and "tsr-again" in xl:
        print(f"  after one TSR a program gets {xl['tsr']['conv']} bytes, "
              f"after two {xl['tsr-again']['conv']}")

    # A large environment.
    big, shell_big = conv(xl, "big-env"), conv(xl, "shell-big-env")
    err = xms.text("R/BIGENV.ERR")
    c.check(big is not None and shell_big is not None and not err
            and shell_big - big <= PLAIN_GOAL + 2 * BIG_ENV_BLOCK,
            f"with {BIG_ENV_BLOCK} bytes of environment a program still gets all but "
            f"{PLAIN_GOAL} bytes and the environment's two copies",
            f"{big} against {shell_big}, {err!r}")
    if big is not None and shell_big is not None:
        print(f"  with {BIG_ENV_BLOCK} bytes of environment CORVEL keeps {shell_big - big}")
    err = xms.text("R/HUGEENV.ERR")
    c.check(err == "Cannot swap CORVEL out: Cannot allocate memory\n"
            and xms.exit_code("HUGEENV") == 0,
            "an environment too large to swap with is said once, and the programs run",
            f"{err!r}, exit {xms.exit_code('HUGEENV')}")

    # Disk swap failures.
    err = disk.text("R/NOSUCH.ERR")
    c.check(err == "Cannot swap to C:\\NOSUCH: No such file or directory\n"
            and disk.exit_code("NOSUCH") == 0 and "nosuch" in dl,
            "a swap directory that does not exist is reported and the program runs",
            f"{err!r}, exit {disk.exit_code('NOSUCH')}")
    for tag, what in (("DEL", "deleted"), ("FLIP", "changed")):
        err = disk.text(f"R/{tag}.ERR")
        c.check(err == "Cannot reload CORVEL: its swapped-out copy is lost\n"
                and disk.exit_code(tag) == 255,
                f"a swap file {what} while the program runs ends the interpreter with status 255",
                f"{err!r}, exit {disk.exit_code(tag)}")
    fill = disk.text("R/FILL.OUT")
    c.check(fill == "\nstill here\nran [c:/tprog.com]\nargc=2\n[done]\n\n\n"
            and disk.exit_code("FILL") == 0,
            "after a program that wrote over all free memory the interpreter comes back whole "
            "from its swap file", f"{fill!r}, exit {disk.exit_code('FILL')}")
    for s in (xms, disk):
        left = os.listdir(os.path.join(s.root, "SWAP"))
        c.check(not left, f"{s.name}: the swap directory is empty afterwards", " ".join(left))

    if timing:
        print(f"Time of {TIMING_STARTS} starts of a program that does nothing, "
              "at 20000 cycles a millisecond:")
        per = {}
        for name, what in (("TRES", "resident"), ("TXMS", "swapped to XMS"),
                           ("TDISK", "swapped to disk")):
            log = done[name].log()
            if "t0" in log and "t1" in log:
                ticks = log["t1"]["ticks"] - log["t0"]["ticks"]
                per[name] = ticks * TICK_MS / TIMING_STARTS
                extra = f", {per[name] - per['TRES']:+.2f} ms" if "TRES" in per and \
                    name != "TRES" else ""
                print(f"  {what:18} {ticks:4} ticks, {per[name]:.2f} ms a start{extra}")
            else:
                print(f"  {what:18} missing")


if __name__ == "__main__":
    sys.exit(main())
