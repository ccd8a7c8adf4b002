#!/usr/bin/env python3
"""Measures the bench programs beside a bare Qt window; run through scripts/bench.

Needs a running X display (DISPLAY), the Release build made by scripts/bench
and xdotool. For each program, in alternating rounds with a bare window of the
same client size:

  launch   start to the first window mapped (launch_timer watches the display)
  memory   PSS from /proc/PID/smaps_rollup after Open and --ticks ticks
  cpu      CPU time of all threads (/proc/PID/task/*/schedstat) over
           --cpu-seconds of polling, divided by the number of 100 ms ticks

Prints medians with min and max, and the ratio program / bare window of each
pair; writes everything to a JSON file. Exits 0 whatever it measured.

Then (--soak-minutes, 15 by default) all the programs run side by side, polling after
Open, and their PSS is sampled every 30 s: the growth from the first minute
to the end, and over the second half, shows whether memory stays flat.
"""

import argparse
import ctypes
import datetime
import json
import os
import platform
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

from read_bench import measure_read, print_read

TICK_SECONDS = 0.1
SOAK_SAMPLE_SECONDS = 30
SOAK_SETTLE_SECONDS = 60
PR_SET_CHILD_SUBREAPER = 36


def parse_arguments():
    parser = argparse.ArgumentParser(
        prog="scripts/bench",
        description="Launch time, memory and CPU per tick of the bench programs, "
        "each against a bare Qt window of the same size.",
    )
    parser.add_argument("--launch-rounds", type=int, default=10, metavar="N",
                        help="counted launch pairs per program (default 10)")
    parser.add_argument("--rounds", type=int, default=3, metavar="N",
                        help="counted memory and CPU pairs per program (default 3)")
    parser.add_argument("--cpu-seconds", type=float, default=60, metavar="S",
                        help="polling time over which CPU is measured (default 60)")
    parser.add_argument("--ticks", type=int, default=100, metavar="N",
                        help="ticks after Open before the PSS is read (default 100)")
    parser.add_argument("--soak-minutes", type=float, default=15, metavar="M",
                        help="then poll M minutes with every program at once and "
                        "report PSS growth (default 15; 0: no soak)")
    parser.add_argument("--programs", nargs="+", metavar="PROGRAM",
                        help="measure only these programs")
    parser.add_argument("--no-session-bus", action="store_true",
                        help="run the display session without a session bus (by default "
                        "it has a private one, as a desktop session has)")
    parser.add_argument("--read-rounds", type=int, default=5, metavar="N",
                        help="rounds of lnc_bench's chip.read() against lnc-reg's read in "
                        "C++ (default 5; 0: none)")
    parser.add_argument("--read-calls", type=int, default=20000, metavar="N",
                        help="reads per round (default 20000)")
    parser.add_argument("--read-only", action="store_true",
                        help="measure only the reads, not the windows")
    parser.add_argument("--json", metavar="FILE", help="default: BUILD/bench.json")
    # Given by scripts/bench.
    parser.add_argument("--build", default="build-bench", help=argparse.SUPPRESS)
    parser.add_argument("--button", action="append", default=[], help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    arguments.buttons = {}
    for entry in arguments.button:
        program, centre = entry.split("=")
        x, y = centre.split(",")
        arguments.buttons[program] = (int(x), int(y))
    if not arguments.programs:
        arguments.programs = list(arguments.buttons)
    return arguments


# --- one running program ----------------------------------------------------

class Launched:
    """A program started by launch_timer, from its start to its first window."""

    def __init__(self, build, command, log):
        timer = Path(build, "bin", "launch_timer")
        result = subprocess.run([str(timer), *command], stdout=subprocess.PIPE, stderr=log,
                                text=True, check=False)
        fields = result.stdout.split()
        if len(fields) != 3:
            raise RuntimeError(f"launch_timer gave no result for {command[0]}")
        self.pid = int(fields[0])
        self.window = int(fields[1])
        self.launch_ms = float(fields[2])
        if result.returncode != 0 or self.window == 0:
            self.stop()
            raise RuntimeError(f"{command[0]} mapped no window")

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass

    def title(self):
        return xdotool("getwindowname", str(self.window)).strip()

    def client_size(self):
        values = dict(line.split("=", 1)
                      for line in xdotool("getwindowgeometry", "--shell",
                                          str(self.window)).split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, x, y):
        xdotool("mousemove", "--window", str(self.window), str(x), str(y), "click", "1")

    def pss_kib(self):
        """Pss and its parts from smaps_rollup, in KiB."""
        figures = {}
        with open(f"/proc/{self.pid}/smaps_rollup", encoding="ascii") as rollup:
            for line in rollup:
                name, _, rest = line.partition(":")
                if name in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem"):
                    figures[name] = int(rest.split()[0])
        return figures

    def cpu_ns(self):
        """CPU time of all threads so far, in nanoseconds."""
        total = 0
        tasks = Path(f"/proc/{self.pid}/task")
        for task in tasks.iterdir():
            try:
                total += int((task / "schedstat").read_text().split()[0])
            except (FileNotFoundError, ProcessLookupError):
                pass  # a thread that ended meanwhile
        return total


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], stdout=subprocess.PIPE, text=True,
                          check=True).stdout


# --- measuring ----------------------------------------------------------------

def measure_launch(build, command, log):
    launched = Launched(build, command, log)
    launched.stop()
    return launched.launch_ms


def measure_resources(build, command, button, wait_for_open, settings, log):
    """Launch, click Open, wait the ticks, read PSS, then measure CPU over the window."""
    launched = Launched(build, command, log)
    try:
        time.sleep(0.5)  # the window lays itself out and paints
        clicked = time.monotonic()
        launched.click(*button)
        opened = wait_until_open(launched) if wait_for_open else None
        time.sleep(max(0.0, clicked + settings.ticks * TICK_SECONDS - time.monotonic()))
        pss = launched.pss_kib()
        start_ns, start = launched.cpu_ns(), time.monotonic()
        time.sleep(settings.cpu_seconds)
        end_ns, end = launched.cpu_ns(), time.monotonic()
        ticks = (end - start) / TICK_SECONDS
        return {
            "pss_kib": pss["Pss"],
            "pss_parts_kib": pss,
            "cpu_ms_per_tick": (end_ns - start_ns) / 1e6 / ticks,
            "opened": opened,
        }
    finally:
        launched.stop()


def wait_until_open(launched, seconds=5):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if "Quillon" in launched.title():
            return True
        time.sleep(0.05)
    return False


def measure_soak(settings, log):
    """Every program at once, polling after Open; PSS sampled over the soak."""
    launched = {}
    samples = {}
    try:
        # One after the other: each window opens in the middle of the display,
        # over the one before, so its Open button is clicked before the next
        # window covers it.
        opened = {}
        for program in settings.programs:
            running = Launched(settings.build, [str(Path(settings.build, "bin", program))], log)
            launched[program] = running
            time.sleep(0.5)
            running.click(*settings.buttons[program])
            opened[program] = wait_until_open(running)
            samples[program] = []
        start = time.monotonic()
        end = start + settings.soak_minutes * 60
        while True:
            now = time.monotonic()
            for program, running in launched.items():
                samples[program].append([round(now - start, 1), running.pss_kib()["Pss"]])
            if now >= end:
                break
            time.sleep(min(SOAK_SAMPLE_SECONDS, end - now))
    finally:
        for running in launched.values():
            running.stop()

    def at_or_after(points, seconds):
        return next((kib for t, kib in points if t >= seconds), points[-1][1])

    results = {}
    for program, points in samples.items():
        last = points[-1][1]
        settled = at_or_after(points, SOAK_SETTLE_SECONDS)
        half = at_or_after(points, points[-1][0] / 2)
        results[program] = {
            "opened": opened[program],
            "samples_s_kib": points,
            "settled_kib": settled,
            "end_kib": last,
            "growth_kib": last - settled,
            "second_half_growth_kib": last - half,
        }
    return results


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def pairs_summary(program, bare):
    ratios = [a / b for a, b in zip(program, bare) if b > 0]
    return {
        "program": program,
        "bare": bare,
        "program_summary": summary(program),
        "bare_summary": summary(bare),
        "ratio_summary": summary(ratios) if ratios else None,
    }


def measure_program(program, settings, log):
    build = settings.build
    command = [str(Path(build, "bin", program))]
    button = settings.buttons[program]

    # Warm-up, not counted: fills the caches and tells the client size.
    launched = Launched(build, command, log)
    size = launched.client_size()
    launched.stop()
    bare = [str(Path(build, "bin", "bare_window")), str(size[0]), str(size[1])]
    measure_launch(build, bare, log)
    print(f"{program}: client area {size[0]}x{size[1]}", flush=True)

    launch_program, launch_bare = [], []
    for _ in range(settings.launch_rounds):
        launch_program.append(measure_launch(build, command, log))
        launch_bare.append(measure_launch(build, bare, log))

    rounds_program, rounds_bare = [], []
    for index in range(settings.rounds):
        print(f"{program}: round {index + 1} of {settings.rounds}", flush=True)
        rounds_program.append(measure_resources(build, command, button, True, settings, log))
        rounds_bare.append(measure_resources(build, bare, button, False, settings, log))
    if not all(r["opened"] for r in rounds_program):
        print(f"{program}: warning: Open did not reach the simulated adapter in every round",
              flush=True)

    def column(rounds, key, scale=1.0):
        return [r[key] * scale for r in rounds]

    return {
        "client_size": list(size),
        "opened_every_round": all(r["opened"] for r in rounds_program),
        "launch_ms": pairs_summary(launch_program, launch_bare),
        "pss_mib": pairs_summary(column(rounds_program, "pss_kib", 1 / 1024),
                                 column(rounds_bare, "pss_kib", 1 / 1024)),
        "cpu_ms_per_tick": pairs_summary(column(rounds_program, "cpu_ms_per_tick"),
                                         column(rounds_bare, "cpu_ms_per_tick")),
        "pss_parts_kib": {"program": [r["pss_parts_kib"] for r in rounds_program],
                          "bare": [r["pss_parts_kib"] for r in rounds_bare]},
    }


# --- reporting ----------------------------------------------------------------

MEASURES = [
    ("launch_ms", "launch to window mapped", "ms", 1),
    ("pss_mib", "PSS after Open + ticks", "MiB", 2),
    ("cpu_ms_per_tick", "CPU per 100 ms tick", "ms", 3),
]


def spread(figures, decimals):
    return (f"{figures['median']:.{decimals}f} "
            f"({figures['min']:.{decimals}f}-{figures['max']:.{decimals}f})")


def print_table(results):
    print()
    print(f"{'program':<11} {'measure':<26} {'program: median (min-max)':>28} "
          f"{'bare window: median (min-max)':>32} {'ratio: median (min-max)':>26}")
    for program, result in results.items():
        if "error" in result:
            print(f"{program:<11} not measured: {result['error']}")
            continue
        for key, label, unit, decimals in MEASURES:
            figures = result[key]
            ratio = figures["ratio_summary"]
            print(f"{program:<11} {label + ' (' + unit + ')':<26} "
                  f"{spread(figures['program_summary'], decimals):>28} "
                  f"{spread(figures['bare_summary'], decimals):>32} "
                  f"{spread(ratio, 2) if ratio else '-':>26}")


def print_soak(soak, minutes):
    print()
    print(f"PSS over {minutes:g} min of polling, all programs at once (KiB)")
    print(f"{'program':<11} {'after 1 min':>12} {'at the end':>12} {'growth':>8} "
          f"{'second half':>12}")
    for program, result in soak.items():
        note = "" if result["opened"] else "   (Open did not reach the adapter)"
        print(f"{program:<11} {result['settled_kib']:>12} {result['end_kib']:>12} "
              f"{result['growth_kib']:>+8} {result['second_half_growth_kib']:>+12}{note}")


def machine():
    model = ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return {"cpus": os.cpu_count(), "cpu": model, "kernel": platform.release(),
            "load_average": list(os.getloadavg())}


def main():
    settings = parse_arguments()
    unknown = [p for p in settings.programs if p not in settings.buttons]
    if unknown:
        print(f"scripts/bench: unknown program {' '.join(unknown)}", file=sys.stderr)
        return 2
    # Programs outlive launch_timer, which starts them; they come back to
    # this process, which reaps them.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    log_path = Path(settings.build, "bench.log")
    json_path = Path(settings.json or Path(settings.build, "bench.json"))
    started = datetime.datetime.now(datetime.timezone.utc)
    session_bus = bool(os.environ.get("DBUS_SESSION_BUS_ADDRESS"))
    bus_line = f"session bus: {'a private one' if session_bus else 'none'}"
    print(bus_line, flush=True)
    read = None
    if settings.read_rounds > 0:
        try:
            read = measure_read(settings.build, rounds=settings.read_rounds,
                                calls=settings.read_calls)
            print_read(read)
        except (OSError, ValueError, subprocess.CalledProcessError) as error:
            print(f"read: not measured: {error}", flush=True)
            read = {"error": str(error)}
    if settings.read_only:
        settings.programs = []
        settings.soak_minutes = 0
    results = {}
    with open(log_path, "w", encoding="utf-8") as log:
        for program in settings.programs:
            try:
                results[program] = measure_program(program, settings, log)
            except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
                print(f"{program}: not measured: {error}", flush=True)
                results[program] = {"error": str(error)}
        soak = None
        if settings.soak_minutes > 0:
            print(f"soak: {settings.soak_minutes:g} min with every program at once", flush=True)
            try:
                soak = measure_soak(settings, log)
            except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
                print(f"soak: not measured: {error}", flush=True)
                soak = {"error": str(error)}
    if results:
        print_table(results)
        print(f"({bus_line})")
    if soak and "error" not in soak:
        print_soak(soak, settings.soak_minutes)
    report = {
        "started": started.isoformat(timespec="seconds"),
        "machine": machine(),
        "settings": {"launch_rounds": settings.launch_rounds, "rounds": settings.rounds,
                     "cpu_seconds": settings.cpu_seconds, "ticks": settings.ticks,
                     "soak_minutes": settings.soak_minutes,
                     "session_bus": session_bus},
        "programs": results,
        "soak": soak,
        "read": read,
    }
    json_path.write_text(json.dumps(report, indent=2) + "\n", encoding="utf-8")
    print(f"\nfigures written to {json_path}; the programs' output is in {log_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
