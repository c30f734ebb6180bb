#!/usr/bin/env bash
# vedo-host on a one-triangle part that refuses every tessellation try, with
# "isteps" 200,000 and 2,000,000: peak memory and wall time, without a trace
# and with one. The host keeps no record of its calls unless a trace is asked
# for, and writes the trace as the calls end, so the peak should stay flat as
# the number of calls grows tenfold, and the time grow about tenfold.
#
# Usage: bench/isteps_memory.sh [BUILD_DIR]   (default: build)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$repo/build}}"
vedo_host="$build/bin/vedo-host"
for needed in "$vedo_host" /usr/bin/time; do
  [[ -x "$needed" ]] || { echo "missing: $needed" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/vedo-isteps-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cat >"$work/refused.json" <<'EOF'
{"format": "vedo-host-model/1", "current": "BOLT",
 "units": {"code": 11, "name": "millimeter", "inches": 0.03937007874015748},
 "models": {"BOLT": {"type": "part",
   "tessellation": {"surfaces": [{"vertices": [[0,0,0],[1,0,0],[0,1,0]],
                                  "normals": [[0,0,1],[0,0,1],[0,0,1]],
                                  "facets": [[0,1,2]]}],
                    "refuse_error_above": 0.0}}}}
EOF

printf '%-10s %-8s %14s %10s %12s\n' isteps trace "peak RSS (KB)" "wall (s)" "trace lines"
for isteps in 200000 2000000; do
  for trace in no yes; do
    args=("$work/refused.json" -q -o "$work/out.tcl" --set "isteps=$isteps")
    [[ $trace == yes ]] && args+=(--trace "$work/trace.jsonl")
    rm -f "$work/trace.jsonl"
    /usr/bin/time -f '%M %e' -o "$work/time.txt" "$vedo_host" "${args[@]}" >/dev/null 2>&1
    read -r peak wall <"$work/time.txt"
    lines=$([[ -f $work/trace.jsonl ]] && wc -l <"$work/trace.jsonl" || echo -)
    printf '%-10s %-8s %14s %10s %12s\n' "$isteps" "$trace" "$peak" "$wall" "$lines"
  done
done
