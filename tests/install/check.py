#!/usr/bin/env python3
"""Checks that Corvel installs as a Linux tool.

check.py man|prefix|deb --source DIR --build DIR --cmake CMAKE --cpack CPACK

man     the manual page doc/corvel.1 formats with groff without a warning
prefix  "cmake --install BUILD --prefix P" gives P/bin/corvel, which runs, and
        P/share/man/man1/corvel.1, the page as written
deb     "cpack -G DEB" makes a package that holds both

Exit status 0 when the check passes, 77 when a tool it needs is missing
(skipped), 1 otherwise.
"""

from __future__ import annotations

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
VERSION = "Corvel version 0.1 beta\n"


def fail(message: str) -> int:
    print(f"FAIL {message}")
    return 1


def check_man(opts: argparse.Namespace) -> int:
    groff = shutil.which("groff")
    if not groff:
        print("skipped: groff is not installed")
        return SKIP
    page = os.path.join(opts.source, "doc", "corvel.1")
    proc = subprocess.run([groff, "-man", "-ww", "-z", page], capture_output=True, text=True)
    if proc.returncode != 0 or proc.stderr or proc.stdout:
        return fail(f"groff -man -ww -z {page}:\n{proc.stdout}{proc.stderr}")
    return 0


def check_prefix(opts: argparse.Namespace) -> int:
    with tempfile.TemporaryDirectory(prefix="corvel-install-") as prefix:
        proc = subprocess.run([opts.cmake, "--install", opts.build, "--prefix", prefix],
                              capture_output=True, text=True)
        if proc.returncode != 0:
            return fail(f"cmake --install:\n{proc.stdout}{proc.stderr}")
        program = os.path.join(prefix, "bin", "corvel")
        page = os.path.join(prefix, "share", "man", "man1", "corvel.1")
        if not os.access(program, os.X_OK):
            return fail(f"{program} is not installed as a program")
        if not os.path.isfile(page):
            return fail(f"{page} is not installed")
        with open(page, "rb") as a, open(os.path.join(opts.source, "doc", "corvel.1"), "rb") as b:
            if a.read() != b.read():
                return fail(f"{page} differs from doc/corvel.1")
        run = subprocess.run([program, "--version"], capture_output=True, text=True)
        if run.returncode != 0 or run.stdout != VERSION:
            return fail(f"{program} --version gave {run.stdout!r}, status {run.returncode}")
    return 0


def check_deb(opts: argparse.Namespace) -> int:
    dpkg_deb = shutil.which("dpkg-deb")
    if not dpkg_deb:
        print("skipped: dpkg-deb is not installed")
        return SKIP
    config = os.path.join(opts.build, "CPackConfig.cmake")
    with tempfile.TemporaryDirectory(prefix="corvel-deb-") as out:
        proc = subprocess.run([opts.cpack, "-G", "DEB", "--config", config, "-B", out],
                              capture_output=True, text=True)
        if proc.returncode != 0:
            return fail(f"cpack -G DEB:\n{proc.stdout}{proc.stderr}")
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            return fail(f"cpack made {debs}, not one package")
        listing = subprocess.run([dpkg_deb, "--contents", debs[0]], capture_output=True,
                                 text=True).stdout
        names = {line.split()[-1] for line in listing.splitlines() if line.strip()}
        for want in ("./usr/bin/corvel", "./usr/share/man/man1/corvel.1"):
            if want not in names:
                return fail(f"{want} is not in the package:\n{listing}")
        fields = subprocess.run([dpkg_deb, "--field", debs[0], "Package", "Version"],
                                capture_output=True, text=True).stdout
        if fields != "Package: corvel\nVersion: 0.1~beta\n":
            return fail(f"package fields:\n{fields}")
    return 0


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("check", choices=("man", "prefix", "deb"))
    ap.add_argument("--source", required=True, help="the source tree")
    ap.add_argument("--build", required=True, help="the configured and built tree")
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--cpack", default="cpack")
    opts = ap.parse_args()
    checks = {"man": check_man, "prefix": check_prefix, "deb": check_deb}
    return checks[opts.check](opts)


if __name__ == "__main__":
    sys.exit(main())
