#!/usr/bin/env bash
# The full validation: builds velmora-validate, runs every case of validation/
# through the engine until the standard error of its central surface dose is
# 0.6 % (at most 8 x 10^7 histories a case), with the sensitivity runs, and puts the
# report into docs/validation.md (figures and tables in docs/validation/).
# With the next-event estimate this ran 1.8 x 10^8 histories (the track-length
# estimate needed 3.2 x 10^9 and 35 minutes on 2 cores).
#
#   bash tools/run-validation.sh                 # as documented
#   bash tools/run-validation.sh --threads 8     # options are passed on
#
# Exit status: velmora-validate's (0 every case within tolerance, 1 not); the
# report is copied in both cases.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-dependencies.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j "$(nproc)" --target velmora-validate

cd "$top"
out=build/validation-report
rm -rf "$out"
status=0
build/bin/velmora-validate --target-se 0.6 --max-histories 8e7 --sensitivity --out "$out" "$@" || status=$?
if [ "$status" -ge 2 ]; then
  exit "$status"
fi

rm -rf docs/validation
mkdir -p docs/validation
cp "$out"/*.png "$out"/*.csv docs/validation/
# The report's links point beside it; in docs/ they point into docs/validation/.
sed -E 's#\]\(([A-Za-z0-9_.-]+\.(png|csv))\)#](validation/\1)#g' "$out/report.md" > docs/validation.md
echo "Report: docs/validation.md"
exit "$status"
