#!/usr/bin/env bash
# Runs velmora-rdsr on every dose report of a folder (default: the real reports
# of ../shared/data/rdsr) with the device settings of its system where
# examples/devices/ has them, and prints one line per report: events used and
# skipped, engine runs, the peak and the run time. Each report's outputs go to
# OUT/NAME/.
#
#   bash tools/rdsr/run-example-reports.sh OUT [REPORT_FOLDER]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: run-example-reports.sh OUT [REPORT_FOLDER]}
reports=${2:-$top/../shared/data/rdsr}
program=${VELMORA_RDSR:-$top/build/bin/velmora-rdsr}
mkdir -p "$out"
printf '| file | settings | events | used | skipped (by reason) | engine runs | peak skin dose (mGy, 1 cm2) | position head, left (cm) | run time |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for report in "$reports"/*.dcm; do
  name=$(basename "$report" .dcm)
  model=$("$program" "$report" --check 2>/dev/null | sed -n 's/^Report: [^:]*: //p' | cut -d, -f1)
  settings=()
  case "$model" in
    *AXIOM-Artis*) settings=(--settings "$top/examples/devices/siemens-axiom-artis.toml") ;;
    *"Allura Clarity"*) settings=(--settings "$top/examples/devices/philips-allura-clarity.toml") ;;
  esac
  "$program" "$report" --out "$out/$name" "${settings[@]}" > "$out/$name.log" 2>&1
  /usr/bin/python3 - "$out/$name/summary.json" "$(basename "$report")" "${settings[1]:-}" <<'PY'
import json, os, sys
s = json.load(open(sys.argv[1]))
reasons = ", ".join(f"{r} {n}" for r, n in s["events_skipped_by_reason"].items())
peak = "-" if s["peak_skin_dose_gy"] is None else f"{s['peak_skin_dose_gy'] * 1000:.2f} ± {s['peak_skin_dose_se_gy'] * 1000:.2f}"
where = "-" if s["peak_position_cm"] is None else f"{s['peak_position_cm']['head']:.1f}, {s['peak_position_cm']['left']:.1f}"
settings = os.path.basename(sys.argv[3]) if sys.argv[3] else "defaults"
print(f"| `{sys.argv[2]}` | {settings} | {s['events']} | {s['events_used']} | {s['events_skipped']}"
      f"{' (' + reasons + ')' if reasons else ''} | {s['engine_runs']} | {peak} | {where} | {s['seconds']:.0f} s |")
PY
done
