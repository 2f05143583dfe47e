#!/usr/bin/env python3
"""Faults that must end cleanly, run against the built POSIX interpreter.

run.py --corvel CORVEL --faults CORVEL-FAULTS --bin-dir DIR [-k TEXT] GROUP...

CORVEL-FAULTS is the fault build of the interpreter (tests/CMakeLists.txt),
which fails on request: CORVEL_FAIL_ALLOC=N fails the N-th allocation of its
heap, CORVEL_FAIL_LIBRARY=N the N-th allocation of the C library,
CORVEL_FAIL_DESCRIPTOR=N the N-th descriptor opened, "N+" that one and all
after it; it ends by writing how many of each the run made to standard error
(platform/posix/entry.cpp). DIR holds the test program tprog.

Every run must end by itself (a time limit stands for a hang), without a
report of a sanitizer (in the sanitizer build: no memory error, no leak), and
with the outcome its table row expects. The groups:
  memory       an allocation failure at every allocation in turn, of the heap
               and of the C library, and a failure at every descriptor opened
  handles      nesting with few file descriptors left, looks at files with none
  scripts      a 50 MB binary file as a script, 1 MB of one with its < > | run,
               lines of 10,000 characters
  special      FIFOs, devices and sockets named as scripts
  descriptors  standard input, output or error closed at start
  output       standard output to a full disk and to a closed pipe
  environment  100,000 variables, a long PATH, PATH entries that are no
               directories to search
  files        a failure at every allocation, library allocation and
               descriptor of the file commands, and Ctrl-C in the middle of a
               copy
  stops        a program that stops itself where nobody could continue the
               interpreter

The last line printed is "N passed, N failed".
"""

from __future__ import annotations

import argparse
import os
import random
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
from typing import Callable, Optional

TIMEOUT = 120


class Failure(Exception):
    pass


class Ctx:
    def __init__(self, corvel: str, faults: str, bin_dir: str):
        self.corvel, self.faults, self.bin_dir = corvel, faults, bin_dir
        self.tmp = ""

    def write(self, name: str, data: str | bytes) -> str:
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as fh:
            fh.write(data.encode("latin-1") if isinstance(data, str) else data)
        return path

    def run(self, args: list[str], keys: bytes = b"", env: Optional[dict] = None,
            program: Optional[str] = None, preexec: Optional[Callable] = None,
            stdout=subprocess.PIPE, stdin=None,
            timeout: int = TIMEOUT) -> subprocess.CompletedProcess:
        try:
            proc = subprocess.run([program or self.corvel] + args, cwd=self.tmp,
                                  env=env if env is not None else {},
                                  input=keys if stdin is None else None, stdin=stdin,
                                  stdout=stdout, stderr=subprocess.PIPE,
                                  timeout=timeout, preexec_fn=preexec)
        except subprocess.TimeoutExpired:
            raise Failure(f"{args}: still running after {timeout} s")
        clean(proc, args)
        return proc

    def prog(self, path: str) -> None:
        full = os.path.join(self.tmp, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        shutil.copyfile(os.path.join(self.bin_dir, "tprog"), full)
        os.chmod(full, 0o755)


def text(b: bytes) -> str:
    return b.decode("latin-1")


def clean(proc: subprocess.CompletedProcess, what) -> None:
    err = text(proc.stderr or b"")
    if "Sanitizer" in err or "runtime error:" in err:
        raise Failure(f"{what}: sanitizer report:\n{err[:4000]}")
    if proc.returncode < 0 and proc.returncode != -signal.SIGPIPE:
        raise Failure(f"{what}: killed by signal {-proc.returncode}\n{err[:2000]}")


def expect(ok: bool, what: str, proc: Optional[subprocess.CompletedProcess] = None) -> None:
    if ok:
        return
    if proc is not None:
        what += (f"\n    status {proc.returncode}\n    stdout {text(proc.stdout or b'')[-1500:]!r}"
                 f"\n    stderr {text(proc.stderr or b'')[-1500:]!r}")
    raise Failure(what)


# ---- memory ---------------------------------------------------------------------

MEMORY_FILES = {
    "main.bat": "@echo off\nset A=1\nalias hi=echo hello %A%\ncall sub.bat one two\n"
                "set B=%A%2\nalias ho=hi there\nhi\nho\necho main done %B% %C%\n",
    "sub.bat": "@echo off\nset C=%1\nalias sx=echo sub\ncall sub2 %2\nsx\n",
    "sub2.bat": "echo deepest %1\nset D=%C%%1\n",
}
# Run at the prompt after the script: the interpreter must still work, heap
# and all, whatever the failure left behind.
AFTER = b"set Z=after\recho %Z%-ok\ralias q=echo quick\rq\rset Z\rexit\r"


# The reports of a failed allocation. A failure that changes what the script
# does without one of them is counted and listed (see memory_each).
REPORTS = ("could not open batch file", "out of environment space", "alias")


# What the fault build counts, by the variable that fails it: "[NAME N]" on
# standard error at the end.
COUNTED = {"CORVEL_FAIL_ALLOC": "allocations", "CORVEL_FAIL_LIBRARY": "library allocations",
           "CORVEL_FAIL_DESCRIPTOR": "descriptors"}


def fault_count(proc: subprocess.CompletedProcess, variable: str) -> int:
    name = COUNTED[variable]
    for line in text(proc.stderr).split("\n"):
        if line.startswith(f"[{name} ") and line.endswith("]"):
            return int(line[len(name) + 2:-1])
    raise Failure(f"the fault build reports its {name}:\n{text(proc.stderr)[-1000:]}")


def memory_each(ctx: Ctx, persist: bool) -> None:
    for name, body in MEMORY_FILES.items():
        ctx.write(name, body)
    script = b"main\r"
    base = ctx.run([], script + b"exit\r", {"CORVEL_FAIL_ALLOC": "0"}, ctx.faults)
    count = fault_count(base, "CORVEL_FAIL_ALLOC")
    expect(count > 10, f"the script makes allocations ({count})", base)
    good = ctx.run([], script + AFTER, {"CORVEL_FAIL_ALLOC": "0"}, ctx.faults)
    after_good = text(good.stdout).split(">set Z=after\n", 1)[1]
    silent = []
    for n in range(1, count + 1):
        value = f"{n}+" if persist else str(n)
        proc = ctx.run([], script + AFTER, {"CORVEL_FAIL_ALLOC": value}, ctx.faults)
        out = text(proc.stdout)
        expect(proc.returncode in (0, 1), f"allocation {value} failed: ends as asked", proc)
        if persist:
            # Nothing can be stored any more, but the commands that need no
            # memory still run, and the interpreter ends as asked.
            expect("\nquick\n" not in out, f"allocation {value}: no alias stored", proc)
            expect(out.rstrip().endswith(">exit") or out.endswith("exit\n"),
                   f"allocation {value} failed for good: still reads and runs commands", proc)
            continue
        # One failure, then memory again: the prompt's commands work as ever.
        expect(out.endswith(">set Z=after\n" + after_good),
               f"allocation {value} failed once: usable afterwards", proc)
        part, good_part = out.split(">set Z=after\n")[0], text(good.stdout).split(">set Z=")[0]
        if part != good_part and not any(m in part.lower() for m in REPORTS):
            silent.append(n)
    if silent:
        print(f"     note: {len(silent)} of {count} single failures changed the output "
              f"without a message (allocations {silent})")


def memory_once(ctx: Ctx) -> None:
    memory_each(ctx, False)


def memory_for_good(ctx: Ctx) -> None:
    memory_each(ctx, True)


# Every kind of look at files: names in other case, wildcards for if exist, for
# and a program, native programs along PATH, cd, call.
LOOK_FILES = {
    "main.bat": "@echo off\nif exist S*.BAT echo found s\nif not exist nothing*.x echo none\n"
                "if exist SUB.BAT echo in capitals\nfor %%f in (S*.BAT dir\\*) do echo for %%f\n"
                "call SUB one\ntprog *.bat\ncd DIR\ncd\n"
                "cd ..\necho main done\n",
    "sub.bat": "@echo off\necho sub %1\ntprog %1\n",
    "dir/x.txt": "",
}
LOOK_AFTER = b"tprog after\rif exist *.bat echo still\rexit\r"
# What says that a look could not be made, or that a script could not be
# opened for it.
CAUSES = ("Too many open files", "Cannot allocate memory", "Could not open batch file")


def looks_each(ctx: Ctx, variable: str, persist: bool) -> None:
    """Each failure of the C library's allocations or of its descriptors in
    turn: the run does what it does without one, or it says why not (and the
    line fails); a single failure leaves the interpreter as usable as ever."""
    for name, body in LOOK_FILES.items():
        ctx.write(name, body)
    ctx.prog("bin/tprog")
    # Directories changed within the last 20 ms are read afresh at every look:
    # once they have settled, every run makes the same looks.
    time.sleep(0.1)
    env = {"PATH": "bin"}
    base = ctx.run([], b"main\rexit\r", dict(env, **{variable: "0"}), ctx.faults)
    count = fault_count(base, variable)
    expect(count > 5, f"the script makes some ({count})", base)
    good = ctx.run([], b"main\r" + LOOK_AFTER, dict(env, **{variable: "0"}), ctx.faults)
    good_out = text(good.stdout)
    after_good = good_out.split(">tprog after\n", 1)[1]
    for n in range(1, count + 1):
        value = f"{n}+" if persist else str(n)
        proc = ctx.run([], b"main\r" + LOOK_AFTER, dict(env, **{variable: value}), ctx.faults)
        out, err = text(proc.stdout), text(proc.stderr)
        said = any(c in err or c in out for c in CAUSES)
        expect(proc.returncode in (0, 1), f"{variable}={value}: ends as asked", proc)
        expect(out == good_out or said, f"{variable}={value}: what it changed is reported", proc)
        if not persist:
            expect(out.endswith(">tprog after\n" + after_good),
                   f"{variable}={value}: usable afterwards", proc)


def library_once(ctx: Ctx) -> None:
    looks_each(ctx, "CORVEL_FAIL_LIBRARY", False)


def library_for_good(ctx: Ctx) -> None:
    looks_each(ctx, "CORVEL_FAIL_LIBRARY", True)


def descriptors_once(ctx: Ctx) -> None:
    looks_each(ctx, "CORVEL_FAIL_DESCRIPTOR", False)


def descriptors_for_good(ctx: Ctx) -> None:
    looks_each(ctx, "CORVEL_FAIL_DESCRIPTOR", True)


# ---- handles --------------------------------------------------------------------

def nest_files(ctx: Ctx, depth: int) -> None:
    for i in range(1, depth + 1):
        ctx.write(f"d{i}.bat", f"@echo off\ncall d{i + 1}\necho back {i}\n")


def limit_files(n: int) -> Callable:
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))


def nesting_with_few_descriptors(ctx: Ctx) -> None:
    nest_files(ctx, 80)
    ctx.prog("bin/tprog")
    for limit in (5, 8, 16, 32):
        proc = ctx.run(["/K", "d1"], b"echo alive\rbin/tprog ran\rexit\r",
                       preexec=limit_files(limit))
        out = text(proc.stdout)
        expect(proc.returncode == 0, f"ulimit -n {limit}: status 0", proc)
        backs = [int(line[5:]) for line in out.split("\n") if line.startswith("back ")]
        deepest = len(backs)
        expect(backs == list(range(deepest, 0, -1)) and deepest < 64,
               f"ulimit -n {limit}: every level opened returns in order", proc)
        expect(f"Could not open batch file (d{deepest + 1}.bat)" in out,
               f"ulimit -n {limit}: the level that finds no descriptor is reported", proc)
        expect("\nalive\n" in out and "[ran]" in out,
               f"ulimit -n {limit}: the prompt and programs work afterwards", proc)
    proc = ctx.run(["/C", "d1"])
    backs = [line for line in text(proc.stdout).split("\n") if line.startswith("back ")]
    expect(len(backs) == 64 and "Could not open batch file (d65.bat)" in text(proc.stdout),
           "without a limit, 64 levels nest and the 65th is reported", proc)


def looks_without_descriptors(ctx: Ctx) -> None:
    # No descriptor to spare: a look that needs one says so, and its line
    # fails, never answering as if the name were not there. One that needs
    # none (a name spelled as on disk) still works.
    probe = ctx.run(["--version"], preexec=limit_files(3))
    if probe.returncode != 0 and b"shared librar" in probe.stderr:
        print("     note: skipped: a dynamically linked build cannot load with 3 descriptors")
        return
    ctx.prog("bin/tprog")
    ctx.prog("bin/t.com")
    ctx.write("a.txt", "")
    os.makedirs(os.path.join(ctx.tmp, "sub"))
    rows = [
        ("if exist *.txt echo yes", "*.txt: Too many open files\n", ""),
        ("if not exist *.txt echo no", "*.txt: Too many open files\n", ""),
        ("if exist A.TXT echo yes", "A.TXT: Too many open files\n", ""),
        ("if exist a.txt echo yes", "", "yes\n"),
        ("tprog", "tprog: Too many open files\n", "\n"),
        ("bin/t.com *.txt", "Internal error: Too many open files\n", "\n"),
        ("cd SUB", "SUB: Too many open files\n", ""),
    ]
    for line, err, out in rows:
        proc = ctx.run(["/C", line], env={"PATH": "bin"}, preexec=limit_files(3))
        expect(text(proc.stderr) == err and text(proc.stdout) == out
               and proc.returncode == (1 if err else 0),
               f"{line!r} without a descriptor to spare", proc)


def redirections_with_few_descriptors(ctx: Ctx) -> None:
    # Each level holds its script, and its redirection a saved descriptor:
    # the level that finds none left is reported, every level returns, and
    # afterwards redirections and pipes work again.
    for i in range(1, 41):
        ctx.write(f"r{i}.bat", f"@echo off\ncall r{i + 1} > o{i}.txt\necho back {i}\n")
    ctx.prog("bin/tprog")
    keys = b"echo alive\rbin/tprog ran > t.txt\recho x | bin/tprog piped\rexit\r"
    for limit in (5, 8, 16):
        proc = ctx.run(["/K", "r1"], keys, preexec=limit_files(limit))
        out = text(proc.stdout)
        with open(os.path.join(ctx.tmp, "t.txt"), "rb") as fh:
            ran = text(fh.read())
        expect(proc.returncode == 0 and "\nback 1\n" in out and "\nalive\n" in out
               and "[ran]" in ran and "[piped]" in out,
               f"ulimit -n {limit}: every level returns, and redirections and pipes work "
               "afterwards", proc)
        expect("Too many open files" in text(proc.stderr)
               or "Could not open batch file" in text(proc.stdout),
               f"ulimit -n {limit}: the level that finds no descriptor is reported", proc)


# ---- scripts --------------------------------------------------------------------

def binary_script(ctx: Ctx) -> None:
    rng = random.Random(15)
    size = 50 * 1024 * 1024
    # No Ctrl-Z, which would end the text at once, and no < > |: the lines
    # would make and read files of random names by the thousand (see
    # binary_redirections).
    data = bytes(b if b not in b"\x1a<>|" else 27 for b in rng.randbytes(size))
    ctx.write("binary.bat", b"@echo off\r\n" + data + b"\r\necho end of the binary\r\n")
    with open(os.path.join(ctx.tmp, "out"), "wb") as out:
        proc = ctx.run(["/C", "binary"], stdout=out, stdin=subprocess.DEVNULL, timeout=900)
    size = os.path.getsize(os.path.join(ctx.tmp, "out"))
    with open(os.path.join(ctx.tmp, "out"), "rb") as fh:
        fh.seek(max(0, size - 200))
        tail = text(fh.read())
    # Random bytes run as commands: the script ends at its end, or where a
    # line chains to a name that is no file to read, or where a pause meets
    # the empty keyboard. Whichever comes, megabytes of it have run.
    last = tail.rstrip("\n").rsplit("\n", 1)[-1]
    expect(size > 1 << 20 and proc.returncode in (0, 1) and
           (last == "end of the binary" or last.startswith("Could not open batch file (")
            or last == "Press any key to continue . . ."),
           f"a 50 MB binary file is run until it ends ({size} bytes of output)", proc)
    expect(text(proc.stderr) == "", "nothing on standard error", proc)


def binary_redirections(ctx: Ctx) -> None:
    # Random bytes with their < > | run as redirections and pipelines: the
    # script still ends, only the interpreter's own reports reach standard
    # error, and the last line's output goes where it should.
    rng = random.Random(16)
    data = bytes(b if b != 26 else 27 for b in rng.randbytes(1024 * 1024))
    ctx.write("binary.bat", b"@echo off\r\n" + data + b"\r\necho end of the binary\r\n")
    with open(os.path.join(ctx.tmp, "out"), "wb") as out:
        proc = ctx.run(["/C", "binary"], stdout=out, stdin=subprocess.DEVNULL, timeout=300)
    with open(os.path.join(ctx.tmp, "out"), "rb") as fh:
        lines = text(fh.read()).rstrip("\n").split("\n")
    reports = ("Syntax error", "File not found - ", "Cannot create ", "Cannot open ")
    others = [line for line in text(proc.stderr).split("\n")
              if line and not line.startswith(reports)]
    expect(proc.returncode in (0, 1) and lines[-1] in ("end of the binary",
                                                       "Press any key to continue . . .")
           and not others,
           f"random bytes with redirections end, with the interpreter's reports alone "
           f"on standard error ({others[:3]})", proc)


def long_lines(ctx: Ctx) -> None:
    # How a line over 127 characters is dealt with is the command loop's
    # business; here it must end, and the line after it must run as written.
    ctx.write("long.bat", "@echo off\n" + "x" * 10000 + "\necho after x\n"
              + "rem " + "%PATH%" * 2000 + "\necho after percent\n"
              + "echo " + "\0" * 10000 + "\necho after nul\n")
    proc = ctx.run(["/C", "long"], env={"PATH": "/nonexistent"})
    out = text(proc.stdout)
    expect(all(f"\nafter {w}\n" in "\n" + out for w in ("x", "percent", "nul")),
           "the lines after 10,000-character lines run", proc)
    expect(proc.stderr == b"", "nothing on standard error", proc)


# ---- special files ------------------------------------------------------------------

def special_files(ctx: Ctx) -> None:
    os.mkfifo(os.path.join(ctx.tmp, "hang.bat"))
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(os.path.join(ctx.tmp, "sock.bat"))
    opened = "Could not open batch file ({})\n"
    rows = [
        (["/C", "hang"], opened.format("hang.bat")),
        (["/C", "call", "hang.bat"], opened.format("hang.bat")),
        (["/C", "sock"], opened.format("sock.bat")),
        (["/C", "call", "/dev/zero"], opened.format("/dev/zero")),
        (["/C", "call", "/dev/null"], opened.format("/dev/null")),
        (["/C", "call", "/dev/tty"], opened.format("/dev/tty")),
        # Without an execute bit, a device is not even found as a command.
        (["/C", "/dev/zero"], "Bad command or file name. (/dev/zero)\n"),
    ]
    try:
        for args, message in rows:
            proc = ctx.run(args)
            expect(text(proc.stdout).startswith(message) and proc.returncode == 1,
                   f"{' '.join(args)}: not opened, not waited for", proc)
    finally:
        sock.close()


# ---- descriptors --------------------------------------------------------------------

def closed_descriptors(ctx: Ctx) -> None:
    ctx.write("p.bat", "@echo off\necho before\npause\necho after\n")
    ctx.write("e.bat", "@echo off\necho text\n./noexec.com\necho done\n")
    ctx.write("noexec.com", "")
    # Standard input closed: the keyboard is empty, so pause ends the
    # interpreter; nothing of the script is taken for a key.
    proc = ctx.run(["/C", "p"], preexec=lambda: os.close(0), stdin=subprocess.DEVNULL)
    expect(text(proc.stdout) == "before\nPress any key to continue . . .\n",
           "standard input closed: pause meets the end of the keyboard", proc)
    # Standard output closed: the output is lost, the script runs on.
    proc = ctx.run(["/C", "e"], preexec=lambda: os.close(1))
    expect(proc.returncode == 126 or proc.returncode == 1, "standard output closed: runs", proc)
    expect("Internal error" in text(proc.stderr) and "write" not in text(proc.stderr),
           "standard output closed: the script runs to its program", proc)
    # Standard error closed: nothing is written into a file opened meanwhile.
    before = open(os.path.join(ctx.tmp, "e.bat"), "rb").read()
    proc = ctx.run(["/C", "e"], preexec=lambda: os.close(2))
    expect(text(proc.stdout) == "text\n\ndone\n\n", "standard error closed: the script runs",
           proc)
    expect(open(os.path.join(ctx.tmp, "e.bat"), "rb").read() == before,
           "standard error closed: the script file is not written", proc)


# ---- output ----------------------------------------------------------------------------

OUT_SCRIPT = "@echo off\n" + "echo a line of output to fill the buffer again and again\n" * 2000 \
    + "echo end\n"
REPORT = "Cannot write to standard output: "


def output_faults(ctx: Ctx) -> None:
    ctx.write("o.bat", OUT_SCRIPT)
    ctx.prog("tprog")
    with open("/dev/full", "wb") as full:
        proc = ctx.run(["/C", "o"], stdout=full)
        expect(text(proc.stderr) == REPORT + "No space left on device\n"
               and proc.returncode == 1, "/dev/full: reported once, status 1", proc)
        proc = ctx.run(["/C", "tprog exit=3"], stdout=full)
        expect(text(proc.stderr) == REPORT + "No space left on device\n"
               and proc.returncode == 3, "/dev/full: a status that is not 0 stays", proc)
        proc = ctx.run([], b"echo hi\rexit\r", stdout=full)
        expect(text(proc.stderr) == REPORT + "No space left on device\n"
               and proc.returncode == 1, "/dev/full: at the prompt too", proc)
    for ignored in (False, True):
        r, w = os.pipe()
        os.close(r)

        def pre(ignored=ignored):
            signal.signal(signal.SIGPIPE, signal.SIG_IGN if ignored else signal.SIG_DFL)

        proc = ctx.run(["/C", "o"], stdout=w, preexec=pre)
        os.close(w)
        if ignored:
            expect(text(proc.stderr) == REPORT + "Broken pipe\n" and proc.returncode == 1,
                   "a closed pipe, SIGPIPE ignored: reported once, status 1", proc)
        else:
            expect(proc.returncode == -signal.SIGPIPE or
                   (proc.returncode == 1 and text(proc.stderr) == REPORT + "Broken pipe\n"),
                   "a closed pipe: ends", proc)


# ---- files ---------------------------------------------------------------------------

FILE_SCRIPT = ("@echo off\ndir /s /o:-s /b\ncopy *.txt sub\ncopy a.txt+b.txt sub\\a.txt\n"
               "ren sub\\*.txt *.bak\ntype sub\\*.bak\ndel sub\\b.bak\ndir sub /w\n")


def file_tree(ctx: Ctx) -> None:
    for name in ("a.txt", "b.txt", "c.txt"):
        ctx.write(name, f"{name} bytes\n")
    ctx.write("sub/old.txt", "old\n")
    ctx.write("f.bat", FILE_SCRIPT)


def file_faults(ctx: Ctx, variable: str) -> None:
    """Every failure of a kind (variable) in a script of file commands in
    turn: no crash, no leak, and what a command does is whole or not done, or
    a message says why ("Insufficient memory", or a refused look named on
    standard error; dir lists unsorted what it cannot sort); no file of
    copy's own is left."""
    file_tree(ctx)
    base = ctx.run(["/C", "f"], env={variable: "0"}, program=ctx.faults)
    count = fault_count(base, variable)
    expect(count > 10, f"the file commands make some ({count})", base)
    for n in range(1, count + 1):
        shutil.rmtree(os.path.join(ctx.tmp, "sub"))
        file_tree(ctx)
        proc = ctx.run(["/C", "f"], env={variable: str(n)}, program=ctx.faults)
        out, err = text(proc.stdout), text(proc.stderr)
        expect(proc.returncode in (0, 1), f"{variable}={n}: the script ends", proc)
        # dir lists in the directory's order what does not fit to be sorted:
        # the same words, in another order (the free space is the disk's).
        def words(t: str) -> list[str]:
            return sorted(re.sub(r"[\d,]+ bytes free", "bytes free", t).split())
        if words(out) != words(text(base.stdout)):
            expect(any(m in out + err for m in ("Insufficient memory",) + CAUSES),
                   f"{variable}={n}: a changed run says why", proc)
        left = sorted(os.listdir(os.path.join(ctx.tmp, "sub")))
        expect(not any(f.startswith(".corvel-") for f in left),
               f"{variable}={n}: no file of copy's own left ({left})", proc)


def file_memory(ctx: Ctx) -> None:
    file_faults(ctx, "CORVEL_FAIL_ALLOC")


def file_library(ctx: Ctx) -> None:
    file_faults(ctx, "CORVEL_FAIL_LIBRARY")


def file_descriptors(ctx: Ctx) -> None:
    file_faults(ctx, "CORVEL_FAIL_DESCRIPTOR")


def copy_interrupted(ctx: Ctx) -> None:
    """Ctrl-C (SIGINT) in the middle of a long copy at the console: the copy
    stops, what it wrote goes, an old target stays whole, and /C ends with 130."""
    with open(os.path.join(ctx.tmp, "big"), "wb") as fh:
        fh.truncate(64 << 30)  # sparse: read as 64 GiB of zeros
    ctx.write("old", "the old bytes")
    for target, keep in (("new", None), ("old", "the old bytes")):
        p = subprocess.Popen([ctx.corvel, "/C", "copy", "/y", "big", target], cwd=ctx.tmp, env={},
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        for _ in range(2000):  # until the copy writes
            names = os.listdir(ctx.tmp)
            if (target == "new" and "new" in names) or any(
                    n.startswith(".corvel-") for n in names):
                break
            if p.poll() is not None:
                break
            time.sleep(0.005)
        time.sleep(0.05)
        p.send_signal(signal.SIGINT)
        try:
            out, err = p.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            p.kill()
            raise Failure(f"copy to {target}: still running after SIGINT")
        proc = subprocess.CompletedProcess(p.args, p.returncode, out, err)
        clean(proc, p.args)
        expect(p.returncode == 130 and f"Copy interrupted - {target}" in text(out),
               f"copy to {target}: stopped by Ctrl-C, status 130", proc)
        names = sorted(os.listdir(ctx.tmp))
        expect(names == ["big", "old"], f"copy to {target}: nothing of it left ({names})", proc)
        with open(os.path.join(ctx.tmp, "old"), "rb") as fh:
            expect(fh.read() == b"the old bytes", "the old target is whole", proc)


# ---- environment ----------------------------------------------------------------------

def many_variables(ctx: Ctx) -> None:
    ctx.prog("bin/tprog")
    env = {f"V{i}": str(i) for i in range(100000)}
    env["TPROG_SHOW"] = "V99999,NEW"

    def big_stack():
        resource.setrlimit(resource.RLIMIT_STACK, (256 << 20, 256 << 20))

    proc = ctx.run([], b"echo %V0% %V99999%\rset NEW=x\rset V5=changed\rset V5\rbin/tprog\r"
                   b"exit\r", env, preexec=big_stack)
    out = text(proc.stdout)
    expect("\n0 99999\n" in out and "%V5%=[changed]" in out and "V99999=[99999]" in out
           and "NEW=[x]" in out, "100,000 variables: read, set and handed on", proc)


def long_path(ctx: Ctx) -> None:
    ctx.prog("bin/tprog")
    entries = [f"/nonexistent/dir{i}" for i in range(5000)]
    path = ":".join(entries)
    path = path[: 131000 - len(ctx.tmp) - 20].rsplit(":", 1)[0] + ":" + ctx.tmp + "/bin"
    proc = ctx.run(["/C", "tprog hello"], env={"PATH": path})
    expect("[hello]" in text(proc.stdout), "a PATH of 128 KiB is searched to its end", proc)
    proc = ctx.run(["/C", "nosuch"], env={"PATH": path})
    expect(proc.returncode == 1, "a PATH of 128 KiB: a name found nowhere", proc)


def odd_path_entries(ctx: Ctx) -> None:
    ctx.prog("bin/tprog")
    os.makedirs(os.path.join(ctx.tmp, "closed"))
    ctx.prog("closed/tprog")
    os.chmod(os.path.join(ctx.tmp, "closed"), 0)
    os.mkfifo(os.path.join(ctx.tmp, "fifo"))
    os.symlink("loop2", os.path.join(ctx.tmp, "loop1"))
    os.symlink("loop1", os.path.join(ctx.tmp, "loop2"))
    os.symlink("self", os.path.join(ctx.tmp, "self"))
    os.chmod(ctx.tmp, 0o755)
    entries = ["closed", "fifo", "loop1", "self", "self/deeper", "bin"]
    path = ":".join(os.path.join(ctx.tmp, e) for e in entries)
    # Run as another user when we are root, for whom no directory is closed.
    drop = (lambda: (os.setgid(65534), os.setuid(65534))) if os.getuid() == 0 else None
    for word in ("tprog", "fifo", "loop1", "nosuch"):
        proc = ctx.run(["/C", word + " x"], env={"PATH": path}, preexec=drop)
        if word == "tprog":
            expect(f"ran [{ctx.tmp}/bin/tprog]" in text(proc.stdout),
                   "PATH entries that are closed, FIFOs or loops are passed over", proc)
        else:
            expect(proc.returncode == 1, f"{word}: not found, not waited for", proc)
    os.chmod(os.path.join(ctx.tmp, "closed"), 0o755)


# ---- stops --------------------------------------------------------------------------

def stopped_program(ctx: Ctx) -> None:
    # In a session of its own, the interpreter's process group is orphaned:
    # nobody could continue the interpreter were it to stop, so it continues
    # the program at once and says that it was stopped. (With a shell that
    # continues it, the pseudo-terminal tests have it stop too.)
    for args, report in ((["/C", '/bin/sh -c "kill -STOP $$; echo continued"'],
                          "/bin/sh: Stopped (signal)\n"),
                         (["/C", '/bin/sh -c "kill -STOP $$; echo piped" | /bin/cat'],
                          "/bin/sh: Stopped (signal)\n"),
                         (["/C", "stop"], "/bin/sh: Stopped (signal)\n" * 2)):
        ctx.write("stop.bat", '@echo off\n/bin/sh -c "kill -STOP $$; echo one"\n'
                  '/bin/sh -c "kill -STOP $$; echo two"\necho done\n')
        proc = ctx.run(args, preexec=os.setsid, timeout=10)
        expect(text(proc.stderr) == report and proc.returncode == 0,
               f"{args}: the stopped program is continued, and it says so", proc)
    expect(text(proc.stdout) == "one\n\ntwo\n\ndone\n\n", "the script runs on", proc)


def execute_only_programs(ctx: Ctx) -> None:
    # Programs that may be run but not read, as mode 711 makes them for
    # another user (as root, the runs are another user's; else the owner may
    # not read them either): they are native programs, found and started; one
    # that then fails to start says why.
    ctx.prog("bin/tprog")
    ctx.write("bin/junk", "neither ELF nor a script\n")
    os.chmod(ctx.tmp, 0o755)
    root = os.getuid() == 0
    for name in ("tprog", "junk"):
        os.chmod(os.path.join(ctx.tmp, "bin", name), 0o711 if root else 0o111)
    drop = (lambda: (os.setgid(65534), os.setuid(65534))) if root else None
    env = {"PATH": os.path.join(ctx.tmp, "bin")}
    rows = [("tprog x", f"ran [{ctx.tmp}/bin/tprog]\nargc=2\n[x]\n\n", "", 0),
            ("bin/tprog", "ran [bin/tprog]\nargc=1\n\n", "", 0),
            ("junk", "\n", "Internal error: Exec format error\n", 1)]
    for line, out, err, status in rows:
        proc = ctx.run(["/C", line], env=env, preexec=drop)
        expect((text(proc.stdout), text(proc.stderr), proc.returncode) == (out, err, status),
               f"{line!r}: a program that cannot be read", proc)


GROUPS: dict[str, list[Callable[[Ctx], None]]] = {
    "memory": [memory_once, memory_for_good, library_once, library_for_good, descriptors_once,
               descriptors_for_good],
    "handles": [redirections_with_few_descriptors, nesting_with_few_descriptors,
                looks_without_descriptors],
    "scripts": [binary_script, binary_redirections, long_lines],
    "special": [special_files],
    "descriptors": [closed_descriptors],
    "output": [output_faults],
    "environment": [many_variables, long_path, odd_path_entries, execute_only_programs],
    "stops": [stopped_program],
    "files": [file_memory, file_library, file_descriptors, copy_interrupted],
}


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corvel", required=True)
    ap.add_argument("--faults", required=True)
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("-k", default="")
    ap.add_argument("groups", nargs="*")
    opts = ap.parse_args()
    ctx = Ctx(os.path.abspath(opts.corvel), os.path.abspath(opts.faults),
              os.path.abspath(opts.bin_dir))
    passed = failed = 0
    for group in opts.groups or list(GROUPS):
        for test in GROUPS[group]:
            if opts.k not in test.__name__:
                continue
            ctx.tmp = os.path.realpath(tempfile.mkdtemp(prefix="corvel-fault-"))
            try:
                test(ctx)
                passed += 1
                print(f"ok   {group}: {test.__name__}")
            except Failure as e:
                failed += 1
                print(f"FAIL {group}: {test.__name__}: {e}")
            finally:
                for root, dirs, _ in os.walk(ctx.tmp):
                    for d in dirs:
                        p = os.path.join(root, d)
                        if not os.path.islink(p):
                            os.chmod(p, stat.S_IRWXU)
                shutil.rmtree(ctx.tmp, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
