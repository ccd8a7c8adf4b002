"""lnc_bench's chip.read() against lnc-reg's read in C++, per call, on the
simulated board: alternating rounds of CALLS reads each, every round a
process of its own with a fresh board. Used by bench.py (scripts/bench)."""

import os
import statistics
import subprocess
from pathlib import Path

# The Python side: the module as the build tree has it, under the
# distribution's python3 it is built for.
PYTHON_READ = """
import sys, time, lnc_bench
calls = int(sys.argv[2])
with lnc_bench.open(sys.argv[1]) as chip:
    chip.read()
    start = time.perf_counter_ns()
    for _ in range(calls):
        chip.read()
    print((time.perf_counter_ns() - start) / calls)
"""


def one_round(command, env):
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=True)
    return float(done.stdout.strip())


def measure_read(build, chip="lnc820", rounds=5, calls=20000):
    """Median ns per read of each side, and the median and range of the
    ratio Python / C++ over the pairs."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLON_SIM_")}
    env["PYTHONPATH"] = str(Path(build, "lib/python3/dist-packages"))
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    cpp = [str(Path(build, "bin/read_bench")), chip, str(calls)]
    python = ["/usr/bin/python3", "-c", PYTHON_READ, chip, str(calls)]
    # One pair first, not counted: the page cache and the CPU's clock.
    one_round(cpp, env)
    one_round(python, env)
    pairs = []
    for _ in range(rounds):
        pairs.append((one_round(cpp, env), one_round(python, env)))
    ratios = [p / c for c, p in pairs]
    return {
        "chip": chip,
        "calls": calls,
        "rounds": rounds,
        "cpp_ns": statistics.median(c for c, _ in pairs),
        "python_ns": statistics.median(p for _, p in pairs),
        "ratio": statistics.median(ratios),
        "ratio_min": min(ratios),
        "ratio_max": max(ratios),
    }


def print_read(result):
    print(
        "read of all registers, %s on the simulated board, %d rounds of %d calls:\n"
        "  lnc-reg (C++) %.2f us, lnc_bench chip.read() %.2f us per call: "
        "%.2f (%.2f-%.2f);\n  the module adds %.2f us to each read"
        % (
            result["chip"],
            result["rounds"],
            result["calls"],
            result["cpp_ns"] / 1000,
            result["python_ns"] / 1000,
            result["ratio"],
            result["ratio_min"],
            result["ratio_max"],
            (result["python_ns"] - result["cpp_ns"]) / 1000,
        ),
        flush=True,
    )
