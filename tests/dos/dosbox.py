"""DOSBox for the DOS tests: the configuration, a run of one session with
nothing of the user's DOSBox set-up, and the check that a run can start.

run_dos.py, memory.py and faults.py import it.
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess

CONF = """\
[sdl]
output=surface
waitonerror=false
fullscreen=false
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=dynamic
cputype=auto
cycles=fixed {cycles}
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
keyboardlayout=none
xms={xms}
[autoexec]
"""


def run(root: str, autoexec: list[str], xms: bool, timeout: int,
        cycles: int = 1000000) -> None:
    """Runs one DOSBox session on the autoexec lines, its configuration in
    root/dosbox.conf and its HOME in root/HOME; a session still running after
    timeout seconds is killed (what it did not write is then missing)."""
    conf = os.path.join(root, "dosbox.conf")
    with open(conf, "w") as fh:
        fh.write(CONF.format(cycles=cycles, xms="true" if xms else "false")
                 + "\n".join(autoexec) + "\n")
    home = os.path.join(root, "HOME")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    try:
        subprocess.run(["dosbox", "-conf", conf], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        pass  # what is missing is reported by the checks


def arguments(doc: str) -> argparse.ArgumentParser:
    """The options every DOS test script has: --bin-dir and --keep."""
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("--bin-dir", required=True, help="the DOS build directory")
    ap.add_argument("--keep", help="keep the session directories under this directory")
    return ap


def cannot_run(programs: list[str]) -> bool:
    """True, with the reason and a failed count printed, when DOSBox is not
    installed or one of the programs is not built."""
    if not shutil.which("dosbox"):
        print("dosbox is not installed (apt-get install dosbox)")
    else:
        missing = [p for p in programs if not os.path.exists(p)]
        if not missing:
            return False
        print(f"{missing[0]} is not built")
    print("0 passed, 1 failed")
    return True
