#!/usr/bin/env python3
"""Checks that Corvel installs as a Linux tool.

check.py man|prefix|deb --source DIR --build DIR --cmake CMAKE --cpack CPACK

man     the manual page doc/corvel.1 formats with groff without a warning
prefix  "cmake --install BUILD --prefix P --strip" gives P/bin/corvel, stripped,
        which runs, P/share/man/man1/corvel.1.gz, the page as written, and
        Debian's copyright and changelog under P/share/doc/corvel
deb     "cpack -G DEB" makes a package that holds the same, with the program
        stripped, and lintian (installed with apt-get when it is missing)
        finds no error in it

Exit status 0 when the check passes, 77 when a tool it needs is missing
(skipped), 1 otherwise.
"""

from __future__ import annotations

import argparse
import glob
import gzip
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


def has_symbols(program: str) -> bool | None:
    """Whether the ELF file still has a symbol table (None: readelf is missing)."""
    readelf = shutil.which("readelf")
    if not readelf:
        return None
    sections = subprocess.run([readelf, "-S", "-W", program], capture_output=True,
                              text=True).stdout
    return " .symtab " in sections


def check_tree(root: str, source: str) -> str | None:
    """What is wrong with an installed tree under root (a prefix, or a package's
    contents under root/usr), or None."""
    program = os.path.join(root, "bin", "corvel")
    page = os.path.join(root, "share", "man", "man1", "corvel.1.gz")
    docs = os.path.join(root, "share", "doc", "corvel")
    if not os.access(program, os.X_OK):
        return f"{program} is not installed as a program"
    if has_symbols(program):
        return f"{program} is not stripped"
    for name in (page, os.path.join(docs, "copyright"), os.path.join(docs, "changelog.gz")):
        if not os.path.isfile(name):
            return f"{name} is not installed"
    with gzip.open(page, "rb") as a, open(os.path.join(source, "doc", "corvel.1"), "rb") as b:
        if a.read() != b.read():
            return f"{page} differs from doc/corvel.1"
    run = subprocess.run([program, "--version"], capture_output=True, text=True)
    if run.returncode != 0 or run.stdout != VERSION:
        return f"{program} --version gave {run.stdout!r}, status {run.returncode}"
    return None


def check_prefix(opts: argparse.Namespace) -> int:
    with tempfile.TemporaryDirectory(prefix="corvel-install-") as prefix:
        proc = subprocess.run([opts.cmake, "--install", opts.build, "--prefix", prefix, "--strip"],
                              capture_output=True, text=True)
        if proc.returncode != 0:
            return fail(f"cmake --install:\n{proc.stdout}{proc.stderr}")
        wrong = check_tree(prefix, opts.source)
        if wrong:
            return fail(wrong)
    return 0


def find_lintian() -> str | None:
    """lintian, installed with apt-get first when it is missing (as root, or
    through sudo)."""
    lintian = shutil.which("lintian")
    if lintian or not shutil.which("apt-get"):
        return lintian
    sudo = [] if os.geteuid() == 0 else ["sudo", "-n"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    install = sudo + ["apt-get", "install", "-y", "-q", "lintian"]
    if subprocess.run(install, capture_output=True, env=env).returncode != 0:
        subprocess.run(sudo + ["apt-get", "update", "-q"], capture_output=True, env=env)
        subprocess.run(install, capture_output=True, env=env)
    return shutil.which("lintian")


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
        if "./usr/share/lintian/overrides/corvel" not in names:
            return fail(f"the lintian override is not in the package:\n{listing}")
        contents = os.path.join(out, "contents")
        subprocess.run([dpkg_deb, "-x", debs[0], contents], check=True)
        wrong = check_tree(os.path.join(contents, "usr"), opts.source)
        if wrong:
            return fail(f"in the package: {wrong}\n{listing}")
        fields = subprocess.run([dpkg_deb, "--field", debs[0], "Package", "Version", "Maintainer"],
                                capture_output=True, text=True).stdout
        if fields != ("Package: corvel\nVersion: 0.1~beta\n"
                      "Maintainer: Corvel developers <corvel@corvel.localhost>\n"):
            return fail(f"package fields:\n{fields}")
        lintian = find_lintian()
        if not lintian:
            print("skipped: lintian is not installed and could not be")
            return SKIP
        lint = subprocess.run([lintian, "--fail-on", "error", debs[0]], capture_output=True,
                              text=True)
        errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
        if lint.returncode != 0 or errors:
            return fail(f"lintian {debs[0]}:\n{lint.stdout}{lint.stderr}")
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
