#!/usr/bin/env bash
# The spectral validation set on three water phantoms: the engine's 40 x 40 x 20
# cm block, 30 x 30 x 15 cm and 60 x 60 x 15 cm, with the default estimate of
# the central region (exact primary, next-event scatter), each case with the
# same histories on the same random streams in all three (velmora-validate
# gives case i the same rounds whatever its phantom), so that the three differ
# only by the phantom and their differences are far more precise than each
# case's own standard error (0.1-0.6 % at 2 x 10^6 histories, the largest
# fields the most). Writes build/phantom-size/{40x40x20,30x30x15,60x60x15}/
# and prints, by field size, the mean deviation from the published values and the mean
# change against the 40 x 40 x 20 cm block (docs/validation-phantom-size.md).
# HISTORIES (default 2e6) and THREADS (default 1) may be set in the environment;
# with the defaults, 4.8 x 10^8 histories: 15-40 minutes a phantom on one
# thread of a shared 2-core machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
validate=${VALIDATE:-$top/build/bin/velmora-validate}
histories=${HISTORIES:-2e6}
threads=${THREADS:-1}
out=$top/build/phantom-size
mkdir -p "$out"
for phantom in 40,20 30,15 60,15; do
  width=${phantom%,*} thickness=${phantom#*,}
  name=${width}x${width}x${thickness}
  cases=$out/spectral-$name.csv
  awk -v p="water,$width,$thickness" \
    'NR == 1 { print $0 ",phantom_material,phantom_width_cm,phantom_thickness_cm"; next } NF { print $0 "," p }' \
    "$top/validation/spectral_backscatter_water.csv" > "$cases"
  nice "$validate" "$cases" --histories "$histories" --threads "$threads" --out "$out/$name" > "$out/$name.log" 2>&1 || [ $? = 1 ]
done
python3 "$top/tools/phantom_size_table.py" "$out"
