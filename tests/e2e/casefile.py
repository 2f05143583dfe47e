"""Parser of the end-to-end case files (tests/e2e/FORMAT.md).

Parsing is kept apart from running: a runner (POSIX here, DOSBox for the DOS
build) parses a file into Case records, then builds each case's directory and
fills in the substitutions with values of its own platform ({tmp}, {cwd},
{corvel}, {sep}). What both runners share lives here too: the directory tree
of a case, the checks of what a run produced, and the loop that selects the
cases and reports them.

Texts are kept as str whose characters are bytes 0-255 (latin-1), so exact
bytes survive the escapes; encode them with to_bytes() when writing.
"""

from __future__ import annotations

import difflib
import os
import re
import shutil
import time
from dataclasses import dataclass, field
from typing import Callable, Iterable, Optional

# The length of the case directory's absolute name on both platforms
# ("/tmp/cXXXX" on POSIX, "c:/t/cNNNN" on DOS): the prompt "{cwd}>" then takes
# eleven columns everywhere, and the same lines wrap at the same places.
CASE_DIR_CHARS = 10

# The welcome banner, which {banner} stands for.
BANNER = "\nCorvel (version 0.1 beta)\nA small command interpreter for DOS.\n\n"


class CaseError(Exception):
    """A malformed case file, with the file name and line number."""


@dataclass
class FileSpec:
    path: str  # relative to the case directory, "/" separated, unsubstituted
    content: str  # unsubstituted


@dataclass
class ProgSpec:
    path: str
    executable: bool
    helper: str = "tprog"  # which test program is copied there


@dataclass
class Case:
    name: str
    source: str  # "file:line" of the "===" line
    platform: Optional[str] = None
    args: list[str] = field(default_factory=list)  # words, quotes removed, unsubstituted
    env: list[tuple[str, str]] = field(default_factory=list)
    dirs: list[str] = field(default_factory=list)
    files: list[FileSpec] = field(default_factory=list)
    progs: list[ProgSpec] = field(default_factory=list)
    cwd: Optional[str] = None
    keys: str = ""
    stdout: Optional[str] = None  # None: not checked
    stderr: str = ""
    status: int = 0
    screen: Optional[list[str]] = None  # None: not checked
    cursor: Optional[tuple[int, int]] = None
    small_heap: bool = False  # "heap: small"
    faults: bool = False  # "build: faults"
    hold: int = 0  # DOS: handles taken before the interpreter starts
    times: list[tuple[str, str]] = field(default_factory=list)  # (path, "YYYY-MM-DD HH:MM")
    read_only: list[str] = field(default_factory=list)
    links: list[tuple[str, str, bool]] = field(default_factory=list)  # (name, target, symbolic)
    then: list[FileSpec] = field(default_factory=list)  # files as they must be after the run
    left: list[tuple[str, list[str]]] = field(default_factory=list)  # (directory, its names)

    def runs_on(self, platform: str) -> bool:
        return self.platform is None or self.platform == platform


# ---- Quoted strings and escapes ------------------------------------------------

_SIMPLE_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "0": "\0", "e": "\x1b"}


def _read_quoted(text: str, pos: int, where: str) -> tuple[str, int]:
    """Decodes the quoted string starting at text[pos] == '"'; returns it and
    the position after the closing quote."""
    assert text[pos] == '"'
    out = []
    i = pos + 1
    while i < len(text):
        c = text[i]
        if c == '"':
            return "".join(out), i + 1
        if c == "\\":
            if i + 1 >= len(text):
                break
            n = text[i + 1]
            if n in _SIMPLE_ESCAPES:
                out.append(_SIMPLE_ESCAPES[n])
                i += 2
                continue
            if n == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", text[i + 2 : i + 4]):
                out.append(chr(int(text[i + 2 : i + 4], 16)))
                i += 4
                continue
            raise CaseError(f"{where}: unknown escape \\{n}")
        out.append(c)
        i += 1
    raise CaseError(f"{where}: unterminated quoted string")


def parse_quoted(text: str, where: str) -> str:
    """A value that is exactly one quoted string."""
    text = text.strip()
    if not text.startswith('"'):
        raise CaseError(f"{where}: expected a quoted string")
    value, end = _read_quoted(text, 0, where)
    if text[end:].strip():
        raise CaseError(f"{where}: text after the quoted string")
    return value


def split_words(text: str, where: str) -> list[str]:
    """Words split at blanks; double quotes group (with escapes inside), and a
    word may mix quoted and plain parts. Plain parts are taken literally."""
    words = []
    cur: list[str] = []
    in_word = False
    i = 0
    while i < len(text):
        c = text[i]
        if c in " \t":
            if in_word:
                words.append("".join(cur))
                cur, in_word = [], False
            i += 1
        elif c == '"':
            value, i = _read_quoted(text, i, where)
            cur.append(value)
            in_word = True
        else:
            cur.append(c)
            in_word = True
            i += 1
    if in_word:
        words.append("".join(cur))
    return words


# ---- Substitutions ----------------------------------------------------------------

_KNOWN = ("tmp", "cwd", "corvel", "sep", "banner", "volume", "any")


def substitute(text: str, values: dict[str, str], where: str = "") -> str:
    """Replaces {tmp}, {cwd}, {corvel}, {sep} and {volume} by the runner's
    values, {banner} by the welcome banner, {N*TEXT} by N copies of TEXT (which
    holds no brace), and {{ and }} by single braces. {any} stays as it is
    (check_text reads it). Any other brace is an error."""
    values = dict(values, banner=BANNER, any="{any}")
    values.setdefault("volume", "")
    out = []
    i = 0
    while i < len(text):
        if text.startswith("{{", i):
            out.append("{")
            i += 2
        elif text.startswith("}}", i):
            out.append("}")
            i += 2
        elif text[i] == "{" and re.match(r"\{\d+\*", text[i:]):
            m = re.match(r"\{(\d+)\*([^{}]*)\}", text[i:])
            if not m:
                raise CaseError(f"{where}: bad repetition at {text[i:i + 12]!r}")
            out.append(m.group(2) * int(m.group(1)))
            i += m.end()
        elif text[i] == "{":
            m = re.match(r"\{([a-z]+)\}", text[i:])
            if not m or m.group(1) not in _KNOWN:
                raise CaseError(f"{where}: unknown substitution at {text[i:i + 12]!r}")
            out.append(values[m.group(1)])
            i += m.end()
        elif text[i] == "}":
            raise CaseError(f"{where}: lone '}}' (write '}}}}')")
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def to_bytes(text: str) -> bytes:
    return text.encode("latin-1")


def from_bytes(data: bytes) -> str:
    return data.decode("latin-1")


# ---- The file format ----------------------------------------------------------------

_KEYS = {
    "platform", "args", "env", "dir", "file", "prog", "prog-noexec", "cwd", "keys",
    "stdout", "stderr", "status", "screen", "cursor", "heap", "build", "time", "read-only",
    "then", "left", "fill", "link", "hard-link", "hold",
}


def _number(text: str, where: str, key: str) -> int:
    try:
        return int(text)
    except ValueError:
        raise CaseError(f"{where}: {key} must be a number") from None


def _block_or_exact(value: str, lines: list[str], i: int, where: str) -> tuple[str, int]:
    """The text of a "KEY: = "bytes"" line, or of the "|" lines after it
    (each followed by a newline; the lines between "|repeat N" and "|end" N
    times, and such repeats may nest). Returns the text and the next line
    index."""
    value = value.strip()
    if value.startswith("="):
        return parse_quoted(value[1:], where), i
    if value:
        raise CaseError(f"{where}: expected '= \"...\"' or '|' lines after the key")
    parts: list[list[str]] = [[]]  # the text of the block, then of each open repeat
    counts: list[int] = []  # the count of each open repeat
    while i < len(lines) and lines[i].startswith("|"):
        line = lines[i]
        repeat = re.fullmatch(r"\|repeat (\d+)", line)
        if line == "|" or line.startswith("| "):
            parts[-1].append(line[2:] + "\n")
        elif repeat:
            counts.append(int(repeat.group(1)))
            parts.append([])
        elif line == "|end" and counts:
            body = "".join(parts.pop())
            parts[-1].append(body * counts.pop())
        else:
            raise CaseError(f"{where}: a '|' line must be '|', '| text', '|repeat N' or a "
                            f"'|end' that closes one (line {i + 1})")
        i += 1
    if counts:
        raise CaseError(f"{where}: '|repeat' without its '|end'")
    return "".join(parts[0]), i


def _named_text(value: str, lines: list[str], i: int, where: str) -> tuple[str, str, int]:
    """A name and its text: "NAME = "bytes"" on the line, or NAME and the "|"
    lines after it. Returns both and the next line index."""
    fm = re.match(r'(.*?)\s*=\s*(".*)$', value)
    if fm:
        return fm.group(1), parse_quoted(fm.group(2), where), i
    content, i = _block_or_exact("", lines, i, where)
    return value, content, i


def parse(text: str, filename: str = "<case>") -> list[Case]:
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    cases: list[Case] = []
    names: set[str] = set()
    case: Optional[Case] = None
    i = 0
    while i < len(lines):
        line = lines[i].rstrip("\r")
        where = f"{filename}:{i + 1}"
        i += 1
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("==="):
            name = line[3:].strip()
            if not name:
                raise CaseError(f"{where}: case without a name")
            if name in names:
                raise CaseError(f"{where}: duplicate case name {name!r}")
            names.add(name)
            case = Case(name=name, source=where)
            cases.append(case)
            continue
        if line.startswith("|"):
            raise CaseError(f"{where}: '|' line outside a block")
        m = re.match(r"([a-z-]+):(.*)$", line)
        if not m or m.group(1) not in _KEYS:
            raise CaseError(f"{where}: unknown line {line!r}")
        if case is None:
            raise CaseError(f"{where}: {m.group(1)}: before the first '===' line")
        key, value = m.group(1), m.group(2)
        stripped = value.strip()
        if key == "platform":
            if stripped not in ("posix", "dos"):
                raise CaseError(f"{where}: platform must be posix or dos")
            case.platform = stripped
        elif key == "args":
            case.args = split_words(value, where)
        elif key == "env":
            if "=" not in stripped:
                raise CaseError(f"{where}: env: needs NAME=value")
            name, val = stripped.split("=", 1)
            if val.startswith('"'):
                val = parse_quoted(val, where)
            case.env.append((name, val))
        elif key == "dir":
            case.dirs.append(stripped)
        elif key in ("file", "then"):
            name, content, i = _named_text(stripped, lines, i, where)
            (case.files if key == "file" else case.then).append(FileSpec(name, content))
        elif key == "fill":
            fm = re.fullmatch(r"(.+?)\s+(\d+)", stripped)
            if not fm:
                raise CaseError(f"{where}: fill: needs NAME BYTES")
            case.files.append(FileSpec(fm.group(1), "x" * int(fm.group(2))))
        elif key in ("prog", "prog-noexec"):
            path, _, helper = (part.strip() for part in stripped.partition("="))
            case.progs.append(ProgSpec(path, key == "prog", helper or "tprog"))
        elif key == "left":
            content, i = _block_or_exact("", lines, i, where)
            case.left.append((stripped, content.split("\n")[:-1]))
        elif key == "cwd":
            case.cwd = stripped
        elif key == "keys":
            case.keys += parse_quoted(value, where) if stripped.startswith('"') else stripped
        elif key in ("stdout", "stderr"):
            content, i = _block_or_exact(value, lines, i, where)
            setattr(case, key, content)
        elif key == "status":
            case.status = _number(stripped, where, key)
        elif key == "screen":
            if stripped:
                raise CaseError(f"{where}: screen: takes '|' lines")
            content, i = _block_or_exact("", lines, i, where)
            case.screen = content.split("\n")[:-1]
        elif key == "heap":
            if stripped != "small":
                raise CaseError(f"{where}: heap: must be small")
            case.small_heap = True
        elif key == "hold":
            case.hold = _number(stripped, where, key)
        elif key == "build":
            if stripped != "faults":
                raise CaseError(f"{where}: build: must be faults")
            case.faults = True
        elif key == "time":
            tm = re.fullmatch(r"(.+?)\s+(\d{4}-\d\d-\d\d \d\d:\d\d(?::\d\d)?)", stripped)
            if not tm:
                raise CaseError(f"{where}: time: needs NAME YYYY-MM-DD HH:MM[:SS]")
            case.times.append((tm.group(1), tm.group(2)))
        elif key in ("link", "hard-link"):
            lm = re.fullmatch(r"(.+?)\s*=\s*(.+)", stripped)
            if not lm:
                raise CaseError(f"{where}: {key}: needs NAME = TARGET")
            case.links.append((lm.group(1), lm.group(2), key == "link"))
        elif key == "read-only":
            case.read_only.append(stripped)
        elif key == "cursor":
            cm = re.fullmatch(r"(\d+)\s+(\d+)", stripped)
            if not cm:
                raise CaseError(f"{where}: cursor: needs ROW COL")
            case.cursor = (int(cm.group(1)), int(cm.group(2)))
    for c in cases:
        if (c.then or c.left) and (c.screen is not None or c.cursor is not None):
            raise CaseError(f"{c.source}: then: and left: do not go with screen: or cursor:")
    return cases


def parse_file(path: str) -> list[Case]:
    with open(path, "rb") as fh:
        return parse(from_bytes(fh.read()), path)


def trim_screen(rows: list[str]) -> list[str]:
    """Rows with trailing blanks cut and trailing empty rows dropped."""
    rows = [r.rstrip(" ") for r in rows]
    while rows and rows[-1] == "":
        rows.pop()
    return rows


# ---- The case directory, shared by the runners ----------------------------------


def build_tree(case: Case, root: str, values: dict[str, str], helper: Callable[[str], str],
               host_path: Callable[[str], str] = lambda p: p) -> None:
    """Makes the case's directories, files and programs under root, and the
    directory the interpreter runs in. helper gives the host's file of a test
    program by its name ("tprog"); host_path turns a name of the case
    (substituted) into the host's relative name."""
    where = case.source

    def place(name: str) -> str:
        return os.path.join(root, host_path(substitute(name, values, where)))

    for d in case.dirs:
        os.makedirs(place(d), exist_ok=True)
    for f in case.files:
        path = place(f.path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as fh:
            fh.write(to_bytes(substitute(f.content, values, where)))
    for p in case.progs:
        path = place(p.path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(helper(p.helper), path)
        os.chmod(path, 0o755 if p.executable else 0o644)
    cwd = values["cwd"][len(values["tmp"]):].strip("/")
    os.makedirs(os.path.join(root, cwd), exist_ok=True)
    for name, target, symbolic in case.links:
        if symbolic:
            os.symlink(target, place(name))
        else:
            os.link(place(target), place(name))
    for name in case.read_only:
        path = place(name)
        os.chmod(path, os.stat(path).st_mode & ~0o222)
    # Last, as making the entries above changes their directories' times.
    for name, when in case.times:
        stamp = time.mktime(time.strptime(when if when.count(":") == 2 else when + ":00",
                                          "%Y-%m-%d %H:%M:%S"))
        os.utime(place(name), (stamp, stamp))


# ---- Checks, shared by the runners ---------------------------------------------


def _host_entry(root: str, name: str, fold: bool) -> Optional[str]:
    """The host's path of the case's relative name under root, or None; with
    fold, each component is found whatever its case (DOSBox writes upper
    case)."""
    path = root
    for part in [p for p in re.split(r"[\\/]", name) if p]:
        found = part if os.path.exists(os.path.join(path, part)) else None
        if fold and not found and os.path.isdir(path):
            found = next((e for e in os.listdir(path) if e.lower() == part.lower()), None)
        if not found:
            return None
        path = os.path.join(path, found)
    return path


def check_after(case: Case, root: str, expand: Callable[[str], str], fold: bool) -> list[str]:
    """The files (then:) and the directory listings (left:) after the run,
    under root. With fold (DOS), names are compared without regard to case and
    "\r\n" reads as "\n" (in the file and in what it must hold)."""
    failures = []
    for f in case.then:
        path = _host_entry(root, expand(f.path), fold)
        if path is None or not os.path.isfile(path):
            failures.append(f"then: {f.path} is not there\n")
            continue
        with open(path, "rb") as fh:
            got = from_bytes(fh.read())
        want = expand(f.content)
        if fold:
            got, want = got.replace("\r\n", "\n"), want.replace("\r\n", "\n")
        failures += check_text(f"then: {f.path}", want, got)
    for d, names in case.left:
        path = _host_entry(root, expand(d), fold)
        got = sorted(os.listdir(path)) if path and os.path.isdir(path) else ["(no directory)"]
        want = sorted(expand(n) for n in names)
        if fold:
            got, want = sorted(g.lower() for g in got), sorted(w.lower() for w in want)
        failures += check_text(f"left: {d}", "".join(n + "\n" for n in want),
                               "".join(n + "\n" for n in got))
    return failures


def check_text(label: str, expected: str, actual: str) -> list[str]:
    """Exact, but that {any} in expected stands for any run of characters
    within a line."""
    if "{any}" in expected:
        pattern = "[^\n]*".join(re.escape(p) for p in expected.split("{any}"))
        if re.fullmatch(pattern, actual):
            return []
    return [] if expected == actual else [diff(label, expected, actual)]


def check_status(expected: int, actual: int) -> list[str]:
    return [] if expected == actual else [f"status: expected {expected}, got {actual}\n"]


def check_screen(case: Case, expand: Callable[[str], str], rows: list[str],
                 cursor: Optional[tuple[int, int]]) -> list[str]:
    """Compares the rows and the cursor of a screen with the case's. The
    expected rows are expanded as one text, so that a substitution may stand
    for several rows ({banner} for four)."""
    failures = []
    if case.screen is not None:
        expected = trim_screen(expand("".join(r + "\n" for r in case.screen)).split("\n"))
        actual = trim_screen(rows)
        if expected != actual:
            failures.append(diff("screen", "".join(r + "\n" for r in expected),
                                 "".join(r + "\n" for r in actual)))
    if case.cursor is not None and cursor != case.cursor:
        failures.append(f"cursor: expected {case.cursor}, got {cursor}\n")
    return failures


# ---- Reporting, shared by the runners ------------------------------------------


def show_lines(text: str) -> list[str]:
    """Lines for a diff, with control characters made visible."""
    out = []
    for line in text.splitlines(keepends=True):
        body = line[:-1] if line.endswith("\n") else line
        out.append(repr(body)[1:-1] + ("" if line.endswith("\n") else "  <no newline>") + "\n")
    return out


def diff(label: str, expected: str, actual: str) -> str:
    """A unified diff of an expected and an actual text."""
    lines = difflib.unified_diff(show_lines(expected), show_lines(actual),
                                 fromfile=f"{label} expected", tofile=f"{label} actual")
    return "".join(lines) or f"{label}: texts differ only in ways not shown\n"


@dataclass
class Outcome:
    case: Case
    failures: list[str] = field(default_factory=list)  # reports; empty: passed
    skipped: Optional[str] = None  # why the case cannot run on the platform


def run_suite(paths: list[str], platform: str, select: Optional[str],
              run: Callable[[list[Case]], Iterable[Outcome]]) -> int:
    """Parses the files, runs the cases that run on the platform and whose
    name contains select, and reports each as it comes: "ok", "FAIL" with its
    reports, or "skip" with the reason. The last line printed is "N passed,
    N failed" and the skipped count, if any; returns the exit status."""
    cases: list[Case] = []
    failed = passed = skipped = 0
    for path in paths:
        try:
            file_cases = parse_file(path)
        except (CaseError, OSError) as exc:
            print(f"ERROR {exc}")
            failed += 1
            continue
        cases += [c for c in file_cases
                  if c.runs_on(platform) and (not select or select in c.name)]
    for outcome in run(cases):
        case = outcome.case
        if outcome.skipped is not None:
            skipped += 1
            print(f"skip {case.name} ({case.source}): {outcome.skipped}")
        elif outcome.failures:
            failed += 1
            print(f"FAIL {case.name} ({case.source})")
            for report in outcome.failures:
                print("".join("    " + line for line in report.splitlines(True)), end="")
        else:
            passed += 1
            print(f"ok   {case.name}")
    print(f"{passed} passed, {failed} failed" + (f" ({skipped} skipped)" if skipped else ""))
    return 1 if failed else 0
