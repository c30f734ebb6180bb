#!/usr/bin/env bash
# vedo-host against `assimp export` on the same torus, 1M and 4M triangles,
# read from a binary STL: wall time and peak memory side by side, and the
# ratios the project aims at:
#   - vedo-host at least 6x faster than assimp export (STL -> OBJ),
#   - with at most half its peak memory,
#   - 4M triangles costing at most 4.4x what 1M cost,
#   - the plug-in's own memory at most 1.5x the host's tessellation
#     (from part_output_bench, which counts the heap in-process).
# It also times vedo-host with every tessellation refused, which is the host
# loading the STL alone, so the plug-in's share of the time shows.
#
# Usage: bench/compare_with_assimp.sh [BUILD_DIR]   (a Release build; default: build)
# Installs nothing; says what is missing.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$repo/build}}"
[[ -d "$build" ]] && build="$(cd "$build" && pwd)" # the work happens in a temporary folder
vedo_host="$build/bin/vedo-host"
part_bench="$build/bin/part_output_bench"

missing=()
[[ -x "$vedo_host" ]] || missing+=("$vedo_host (build the project in Release)")
command -v assimp >/dev/null || missing+=("assimp (Debian package assimp-utils)")
command -v python3 >/dev/null || missing+=("python3")
[[ -x /usr/bin/time ]] || missing+=("/usr/bin/time (Debian package time)")
if ((${#missing[@]})); then
  printf 'missing: %s\n' "${missing[@]}" >&2
  exit 1
fi
have_hyperfine=0
if command -v hyperfine >/dev/null; then
  have_hyperfine=1
else
  echo "hyperfine not found (Debian package hyperfine): times are single runs of /usr/bin/time"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vedo-compare-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Wall seconds (mean of hyperfine's runs, else one timed run) of a command.
wall_seconds() {
  if ((have_hyperfine)); then
    hyperfine --style none --warmup 1 --runs 3 --export-json timing.json "$*" >/dev/null
    python3 -c 'import json; print("%.3f" % json.load(open("timing.json"))["results"][0]["mean"])'
  else
    /usr/bin/time -f '%e' -o timing.txt "$@" >/dev/null 2>&1
    cat timing.txt
  fi
}

# Peak resident memory in MiB of one run of a command.
peak_mib() {
  /usr/bin/time -f '%M' -o rss.txt "$@" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' rss.txt
}

model_json() { # STL, [fault]
  local faults="[]"
  [[ "${2:-}" == refuse ]] && faults='[{"call": "ProPartTessellate", "answer": -1}]'
  cat <<EOF
{"format": "vedo-host-model/1", "current": "TORUS",
 "units": {"code": 11, "name": "millimeter", "inches": 0.03937007874015748},
 "models": {"TORUS": {"type": "part", "tessellation": {"mesh_files": ["$1"]}}},
 "faults": $faults}
EOF
}

declare -A vedo_time vedo_peak load_time load_peak assimp_time assimp_peak
sizes=(1000 2000) # quads around: 1M and 4M triangles
for around in "${sizes[@]}"; do
  stl="torus_$around.stl"
  python3 "$repo/bench/torus_stl.py" "$around" "$stl"
  model_json "$stl" >"model_$around.json"
  model_json "$stl" refuse >"load_$around.json"
  vedo=("$vedo_host" "model_$around.json" -o "out_$around.tcl" --set isteps=0 -q)
  load=("$vedo_host" "load_$around.json" -o "load_$around.tcl" --set isteps=0 -q)
  export_obj=(assimp export "$stl" "torus_$around.obj")
  vedo_time[$around]="$(wall_seconds "${vedo[@]}")"
  vedo_peak[$around]="$(peak_mib "${vedo[@]}")"
  load_time[$around]="$(wall_seconds "${load[@]}")"
  load_peak[$around]="$(peak_mib "${load[@]}")"
  assimp_time[$around]="$(wall_seconds "${export_obj[@]}")"
  assimp_peak[$around]="$(peak_mib "${export_obj[@]}")"
  rm -f "out_$around.tcl" "torus_$around.obj"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '\n%-10s %12s %8s %16s %10s %10s %12s\n' triangles vedo-host_s load_s assimp_export_s vedo_MiB load_MiB assimp_MiB
for around in "${sizes[@]}"; do
  printf '%-10s %12s %8s %16s %10s %10s %12s\n' "$((around * around))" "${vedo_time[$around]}" \
    "${load_time[$around]}" "${assimp_time[$around]}" "${vedo_peak[$around]}" \
    "${load_peak[$around]}" "${assimp_peak[$around]}"
done
echo "(load: vedo-host with every tessellation refused: the host reading the STL, no mesh, no records)"
echo
for around in "${sizes[@]}"; do
  echo "$((around * around)) triangles:" \
    "assimp/vedo time $(ratio "${assimp_time[$around]}" "${vedo_time[$around]}") (goal >= 6)," \
    "vedo/assimp memory $(ratio "${vedo_peak[$around]}" "${assimp_peak[$around]}") (goal <= 0.5)"
done
echo "vedo-host 4M/1M time $(ratio "${vedo_time[2000]}" "${vedo_time[1000]}") (goal <= 4.4)"

if [[ -x "$part_bench" ]]; then
  echo
  echo "plug-in memory per host tessellation (part_output_bench, goal <= 1.5):"
  "$part_bench" --benchmark_format=csv 2>/dev/null | python3 -c '
import csv, sys
rows = [r for r in csv.reader(l for l in sys.stdin if not l.startswith("-"))]
head = rows[0]
for r in rows[1:]:
    row = dict(zip(head, r))
    print("  %-50s ns/triangle %7.1f  plug-in %7.1f MiB  host tessellation %7.1f MiB  ratio %.2f"
          % (row["name"], float(row["ns_per_triangle"]) * 1e9, float(row["plugin_MiB"]),
             float(row["host_tess_MiB"]), float(row["plugin_per_host"])))
'
else
  echo "($part_bench not built: no plug-in memory figure)"
fi
