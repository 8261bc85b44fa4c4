#!/usr/bin/env bash
# The spectral validation set on three water phantoms: the engine's 40 x 40 x 20
# cm block, 30 x 30 x 15 cm and 60 x 60 x 15 cm, each case with 10^7 histories
# on the same random streams in all three (velmora-validate gives case i the
# same rounds whatever its phantom), so that the three differ only by the
# phantom. Writes build/phantom-size/{40x40x20,30x30x15,60x60x15}/ and prints,
# by field size, the mean deviation from the published values and the mean
# change against the 40 x 40 x 20 cm block (docs/validation-phantom-size.md).
# On 2 shared cores this took about 3 hours (2.4 x 10^9 histories).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
validate=${VALIDATE:-$top/build/bin/velmora-validate}
out=$top/build/phantom-size
mkdir -p "$out"
for phantom in 40,20 30,15 60,15; do
  width=${phantom%,*} thickness=${phantom#*,}
  name=${width}x${width}x${thickness}
  cases=$out/spectral-$name.csv
  awk -v p="water,$width,$thickness" \
    'NR == 1 { print $0 ",phantom_material,phantom_width_cm,phantom_thickness_cm"; next } NF { print $0 "," p }' \
    "$top/validation/spectral_backscatter_water.csv" > "$cases"
  nice "$validate" "$cases" --histories 1e7 --out "$out/$name" > "$out/$name.log" 2>&1 || [ $? = 1 ]
done
python3 "$top/tools/phantom_size_table.py" "$out"
