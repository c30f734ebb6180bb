#!/usr/bin/env bash
# vedo-host on an assembly of a 1M-triangle torus (a binary STL) and a small
# part, under `ulimit -v` at ten limits from 200 to 800 MiB, each run in a
# subshell of its own. Running out of memory must never end or break the
# host: every run has to end with exit 0, 1 or 2 and a clear message, and a
# run that says "Conversion complete" must have every part either in the
# script or reported (named by a USER_ERROR message or removed by the script's
# empty-part tail).
#
# Prints one line a limit: exit status (or signal), whether "Conversion
# complete" was shown, whether every part is written or reported, the last
# message-area line and the last line on standard error.
# Exits 1 when any run ended by a signal, an abort or the timeout (exit > 2),
# stopped (exit 1 or 2) on a bare library message ("std::bad_alloc" and the
# like) instead of saying what failed, or said "Conversion complete" with a
# part neither written nor reported.
#
# Usage: bench/memory_limits.sh [BUILD_DIR]   (default: build)
#        LIMITS_MIB="340 350 360" bench/memory_limits.sh ...   (other limits)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${BUILD_DIR:-$repo/build}}"
[[ -d "$build" ]] && build="$(cd "$build" && pwd)" # the work happens in a temporary folder
vedo_host="$build/bin/vedo-host"

missing=()
[[ -x "$vedo_host" ]] || missing+=("$vedo_host (build the project)")
command -v python3 >/dev/null || missing+=("python3")
if ((${#missing[@]})); then
  printf 'missing: %s\n' "${missing[@]}" >&2
  exit 1
fi

read -r -a limits_mib <<<"${LIMITS_MIB:-200 267 333 400 467 533 600 667 733 800}"
run_timeout=300 # seconds: a run that hangs counts as a failure too

work="$(mktemp -d "${TMPDIR:-/tmp}/vedo-memory-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 "$repo/bench/torus_stl.py" 1000 torus.stl # 1M triangles
# The small part comes after the torus, so a run that gives up the torus
# must still go on to it.
cat >model.json <<'EOF'
{"format": "vedo-host-model/1", "current": "RING_ASM",
 "units": {"code": 11, "name": "millimeter", "inches": 0.03937007874015748},
 "models": {
  "RING_ASM": {"type": "assembly",
               "features": [{"id": 1, "type": 1000, "model": "TORUS"},
                            {"id": 2, "type": 1000, "model": "WASHER",
                             "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,40,1]]}]},
  "TORUS": {"type": "part", "tessellation": {"mesh_files": ["torus.stl"]}},
  "WASHER": {"type": "part",
             "tessellation": {"surfaces": [
               {"vertices": [[0,0,0],[10,0,0],[0,10,0],[0,0,10]],
                "normals":  [[-1,-1,-1],[1,0,0],[0,1,0],[0,0,1]],
                "facets":   [[0,2,1],[0,1,3],[0,3,2],[1,2,3]]}]}}
 }}
EOF
# host name and database name of each part
parts=("TORUS torus" "WASHER washer")

# A part is written when its solid and its region are in the script, and
# reported when a USER_ERROR line names it or the empty-part tail removes it.
every_part_accounted() { # OUT ERR SCRIPT
  local part host_name db_name
  for part in "${parts[@]}"; do
    read -r host_name db_name <<<"$part"
    if [[ -f "$3" ]] && grep -qF "put {s.$db_name} bot" "$3" &&
      grep -qF "put {$db_name} comb region yes" "$3"; then
      continue
    fi
    grep -E '^\[USER_ERROR\]' "$1" | grep -qiF -- "$host_name" && continue
    [[ -f "$3" ]] && grep -qF "[dbfind $db_name]" "$3" && continue
    return 1
  done
}

# Exit status as the table shows it: a number, or the signal's name.
describe_status() {
  local status="$1"
  if ((status == 124)); then
    echo "timeout"
  elif ((status > 128)); then
    echo "SIG$(kill -l $((status - 128)) 2>/dev/null || echo $((status - 128)))"
  else
    echo "$status"
  fi
}

cut_to() { # WIDTH, text on stdin
  local text
  text="$(tr -d '\r')"
  ((${#text} > $1)) && text="${text:0:$(($1 - 3))}..."
  printf '%s' "$text"
}

failures=0
printf '%-9s %-8s %-8s %-10s %-56s  %s\n' limit_MiB exit complete all_parts \
  "last message" "last standard error line"
for limit in "${limits_mib[@]}"; do
  out="out_$limit.txt" err="err_$limit.txt" script="script_$limit.tcl"
  status=0
  { # the outer redirection keeps bash's own "Aborted" notice out of the table
    (
      ulimit -v $((limit * 1024))
      exec timeout "$run_timeout" "$vedo_host" model.json -o "$script" --set isteps=0
    ) >"$out" 2>"$err" </dev/null
  } 2>/dev/null || status=$?

  complete=no
  grep -qxF "curr_proc: Conversion complete" "$out" && complete=yes
  accounted=no
  every_part_accounted "$out" "$err" "$script" && accounted=yes
  message="$( (grep -E '^\[[A-Za-z_-]+\]' "$out" || true) | tail -n 1 | cut_to 56)"
  last_err="$( (grep -v '^[[:space:]]*$' "$err" || true) | tail -n 1 | cut_to 90)"
  printf '%-9s %-8s %-8s %-10s %-56s  %s\n' "$limit" "$(describe_status "$status")" \
    "$complete" "$accounted" "$message" "$last_err"

  if ((status > 2)); then
    failures=$((failures + 1))
  elif ((status > 0)) && grep -qE 'std::|what\(\)' <<<"$last_err"; then
    failures=$((failures + 1))
  elif [[ $complete == yes && $accounted == no ]]; then
    failures=$((failures + 1))
  fi
  rm -f "$script"
done

if ((failures)); then
  echo "FAIL: $failures of ${#limits_mib[@]} runs ended by a signal or timeout, on a bare library message, or lost a part without a word"
  exit 1
fi
echo "every run ended with exit 0, 1 or 2, and no part went missing without a word"
