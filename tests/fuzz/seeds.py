#!/usr/bin/env python3
"""Makes the seed corpus of every fuzz target from the end-to-end case tables
(tests/e2e/cases/*.case): seeds.py OUTDIR writes OUTDIR/<target>/<sha1>, one
file an input, in the input format each target's source describes. The
regression inputs in tests/fuzz/regress/<target>/ are copied in too."""

import hashlib
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import casefile  # noqa: E402

SEP = b"\x1e"
VALUES = {"tmp": ".", "cwd": ".", "corvel": "corvel", "sep": ":"}

# Terminal key sequences of the kinds the decoder knows, and some it drops.
SEQUENCES = [
    b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1b[H", b"\x1b[F", b"\x1bOA", b"\x1bOH",
    b"\x1bOP", b"\x1bOS", b"\x1b[1~", b"\x1b[2~", b"\x1b[3~", b"\x1b[4~", b"\x1b[5~",
    b"\x1b[6~", b"\x1b[7~", b"\x1b[8~", b"\x1b[11~", b"\x1b[15~", b"\x1b[17~", b"\x1b[21~",
    b"\x1b[23~", b"\x1b[24~", b"\x1b[1;5C", b"\x1b[3;2~", b"\x1b[[A", b"\x1b[[E",
    b"\x1b[<0;10;5M", b"\x1b[?1;2c", b"\x1b[200~", b"\x1b x", b"\x1bx", b"\x1b\x1b[A",
    b"\x1b" + SEP + b"a", b"\x1b[" + SEP + b"A", b"\x1b\x7f", b"\x1b\x00", b"\x7f\x00",
]


def sub(text):
    try:
        return casefile.substitute(text, VALUES)
    except Exception:  # a brace the substitution does not know: as it is
        return text


def b(text):
    return casefile.to_bytes(sub(text))


def quoted(word):
    return '"' + word + '"' if (" " in word or not word) else word


class Seeds:
    def __init__(self, out):
        self.out = out
        self.seen = set()

    def add(self, target, data):
        data = bytes(data)
        key = (target, data)
        if key in self.seen:
            return
        self.seen.add(key)
        d = os.path.join(self.out, target)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)


def lines_of(case):
    """Every line of the case's scripts and of its keys, with whether it is
    typed (keys) or read from a script."""
    for f in case.files:
        for line in sub(f.content).replace("\r\n", "\n").split("\n"):
            yield line, False
    for line in sub(case.keys).replace("\n", "\r").split("\r"):
        yield line, True


def add_case(seeds, case):
    env = b"\n".join(b(f"{k}={v}") for k, v in case.env)
    keys = b(case.keys)
    files = []
    for f in case.files:
        files.append(b(f.path) + b"\n" + b(f.content))
    for p in case.progs:
        files.append((b"!" if p.executable else b"") + b(p.path) + b"\n\x7fELF\x02\x01\x01")
    for d in case.dirs:
        files.append(b(d) + b"/.keep\n")
    args = b(" ".join(quoted(w) for w in case.args))
    flags = b"t" if case.screen is not None else b""
    seeds.add("interp", SEP.join([flags, args, env, keys] + files))

    aliases = []
    for line, _ in lines_of(case):
        word = line.strip().lstrip("@")
        if word.lower().startswith("alias ") and "=" in word:
            aliases.append(casefile.to_bytes(word[6:].strip()))
    script = b(case.files[0].content) if case.files else b""
    arguments = b(" ".join(case.args[2:])) if len(case.args) > 2 else b""
    for line, typed in lines_of(case):
        if not line.strip():
            continue
        seeds.add("line", SEP.join([b"c" if typed else b"", env, b"\n".join(aliases), arguments,
                                    casefile.to_bytes(line), script, keys]))
        words = line.strip().lstrip("@").split()
        if words:
            path = dict(case.env).get("PATH", "")
            pattern = words[2] if len(words) > 2 and words[1].lower() == "exist" else ""
            seeds.add("search", SEP.join([casefile.to_bytes(words[0]), b(path),
                                          casefile.to_bytes(pattern)]))

    names = b"\n".join(b(f.path) for f in case.files if "/" not in f.path)
    for line, _ in lines_of(case):
        words = line.strip().lstrip("@").split()
        if len(words) >= 3 and words[0].lower() in ("ren", "rename"):
            seeds.add("files", SEP.join([names, casefile.to_bytes(words[1]),
                                         casefile.to_bytes(words[2])]))
        elif len(words) >= 2 and words[0].lower() in ("dir", "del", "type", "copy"):
            seeds.add("files", SEP.join([names, casefile.to_bytes(words[-1])]))
    if keys:
        seeds.add("editor", bytes([11, 0]) + keys)
        seeds.add("editor", bytes([70, 1]) + keys)
        seeds.add("keys", keys)
    for f in case.files:
        content = b(f.content)
        seeds.add("stream", content + SEP + b"g\x7ft\x00g\x7fg\x05s\x00g\x7fe\x00")
        seeds.add("stream", content + SEP + b"g\x10t\x00g\x02z\x01t\x00g\xffs\x01g\xffe\x00")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: seeds.py OUTDIR")
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    seeds = Seeds(out)
    cases_dir = os.path.join(ROOT, "tests", "e2e", "cases")
    for name in sorted(os.listdir(cases_dir)):
        if name.endswith(".case"):
            for case in casefile.parse_file(os.path.join(cases_dir, name)):
                add_case(seeds, case)
    for s in SEQUENCES:
        seeds.add("keys", s)
        seeds.add("editor", bytes([11, 0]) + s.replace(b"\x1b[", b"\x00"))
    regress = os.path.join(HERE, "regress")
    if os.path.isdir(regress):
        for target in sorted(os.listdir(regress)):
            for name in sorted(os.listdir(os.path.join(regress, target))):
                with open(os.path.join(regress, target, name), "rb") as f:
                    seeds.add(target, f.read())
    for target in sorted({t for t, _ in seeds.seen}):
        print(f"{target}: {len(os.listdir(os.path.join(out, target)))} seeds")


if __name__ == "__main__":
    main()
