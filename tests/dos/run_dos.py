#!/usr/bin/env python3
"""Runs the end-to-end cases against CORVEL.COM in DOSBox.

run_dos.py --bin-dir BUILD-DOS [-k TEXT] [-j N] [--measure] [--keep DIR] [FILE...]

BUILD-DOS holds CORVEL.COM, SCRDUMP.COM and TPROG.COM (built by the DOS
configuration of CMake; this script builds nothing). Without FILE, the cases
are tests/e2e/cases/*.case (shared with the POSIX suite) and
tests/dos/cases/*.case (DOS only); a case marked "platform: posix" is skipped.

The DOS view of a case (tests/e2e/FORMAT.md):
- the case directory is C:\\T\\Cnnnn (four digits: ten characters, as long
  as the POSIX runner's /tmp/cXXXX, so that the prompt has the same width in
  every case and on both platforms); {tmp} and {cwd} are written as getcwd
  gives them ("c:/t/c0001"), {corvel} is "C:\\CORVEL.COM" and {sep} is ";";
- the interpreter's arguments become its command tail (words with blanks, and
  in shared cases words with * or ?, are quoted); its environment holds exactly
  the case's variables; keys are its standard input, read from a file;
- "\\r\\n" in what it wrote reads as "\\n" (DOS text files);
- D: is a second drive, for cases that move between drives: one empty
  directory SUB in its root. Its current directory outlives a case, so a case
  that uses it sets it first;
- "then:" and "left:" find names whatever their case (DOSBox writes new
  files in upper case), and "\\r\\n" reads as "\\n" in a file and in what it
  must hold;
- tprog is TPROG.COM, which reports its own path as DOS has it: an expected
  line "ran [NAME]" stands for NAME made absolute in the case's directory,
  lower-cased, with forward slashes;
- a case with "screen:" or "cursor:" runs a second time with standard output
  on the screen, and SCRDUMP's dump of the real screen and the BIOS cursor is
  compared (a cell showing a control character or a byte above 126 reads as
  "?");
- a case marked "heap: small" runs in a session without XMS, so that the
  interpreter keeps its fixed layout and its 7 KiB heap; one marked
  "build: faults" runs CORVFAIL.COM, the fault build;
- {volume} is the volume line dir writes for drive C (DOSBox labels it
  C_DRIVE); files that a case makes read-only are only so on the host, which
  DOSBox does not show;
- a case whose name starts with "bios:" gets its keys through the BIOS
  keyboard buffer (INT 16h function 05h, at most 15 keys; "\\0" or "\\xe0"
  before a byte makes an extended key of that scan code) instead of a file;
- a case that cannot be expressed on DOS is skipped and counted: a command
  tail over 126 characters, a double quote in an argument, a file or
  directory name that is not a DOS 8.3 name, and a file without execute
  permission that has a program or script extension (DOS has no such
  permission). A shared case that means something else on DOS is marked
  "platform: posix" in its file.

Cases run as jobs of SCRDUMP.COM, many per DOSBox session and several
sessions in parallel, each in a directory of its own. A job that hangs is a
failure; DOSBox is then killed and the jobs after it run in a new session.

--measure runs CORVMEAS.COM in place of CORVEL.COM and prints the highest
stack and heap use it logged.

The last line printed is "N passed, N failed" (and the skipped count); the
exit status is 1 when any case failed.
"""

from __future__ import annotations

import concurrent.futures
import glob
import os
import posixpath
import re
import shutil
import sys
import tempfile
from dataclasses import dataclass, field
from typing import Iterator, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import casefile  # noqa: E402
from casefile import Case, CaseError, Outcome, from_bytes, substitute, to_bytes  # noqa: E402

import dosbox  # noqa: E402

PLATFORM = "dos"
# What dir writes first for drive C, which DOSBox's mount labels so.
VOLUME = " Volume in drive C is C_DRIVE\n"
MAX_TAIL = 126
BIOS_BUFFER_KEYS = 15

class Skip(Exception):
    """A case that cannot be expressed on DOS."""


@dataclass
class Job:
    case: Case
    number: int  # the case's number: its directory is T\\Cnnnn
    screen: bool  # standard output on the screen (else to a file)
    values: dict[str, str] = field(default_factory=dict)
    tail: str = ""

    @property
    def tag(self) -> str:
        return f"C{self.number:04d}{'S' if self.screen else 'O'}"


@dataclass
class Result:
    dump: Optional[str] = None  # None: the job never ended
    out: str = ""
    err: str = ""
    after: list[str] = field(default_factory=list)  # what then: and left: found wrong


# ---- The DOS view of a case ------------------------------------------------------

_83_CHARS = re.compile(r"^[A-Za-z0-9!#$%&'()\-@^_`{}~]+$")


def is_83(component: str) -> bool:
    if component in (".", ".."):
        return True
    name, dot, ext = component.partition(".")
    if not name or len(name) > 8 or len(ext) > 3 or "." in ext:
        return False
    return bool(_83_CHARS.match(name)) and (not ext or bool(_83_CHARS.match(ext)))


def check_83(path: str, what: str) -> None:
    for part in re.split(r"[\\/]", path):
        if part and not is_83(part):
            raise Skip(f"{what} {path!r} is not a DOS 8.3 name")


def dos_values(case: Case, number: int) -> dict[str, str]:
    tmp = f"c:/t/c{number:04d}"
    assert len(tmp) == casefile.CASE_DIR_CHARS
    values = {"tmp": tmp, "cwd": tmp, "corvel": "C:\\CORVEL.COM", "sep": ";",
              "volume": VOLUME}
    if case.cwd:
        cwd = substitute(case.cwd, values, case.source).replace("\\", "/").strip("/")
        values["cwd"] = posixpath.normpath(posixpath.join(tmp, cwd.lower()))
    return values


def make_tail(case: Case, values: dict[str, str]) -> str:
    words = []
    for a in case.args:
        w = substitute(a, values, case.source)
        if '"' in w:
            raise Skip("an argument holds a double quote")
        quote = w == "" or " " in w or "\t" in w
        if case.platform is None and ("*" in w or "?" in w):
            quote = True  # the POSIX suite's arguments are never expanded
        words.append(f'"{w}"' if quote else w)
    tail = " ".join(words)
    if len(tail) > MAX_TAIL:
        raise Skip(f"the command tail has {len(tail)} characters (DOS holds {MAX_TAIL})")
    return tail


# Scan codes of the control keys, as a keyboard gives them with the character.
_SCAN = {3: 0x2E, 8: 0x0E, 9: 0x0F, 13: 0x1C, 27: 0x01}


def bios_words(keys: str) -> list[int]:
    words = []
    i = 0
    while i < len(keys):
        c = ord(keys[i])
        if c in (0, 0xE0) and i + 1 < len(keys):
            words.append((ord(keys[i + 1]) << 8) | c)
            i += 2
        else:
            words.append((_SCAN.get(c, 0) << 8) | c)
            i += 1
    if len(words) > BIOS_BUFFER_KEYS:
        raise Skip(f"{len(words)} keys do not fit the BIOS keyboard buffer")
    return words


def dos_path(path: str) -> str:
    """c:/t/c1/x -> C:\\T\\C1\\X"""
    return path.replace("/", "\\").upper()


def absolute_in(name: str, cwd: str) -> str:
    """A name as DOS reports a program's own path, in the view of getcwd."""
    p = name.replace("\\", "/").lower()
    if not re.match(r"^[a-z]:", p):
        p = posixpath.join(cwd, p)
    drive, rest = p[:2], p[2:]
    if not rest.startswith("/"):
        rest = posixpath.join(cwd[2:], rest)
    return drive + posixpath.normpath(rest)


def expected_text(text: str, values: dict[str, str], case: Case) -> str:
    text = substitute(text, values, case.source)
    return re.sub(r"(?m)^ran \[(.*)\]$",
                  lambda m: f"ran [{absolute_in(m.group(1), values['cwd'])}]", text)


def plan(case: Case, number: int) -> list[Job]:
    """The jobs of one case (raises Skip)."""
    values = dos_values(case, number)
    for p in case.progs:
        ext = posixpath.splitext(p.path.replace("\\", "/"))[1].lower()
        if not p.executable and ext in (".com", ".exe", ".bat", ".btm"):
            raise Skip(f"{p.path!r} would run on DOS, which has no execute permission")
    if case.links:
        raise Skip("DOS has no links")
    for d in case.dirs:
        check_83(substitute(d, values, case.source), "directory")
    for f in case.files:
        check_83(substitute(f.path, values, case.source), "file")
    for p in case.progs:
        check_83(substitute(p.path, values, case.source), "program")
    if case.cwd:
        check_83(substitute(case.cwd, values, case.source), "directory")
    tail = make_tail(case, values)
    # Every text substituted once here, so that a bad one fails this case
    # alone and not the session that would write or check it.
    texts = [case.keys, case.stdout or "", case.stderr, "\n".join(case.screen or [])]
    for text in texts + [value for _, value in case.env]:
        substitute(text, values, case.source)
    if case.name.startswith("bios:"):
        bios_words(substitute(case.keys, values, case.source))
    jobs = []
    if case.stdout is not None or (case.screen is None and case.cursor is None):
        jobs.append(Job(case, number, False, values, tail))
    if case.screen is not None or case.cursor is not None:
        jobs.append(Job(case, number, True, values, tail))
    return jobs


# ---- Sessions -----------------------------------------------------------------------


def case_dir(root: str, job: Job) -> str:
    return os.path.join(root, "T", f"C{job.number:04d}")


def build_tree(job: Job, root: str, programs: dict[str, str]) -> None:
    base = case_dir(root, job)
    if os.path.isdir(base):
        shutil.rmtree(base)
    os.makedirs(base)
    casefile.build_tree(job.case, base, job.values, lambda h: programs[f"{h.upper()}.COM"],
                        lambda p: p.replace("\\", "/"))


def write_job(job: Job, root: str) -> None:
    case, values, where = job.case, job.values, job.case.source
    tag = job.tag
    prog = "C:\\CORVFAIL.COM" if case.faults else "C:\\CORVEL.COM"
    lines = [f"prog {prog}", f"tail {job.tail}", f"cwd {dos_path(values['cwd'])}",
             f"err C:\\R\\{tag}.ERR", f"dump C:\\R\\{tag}.SCR"]
    keys = substitute(case.keys, values, where)
    if case.name.startswith("bios:"):
        lines.append("bios " + " ".join(f"{w:04X}" for w in bios_words(keys)))
    else:
        with open(os.path.join(root, "J", f"{tag}.KEY"), "wb") as fh:
            fh.write(to_bytes(keys))
        lines.append(f"in C:\\J\\{tag}.KEY")
    if not job.screen:
        lines.append(f"out C:\\R\\{tag}.OUT")
    if case.hold:
        lines.append(f"hold {case.hold}")
    for name, value in case.env:
        lines.append(f"env {name}={substitute(value, values, where)}")
    with open(os.path.join(root, "J", f"{tag}.JOB"), "wb") as fh:
        fh.write(to_bytes("\r\n".join(lines) + "\r\n"))


def read_text(path: str) -> str:
    try:
        with open(path, "rb") as fh:
            return from_bytes(fh.read()).replace("\r\n", "\n")
    except OSError:
        return ""


def find_result(root: str, tag: str, ext: str) -> str:
    """DOSBox writes new files in upper case; look the name up either way."""
    for name in (f"{tag}.{ext}", f"{tag}.{ext}".lower()):
        path = os.path.join(root, "R", name)
        if os.path.exists(path):
            return path
    return ""


def run_session(jobs: list[Job], root: str, programs: dict[str, str],
                xms: bool) -> dict[str, Result]:
    if os.path.isdir(root):
        shutil.rmtree(root)
    for d in ("T", "J", "R", os.path.join("D", "SUB")):
        os.makedirs(os.path.join(root, d))
    for dos_name, host in programs.items():
        shutil.copyfile(host, os.path.join(root, dos_name))
    built = set()
    for job in jobs:
        if job.number not in built:
            build_tree(job, root, programs)
            built.add(job.number)
        write_job(job, root)
    auto = ["@echo off", f'mount c "{root}"', f'mount d "{os.path.join(root, "D")}"', "c:"]
    auto += [f"C:\\SCRDUMP.COM C:\\J\\{job.tag}.JOB" for job in jobs]
    auto.append("exit")
    dosbox.run(root, auto, xms, 20 + len(jobs))  # the jobs without a dump are found below
    log = os.path.join(root, "CORVMEAS.LOG")
    if os.path.exists(log):  # kept beside the session directory, which a rerun clears
        with open(log, "rb") as src, open(root + ".log", "ab") as dst:
            dst.write(src.read())
    results = {}
    for job in jobs:
        dump = find_result(root, job.tag, "SCR")
        if not dump:
            continue
        after = casefile.check_after(job.case, case_dir(root, job),
                                     lambda t, j=job: expected_text(t, j.values, j.case), True)
        results[job.tag] = Result(read_text(dump), read_text(find_result(root, job.tag, "OUT")),
                                  read_text(find_result(root, job.tag, "ERR")), after)
    return results


def run_group(jobs: list[Job], root: str, programs: dict[str, str],
              xms: bool) -> dict[str, Result]:
    """Runs the jobs, starting a new session after any job that hangs."""
    results: dict[str, Result] = {}
    pending = list(jobs)
    while pending:
        got = run_session(pending, root, programs, xms)
        results.update(got)
        rest = [j for j in pending if j.tag not in got]
        if not rest:
            break
        hung = rest[0]
        results[hung.tag] = Result(None)
        pending = pending[pending.index(hung) + 1:]
    return results


def run_jobs(jobs: list[Job], sessions: int, programs: dict[str, str],
             keep: Optional[str]) -> tuple[dict[str, Result], tuple[int, int]]:
    """Runs the jobs in parallel sessions; their results by tag, and the
    highest stack and heap use that CORVMEAS.COM logged (0 without it)."""
    # "heap: small" cases run without XMS (and no CORVSWAP): the interpreter
    # then cannot swap itself out and keeps the fixed layout's 7 KiB heap.
    small = [j for j in jobs if j.case.small_heap]
    jobs = [j for j in jobs if not j.case.small_heap]
    groups = [(jobs[i::sessions], True) for i in range(sessions) if jobs[i::sessions]]
    if small:
        groups.append((small, False))
    if keep:
        os.makedirs(keep, exist_ok=True)
    work = tempfile.mkdtemp(prefix="corvel-dos-", dir=keep)
    results: dict[str, Result] = {}
    stack = heap = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(groups) or 1) as pool:
            futures = [pool.submit(run_group, g, os.path.join(work, f"S{i}"), programs, xms)
                       for i, (g, xms) in enumerate(groups)]
            for f in futures:
                results.update(f.result())
        for log in glob.glob(os.path.join(work, "S*.log")):
            for line in read_text(log).split("\n"):
                m = re.match(r"stack (\d+) heap (\d+)", line)
                if m:
                    stack = max(stack, int(m.group(1)))
                    heap = max(heap, int(m.group(2)))
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    return results, (stack, heap)


# ---- Comparing ------------------------------------------------------------------------


def check(job: Job, result: Result) -> list[str]:
    case, values = job.case, job.values
    if result.dump is None:
        return ["hung: no result before DOSBox was stopped\n"]
    rows = result.dump.split("\n")
    meta = {}
    screen_rows = []
    for row in rows:
        if row.startswith("#"):
            parts = row[1:].split()
            if parts:
                meta[parts[0]] = parts[1:]
        elif not meta:
            screen_rows.append(re.sub(r"[^\x20-\x7e]", "?", row))
    exit_line = meta.get("exit", [])
    if len(exit_line) != 2:
        return ["the screen dump is incomplete: no \"#exit CODE TYPE\" line\n"]
    code = int(exit_line[0])
    if code < 0:
        return [f"the interpreter did not start (DOS error {exit_line[1]})\n"]

    def expand(text: str) -> str:
        return expected_text(text, values, case)

    failures = casefile.check_status(case.status, code)
    failures += casefile.check_text("stderr", expand(case.stderr), result.err)
    failures += result.after
    if not job.screen:
        if case.stdout is not None:
            failures += casefile.check_text("stdout", expand(case.stdout), result.out)
        return failures
    cur = meta.get("cursor")
    cursor = (int(cur[0]), int(cur[1])) if cur and len(cur) == 2 else None
    return failures + casefile.check_screen(case, expand, screen_rows, cursor)


# ---- Main -------------------------------------------------------------------------------


def main() -> int:
    ap = dosbox.arguments(__doc__)
    ap.add_argument("-k", dest="select", help="run only cases whose name contains this text")
    ap.add_argument("-j", dest="jobs", type=int, default=0, help="parallel DOSBox sessions")
    ap.add_argument("--measure", action="store_true",
                    help="run CORVMEAS.COM and report stack and heap high-water marks")
    ap.add_argument("files", nargs="*")
    opts = ap.parse_args()
    bin_dir = os.path.realpath(opts.bin_dir)
    programs = {
        "CORVEL.COM": os.path.join(bin_dir, "CORVMEAS.COM" if opts.measure else "CORVEL.COM"),
        "SCRDUMP.COM": os.path.join(bin_dir, "SCRDUMP.COM"),
        "TPROG.COM": os.path.join(bin_dir, "TPROG.COM"),
        "CORVFAIL.COM": os.path.join(bin_dir, "CORVFAIL.COM"),
        "PUSHKEY.COM": os.path.join(bin_dir, "PUSHKEY.COM"),
        "FILLMEM.COM": os.path.join(bin_dir, "FILLMEM.COM"),
        "FILTER.COM": os.path.join(bin_dir, "FILTER.COM"),
        "FDINFO.COM": os.path.join(bin_dir, "FDINFO.COM"),
    }
    if dosbox.cannot_run(list(programs.values())):
        return 1
    files = opts.files or (sorted(glob.glob(os.path.join(ROOT, "tests", "e2e", "cases", "*.case")))
                           + sorted(glob.glob(os.path.join(HERE, "cases", "*.case"))))
    sessions = opts.jobs or min(8, os.cpu_count() or 2)

    def run(cases: list[Case]) -> Iterator[Outcome]:
        planned: list[tuple[Case, list[Job]]] = []
        for case in cases:
            try:
                planned.append((case, plan(case, len(planned) + 1)))
            except Skip as why:
                yield Outcome(case, skipped=str(why))
            except CaseError as exc:
                yield Outcome(case, [f"{exc}\n"])
        jobs = [job for _, case_jobs in planned for job in case_jobs]
        results, (stack, heap) = run_jobs(jobs, sessions, programs, opts.keep)
        for case, case_jobs in planned:
            yield Outcome(case, [report for job in case_jobs
                                 for report in check(job, results.get(job.tag, Result()))])
        if opts.measure:
            print(f"high-water marks: stack {stack} bytes, heap {heap} bytes")

    return casefile.run_suite(files, PLATFORM, opts.select, run)


if __name__ == "__main__":
    sys.exit(main())
