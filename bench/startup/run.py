#!/usr/bin/env python3
"""Start-up, memory, size and bridge figures of the desktop app beside a bare window.

    bench/startup/run.py [--settings] [build dir] [runs]

Runs the app's bench build (the real app with a probe in its build hooks) and a bare GTK 3 /
WebKit window serving a static page from the same scheme with WebKit's default settings,
interleaved, at least 7 times each, on a prepared account (a database with a master password, as
on every start after the first). Prints medians: exec -> first paint of the lock screen's password
field, proportional set size (PSS) of the app process and of the web engine's processes 2 s after
that paint, the stripped binary sizes, and the bridge round trip (median and p99 of 1,000
sequential calls timed on the native side).

With --settings it also runs the bare window with each of the app's engine settings alone and with
all of them, and prints what each does to PSS against the bare window with the defaults.
Starts its own Xvfb when there is no display.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
PER_SETTING = "--settings" in sys.argv[1:]
BUILD = Path(ARGS[0]) if ARGS else ROOT / "build" / "bench"
RUNS = max(7, int(ARGS[1]) if len(ARGS) > 1 else 9)
BIN = BUILD / "bin"


def build():
    if not (BUILD / "CMakeCache.txt").exists():
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DLUMENVINE_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--parallel", "2", "--target", "lumenvine",
                    "lumenvine-bench-app", "bench-bare-window", "bench-prepare-account"],
                   check=True, stdout=subprocess.DEVNULL)


def start_display(env):
    if env.get("DISPLAY"):
        return None
    for number in range(140, 200):
        if not Path(f"/tmp/.X11-unix/X{number}").exists():
            server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24",
                                       "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            for _ in range(100):
                if Path(f"/tmp/.X11-unix/X{number}").exists():
                    env["DISPLAY"] = f":{number}"
                    return server
                time.sleep(0.05)
            server.kill()
    sys.exit("no display and no Xvfb")


def one_run(argv, env):
    started = time.monotonic_ns()  # CLOCK_MONOTONIC, as the probe reports
    process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
    try:
        line = process.stdout.readline()
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
    result = json.loads(line)
    result["start_ms"] = (result["paint_ns"] - started) / 1e6
    result["total_pss_kb"] = result["app_pss_kb"] + result["web_pss_kb"]
    return result


def stripped_size(binary):
    with tempfile.NamedTemporaryFile() as copy:
        subprocess.run(["strip", "-o", copy.name, binary], check=True)
        return os.path.getsize(copy.name)


def variants():
    bare = str(BIN / "bench-bare-window")
    chosen = {"app": [str(BIN / "lumenvine-bench-app")], "bare": [bare]}
    if PER_SETTING:
        names = subprocess.run([bare, "--list"], check=True, capture_output=True,
                               text=True).stdout.split()
        for name in names:
            chosen[f"bare + {name}"] = [bare, name]
        chosen["bare + all"] = [bare, *names]
    return chosen


def main():
    build()
    env = dict(os.environ, NO_AT_BRIDGE="1")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    display = start_display(env)
    home = Path(tempfile.mkdtemp(prefix="lumenvine-bench-"))
    apps = variants()
    try:
        env.update(HOME=str(home), XDG_DATA_HOME=str(home / "data"),
                   XDG_CACHE_HOME=str(home / "cache"), XDG_CONFIG_HOME=str(home / "config"),
                   XDG_RUNTIME_DIR=str(home / "run"))
        (home / "run").mkdir(mode=0o700)
        subprocess.run([BIN / "bench-prepare-account", home / "data" / "io.github.lumenvine"],
                       check=True)
        for argv in (apps["app"], apps["bare"]):  # warm the caches once
            one_run(argv, env)
        results = {name: [] for name in apps}
        for _ in range(RUNS):
            for name, argv in apps.items():
                results[name].append(one_run(argv, env))
    finally:
        shutil.rmtree(home, ignore_errors=True)
        if display:
            display.kill()

    def median(name, key):
        return statistics.median(r[key] for r in results[name])

    sizes = {"app": stripped_size(BIN / "lumenvine"), "bare": stripped_size(BIN / "bench-bare-window")}
    rows = [
        ("exec -> lock screen first paint (ms)", median("app", "start_ms"), median("bare", "start_ms")),
        ("PSS app process (MiB)", median("app", "app_pss_kb") / 1024, median("bare", "app_pss_kb") / 1024),
        ("PSS web engine processes (MiB)", median("app", "web_pss_kb") / 1024,
         median("bare", "web_pss_kb") / 1024),
        ("PSS total (MiB)", median("app", "total_pss_kb") / 1024, median("bare", "total_pss_kb") / 1024),
        ("stripped binary (KiB)", sizes["app"] / 1024, sizes["bare"] / 1024),
        ("bridge round trip, median (us)", median("app", "rt_median_us"), median("bare", "rt_median_us")),
        ("bridge round trip, p99 (us)", median("app", "rt_p99_us"), median("bare", "rt_p99_us")),
    ]
    print(f"{RUNS} interleaved runs each; medians. Goals: start <= 1.05x bare, memory (PSS total) "
          f"<= 0.85x bare, round trip (median and p99) <= 1.05x bare.")
    print(f"{'':40} {'app':>10} {'bare':>10} {'ratio':>7}")
    for label, app, bare in rows:
        print(f"{label:40} {app:10.1f} {bare:10.1f} {app / bare:7.2f}")

    if PER_SETTING:
        base = median("bare", "total_pss_kb")
        print(f"\nPSS (MiB, medians) of the bare window with each engine setting, against WebKit's "
              f"defaults")
        print(f"{'':28} {'app proc':>9} {'web procs':>9} {'total':>9} {'ratio':>7} {'paint ms':>9}")
        for name in apps:
            print(f"{name:28} {median(name, 'app_pss_kb') / 1024:9.1f} "
                  f"{median(name, 'web_pss_kb') / 1024:9.1f} {median(name, 'total_pss_kb') / 1024:9.1f} "
                  f"{median(name, 'total_pss_kb') / base:7.2f} {median(name, 'start_ms'):9.0f}")


if __name__ == "__main__":
    main()
