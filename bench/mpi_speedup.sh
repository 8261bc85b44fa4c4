#!/usr/bin/env bash
# Speed-up of velmc under MPI on this machine: the reference study (80 kV,
# 2.5 mm Al; 30 degrees, FID 100, FSD 55, field 20, couch 1.5) run as one
# process with one thread and as two processes with one thread each, in one
# go, and the time the leader spent gathering the other's batches.
#   bash bench/mpi_speedup.sh [build folder] [photons, default 2.00E+07]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$top/build}" && pwd)/bin
photons=${2:-2.00E+07}
folder=$(mktemp -d /tmp/velmc-mpi-bench-XXXXXX)
trap 'rm -rf "$folder"' EXIT
cp "$top"/data/Water.mix "$top"/data/Water.xfs "$top"/data/Mus-XP.dat "$folder"/
cp "$top"/tests/fixtures/spectrum-80kV-2.5mmAl.dat "$folder"/B_TUBEX.dat
cd "$folder"
printf '30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n%s\r\nbench.ddat\r\n' "$photons" > Phantom.dat

run() {  # processes -> seconds of the whole job; the console goes to console-N.txt
  local start end
  start=$(date +%s.%N)
  mpirun --allow-run-as-root --oversubscribe -n "$1" "$bin/velmc" --threads 1 < /dev/null > "console-$1.txt" 2>&1 || {
    echo "velmc failed:" >&2
    cat "console-$1.txt" >&2
    exit 1
  }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
echo "velmc --threads 1 under mpirun, $photons photons, $(nproc) cores"
one=$(run 1)
two=$(run 2)
printf '  1 process  x 1 thread   %7.2f s\n' "$one"
printf '  2 processes x 1 thread  %7.2f s   speed-up %.2f x\n' "$two" "$(echo "$one / $two" | bc -l)"
grep 'gathered' console-2.txt | sed 's/^ */  /'
