#!/usr/bin/env bash
# Two builds of velmc on the default study, in turn: the reference run and the
# multi-core mode on all cores, `rounds` times each (default 3), with the median
# times and the ratio of each pair of runs side by side; the result files must
# be identical. Shows that a change leaves the water block's speed and bytes as
# they were.
# Usage: bench/compare_velmc.sh BEFORE_VELMC AFTER_VELMC [photons [rounds]]
set -euo pipefail
before=$(realpath "$1") after=$(realpath "$2") photons=${3:-1.00E+07} rounds=${4:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
folder=$(mktemp -d /tmp/velmc-compare-XXXXXX)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
cp "$top"/data/Water.mix "$top"/data/Water.xfs "$top"/data/Mus-XP.dat .
cp "$top"/tests/fixtures/spectrum-80kV-2.5mmAl.dat B_TUBEX.dat
printf '30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n%s\r\nr.ddat\r\n' "$photons" > Phantom.dat
seconds() { local start end; start=$(date +%s.%N); "$@" < /dev/null > /dev/null; end=$(date +%s.%N); echo "$end - $start" | bc; }
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }
for mode in reference multi-core; do
  options=()
  [ $mode = multi-core ] && options=(--threads 0)
  : > before.txt; : > after.txt; : > ratio.txt
  for round in $(seq "$rounds"); do
    b=$(seconds "$before" "${options[@]}"); mv r.ddat before.ddat
    a=$(seconds "$after" "${options[@]}"); mv r.ddat after.ddat
    cmp -s before.ddat after.ddat || { echo "$mode: the result files differ"; exit 1; }
    echo "$b" >> before.txt; echo "$a" >> after.txt; echo "$a / $b" | bc -l >> ratio.txt
  done
  printf '%-10s before %6.2f s, after %6.2f s (medians of %d); after / before %.3f (median of the pairs); files identical\n' \
    $mode "$(median < before.txt)" "$(median < after.txt)" "$rounds" "$(median < ratio.txt)"
done
