#!/usr/bin/env python3
"""What the idle program costs the machine.

Starts the real Linux program on the X server named by DISPLAY, with the cabinet simulator as its
tool and no cabinet, and measures the processor time it takes (all its threads, and the tool runs
it has waited for) over a stretch of seconds with the window shown, covered by another window and
minimised, and how often the animated panel changes on the screen while it is shown. It does so
for GL as the program draws (on Mesa's llvmpipe here), for GL as it drew before frames were paced
(QUILLMERE_FRAME_PACING=off: the whole frame on every pass, minimised or not), and for the
processor's frame (only OpenGL 3.0 offered, as MESA_GL_VERSION_OVERRIDE makes it), and prints
the figures side by side. It asserts nothing.

Without a window manager the window is minimised as a window manager does it: it is unmapped.
Standard library only; needs xwininfo, xdotool and ImageMagick's import.
"""
import argparse
import ctypes
import ctypes.util
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CONFIGURATIONS = [
    ("GL, paced", {}),
    ("GL, every pass (before)", {"QUILLMERE_FRAME_PACING": "off"}),
    ("processor's frame", {"MESA_GL_VERSION_OVERRIDE": "3.0", "MESA_GLSL_VERSION_OVERRIDE": "130"}),
]
STATES = ["window shown", "window covered", "window minimised"]


def ticks_per_second():
    return os.sysconf(os.sysconf_names["SC_CLK_TCK"])


def cpu_seconds(pid):
    """User and system time of the process and of the children it has waited for."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the name: state is field 3; utime, stime, cutime, cstime are fields 14 to 17.
    utime, stime, cutime, cstime = (int(v) for v in fields[11:15])
    return (utime + stime + cutime + cstime) / ticks_per_second()


def find_window(title):
    out = subprocess.run(["xwininfo", "-root", "-children"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
    for line in out.splitlines():
        found = re.match(r'\s*(0x[0-9a-f]+) "(.*)":\s+\(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', line)
        if found and found.group(2) == title:
            return int(found.group(1), 16), int(found.group(5)), int(found.group(6))
    return None


def wait_for(what, probe, seconds=30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    raise SystemExit("idle_bench: %s did not happen within %.0f s" % (what, seconds))


class Cover:
    """A window of another client over the whole screen, as another program raised over all."""

    def __enter__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        # No window manager runs: the window goes where it is put, over everything.
        window = x.XCreateSimpleWindow(self.display, x.XDefaultRootWindow(self.display), 0, 0,
                                       4000, 4000, 0, 0, 0)
        x.XMapRaised(self.display, window)
        x.XFlush(self.display)
        return self

    def __exit__(self, *exc):
        self.x.XCloseDisplay(self.display)  # its window goes with the connection


def panel_changes(origin, seconds):
    """How many times a second a patch of the animated panel changes on the screen."""
    x, y = origin[0] + 300, origin[1] + 200
    looks = 0
    last = None
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        shot = subprocess.run(["import", "-window", "root", "-crop", "40x40+%d+%d" % (x, y),
                               "rgb:-"], stdout=subprocess.PIPE).stdout
        digest = hashlib.md5(shot).digest()
        looks += digest != last
        last = digest
    return (looks - 1) / seconds


def measure(program, seconds, env_changes):
    root = tempfile.mkdtemp(prefix="quillmere-idle-bench-")
    try:
        state = os.path.join(root, "cabinet")
        runtime = os.path.join(root, "runtime")
        temporary = os.path.join(root, "tmp")
        os.makedirs(state)
        os.makedirs(runtime, mode=0o700)
        os.makedirs(temporary)
        with open(os.path.join(state, "link"), "w") as f:
            f.write("none\n")
        env = dict(os.environ, CABINET_SIM_STATE=state, XDG_RUNTIME_DIR=runtime,
                   TMPDIR=temporary, SDL_AUDIODRIVER="dummy", **env_changes)
        process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # SDL makes a shaped window off the screen and puts it in place once it has its shape.
            window, x, y = wait_for("the window on the screen",
                                    lambda: (lambda w: w if w and min(w[1:]) >= 0 else None)(
                                        find_window("Quillmere")))
            time.sleep(3.0)  # start-up's own work (the music's decode) is over
            figures = {}
            changes = panel_changes((x, y), 4.0)
            for state_name in STATES:
                if state_name == "window minimised":
                    subprocess.run(["xdotool", "windowunmap", str(window)], check=True)
                cover = Cover() if state_name == "window covered" else None
                if cover:
                    cover.__enter__()
                time.sleep(1.0)
                start_cpu, start = cpu_seconds(process.pid), time.monotonic()
                time.sleep(seconds)
                used = cpu_seconds(process.pid) - start_cpu
                figures[state_name] = used / (time.monotonic() - start)
                if cover:
                    cover.__exit__()
            return figures, changes
        finally:
            process.kill()
            process.wait()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the Linux build's Quillmere")
    parser.add_argument("--seconds", type=float, default=20.0,
                        help="length of each measurement (default 20)")
    args = parser.parse_args()
    results = [(name,) + measure(args.program, args.seconds, env)
               for name, env in CONFIGURATIONS]
    print("idle program, processor seconds per second over %.0f s each:" % args.seconds)
    print("  %-22s" % "" + "".join("%26s" % name for name, _, _ in results))
    for state_name in STATES:
        print("  %-22s" % state_name
              + "".join("%26.3f" % figures[state_name] for _, figures, _ in results))
    print("  %-22s" % "panel changes a second"
          + "".join("%26.1f" % changes for _, _, changes in results))
    for name, figures, _ in results:
        if figures["window shown"] > 0:
            print("  %s: minimised / shown %.3f, covered / shown %.3f"
                  % (name, figures["window minimised"] / figures["window shown"],
                     figures["window covered"] / figures["window shown"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
