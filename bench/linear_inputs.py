#!/usr/bin/env python3
"""Times vedo-host on large inputs at size n and 10n, where a cost that grows
with the square of the size would show: an input 10x larger should cost at
most about 12x the time.

  faults      a model file of n empty fault objects: the loader parses them
              all, then refuses the first for its missing "call" (exit 2)
  components  an assembly of n components, all placing one small part
  parts       an assembly of n components, each placing a part of its own
  parts_state  the same with --state-out: the state lists every model
  empty_parts  the same as parts with parts of no surfaces, each listed once as empty
  map_lines   a part-name map file of n lines "P1 bolt", "P2 bolt", ...
  isteps      n tessellation steps, every try refused, no --trace: the peak
              memory should not grow with n
  isteps_trace  the same with --trace: the trace is written as the calls
              happen, so the peak memory should not grow with n either

Each figure is the median wall time of --runs runs (one run when the first
took longer than --single-above seconds) and the largest peak resident memory
of those runs. The kernel counts a child's peak from the size of the process
that started it, so no figure is below this script's own (some 15 to 35 MiB). A run past --timeout seconds is stopped and shown as
"timeout". This is a measurement: it exits 0 whatever the figures.

Usage: bench/linear_inputs.py [BUILD_DIR] [--runs N] [--timeout S] [--single-above S]
       (a Release build; default: build)
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOAL = 12.0
UNITS = {"code": 11, "name": "millimeter", "inches": 0.03937007874015748}

# A closed tetrahedron, the one small part most cases place or convert.
SMALL_PART = {
    "type": "part",
    "tessellation": {"surfaces": [{
        "vertices": [[0, 0, 0], [10, 0, 0], [0, 10, 0], [0, 0, 10]],
        "normals": [[-1, -1, -1], [1, 0, 0], [0, 1, 0], [0, 0, 1]],
        "facets": [[0, 2, 1], [0, 1, 3], [0, 3, 2], [1, 2, 3]],
    }]},
}
EMPTY_PART = {"type": "part", "tessellation": {"surfaces": []}}


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out, separators=(",", ":"))


def faults_case(work, n):
    path = os.path.join(work, "faults_%d.json" % n)
    with open(path, "w", encoding="utf-8") as out:
        out.write('{"format": "vedo-host-model/1", "faults": [')
        out.write(",".join(["{}"] * n))
        out.write("]}\n")
    return [path]


# The large cases are written piece by piece: a child's peak memory, as the
# kernel reports it, starts from this script's own size when it is started.
def write_assembly(path, n, placed_model, part=SMALL_PART):
    head = {"format": "vedo-host-model/1", "current": "ASM", "units": UNITS}
    with open(path, "w", encoding="utf-8") as out:
        out.write(json.dumps(head, separators=(",", ":"))[:-1])
        out.write(',"models":{"ASM":{"type":"assembly","features":[')
        out.write(",".join('{"id":%d,"type":1000,"model":"%s"}' % (i, placed_model(i))
                           for i in range(1, n + 1)))
        out.write("]}")
        part_text = json.dumps(part, separators=(",", ":"))
        for name in sorted({placed_model(i) for i in range(1, n + 1)}):
            out.write(',"%s":%s' % (name, part_text))
        out.write("}}\n")


def components_case(work, n):
    path = os.path.join(work, "components_%d.json" % n)
    write_assembly(path, n, lambda i: "BOLT")
    return [path]


def parts_case(work, n):
    path = os.path.join(work, "parts_%d.json" % n)
    write_assembly(path, n, lambda i: "P%d" % i)
    return [path]


def parts_state_case(work, n):
    return parts_case(work, n) + ["--state-out", os.path.join(work, "state.json")]


def empty_parts_case(work, n):
    path = os.path.join(work, "empty_parts_%d.json" % n)
    write_assembly(path, n, lambda i: "P%d" % i, EMPTY_PART)
    return [path]


def map_lines_case(work, n):
    map_path = os.path.join(work, "map_%d.txt" % n)
    with open(map_path, "w", encoding="utf-8") as out:
        out.writelines("P%d bolt\n" % i for i in range(1, n + 1))
    path = os.path.join(work, "map_model.json")
    write_json(path, {"format": "vedo-host-model/1", "current": "P1", "units": UNITS,
                      "models": {"P1": SMALL_PART}})
    return [path, "--set", "name_file=" + map_path]


def isteps_case(work, n):
    path = os.path.join(work, "refused.json")
    write_json(path, {"format": "vedo-host-model/1", "current": "P", "units": UNITS,
                      "models": {"P": {"type": "part",
                                       "tessellation": {"empty": True,
                                                        "refuse_error_above": 0}}}})
    return [path, "--set", "isteps=%d" % n]


def isteps_trace_case(work, n):
    return isteps_case(work, n) + ["--trace", os.path.join(work, "trace.jsonl")]


CASES = [
    ("faults", 60000, faults_case),
    ("components", 10000, components_case),
    ("parts", 10000, parts_case),
    ("parts_state", 10000, parts_state_case),
    ("empty_parts", 2000, empty_parts_case),
    ("map_lines", 2000, map_lines_case),
    ("isteps", 1000000, isteps_case),
    ("isteps_trace", 200000, isteps_trace_case),
]


def run_once(command, timeout, work):
    """Answers (seconds or None on timeout, peak RSS in MiB, exit status)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    timed_out = threading.Event()

    def stop():
        timed_out.set()
        child.kill()

    timer = threading.Timer(timeout, stop)
    timer.start()
    # wait4 hands back this child's own usage, not that of every child so far.
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)  # reaped: kill() does nothing now
    timer.cancel()
    peak_mib = usage.ru_maxrss / 1024.0  # kilobytes on Linux
    return (None if timed_out.is_set() else seconds), peak_mib, child.returncode


def measure(command, args, work):
    times, peaks, statuses = [], [], []
    for _ in range(args.runs):
        seconds, peak, status = run_once(command, args.timeout, work)
        peaks.append(peak)
        statuses.append(status)
        if seconds is None:
            return None, max(peaks), statuses
        times.append(seconds)
        if seconds > args.single_above:
            break
    return statistics.median(times), max(peaks), statuses


def describe_statuses(statuses):
    names = []
    for status in statuses:
        if status < 0:
            names.append(signal.Signals(-status).name)
        else:
            names.append(str(status))
    return ",".join(sorted(set(names)))


def shown_seconds(seconds):
    return "timeout" if seconds is None else "%.3f" % seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?",
                        default=os.environ.get("BUILD_DIR", os.path.join(REPO, "build")))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--single-above", type=float, default=20.0)
    args = parser.parse_args()

    vedo_host = os.path.join(os.path.abspath(args.build), "bin", "vedo-host")
    if not os.access(vedo_host, os.X_OK):
        print("missing: %s (build the project in Release)" % vedo_host, file=sys.stderr)
        return 1

    print("%-11s %9s %10s %9s %10s %-8s %9s %9s %s" % (
        "case", "n", "s(n)", "10n", "s(10n)", "ratio", "MiB(n)", "MiB(10n)", "exit"))
    with tempfile.TemporaryDirectory(prefix="vedo-linear-") as work:
        for name, n, write_case in CASES:
            figures = []
            for size in (n, 10 * n):
                command = [vedo_host] + write_case(work, size) + [
                    "-o", os.path.join(work, "out.tcl"), "-q"]
                figures.append(measure(command, args, work))
            (time_n, peak_n, status_n), (time_10n, peak_10n, status_10n) = figures
            if time_n is None:
                ratio = "-"
            elif time_10n is None:
                ratio = ">%.1f" % (args.timeout / time_n)
            else:
                ratio = "%.2f" % (time_10n / time_n)
            print("%-11s %9d %10s %9d %10s %-8s %9.1f %9.1f %s/%s" % (
                name, n, shown_seconds(time_n), 10 * n, shown_seconds(time_10n), ratio,
                peak_n, peak_10n, describe_statuses(status_n), describe_statuses(status_10n)),
                flush=True)
    print("(goal: ratio <= about %g; exit: statuses at n / 10n, 2 expected for faults)" % GOAL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
