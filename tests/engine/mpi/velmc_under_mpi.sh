#!/usr/bin/env bash
# velmc under mpirun: the same result and uncertainty files as the single-process
# multi-core mode for any number of processes and threads, also in a layered
# geometry; the reference run refused; an input error, and inputs that differ
# between processes, reported once with no file; a killed rank ending the job
# with no file.
# Usage: velmc_under_mpi.sh VELMC DATA_DIR SPECTRUM_FILE
set -u
velmc=$1 data=$2 spectrum=$3
mpirun=(mpirun --allow-run-as-root --oversubscribe)
folder=$(mktemp -d /tmp/velmc-mpi-XXXXXX)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
cp "$data"/Water.mix "$data"/Water.xfs "$data"/Mus-XP.dat .
cp "$spectrum" B_TUBEX.dat
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
phantom() {  # angle photons name
  printf '%s\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n%s\r\n%s\r\n' "$1" "$2" "$3" > Phantom.dat
}

phantom 30.0 1.00E+05 r.ddat
for estimator in analog track-length; do
  "$velmc" --threads 1 --estimator $estimator --batch > /dev/null || fail "single process, $estimator"
  mv r.ddat one.ddat
  mv r.ddat.unc.csv one.ddat.unc.csv
  for processes in 1 2 3; do
    for threads in 1 2; do
      "${mpirun[@]}" -n $processes "$velmc" --threads $threads --estimator $estimator < /dev/null > out.txt 2>&1 ||
        fail "$estimator, $processes processes x $threads threads: exit status $?"
      cmp -s r.ddat one.ddat || fail "$estimator, $processes x $threads: the result file differs"
      cmp -s r.ddat.unc.csv one.ddat.unc.csv || fail "$estimator, $processes x $threads: the uncertainty file differs"
      # One console, the leader's.
      [ "$(grep -c 'Stop - Program terminated.' out.txt)" = 1 ] || fail "$estimator, $processes x $threads: console"
      rm -f r.ddat r.ddat.unc.csv
    done
  done
done

# A layered geometry: the same files for 1 and 2 processes as for one alone.
printf '[phantom]\nmaterial = "pmma"\nwidth_cm = 30\n[[support]]\nmaterial = "carbon-fibre-epoxy"\nthickness_cm = 0.2\n[[support]]\nmaterial = "polyurethane-foam"\nthickness_cm = 4\ndensity_g_cm3 = 0.05\n' > layers.toml
printf '30.0\r\n100.0\r\n55.0\r\n20.0\r\n0.0\r\n1.00E+05\r\nlayers.ddat\r\n' > Phantom.dat
"$velmc" --threads 1 --estimator track-length --geometry layers.toml --batch > /dev/null || fail "layers, single process"
mv layers.ddat one.ddat
mv layers.ddat.unc.csv one.ddat.unc.csv
for processes in 1 2; do
  "${mpirun[@]}" -n $processes "$velmc" --threads 1 --estimator track-length --geometry layers.toml < /dev/null \
    > out.txt 2>&1 || fail "layers, $processes processes: exit status $?"
  cmp -s layers.ddat one.ddat || fail "layers, $processes processes: the result file differs"
  cmp -s layers.ddat.unc.csv one.ddat.unc.csv || fail "layers, $processes processes: the uncertainty file differs"
  rm -f layers.ddat layers.ddat.unc.csv
done

# The reference run is one process by nature.
phantom 30.0 1.00E+05 ref.ddat
"${mpirun[@]}" -n 2 "$velmc" < /dev/null > out.txt 2>&1 && fail "the reference run under 2 processes was not refused"
grep -q 'one process by nature' out.txt || fail "no reason for refusing the reference run"
[ -e ref.ddat ] && fail "the refused reference run left a file"

# An input error: one message, a non-zero status, no file.
printf '30.0\r\n100.0\r\nabc\r\n20.0\r\n1.5\r\n1.00E+05\r\nbad.ddat\r\n' > Phantom.dat
"${mpirun[@]}" -n 3 "$velmc" --threads 1 < /dev/null > out.txt 2>&1 && fail "an input error ended with status 0"
[ "$(grep -c '^velmc: ' out.txt)" = 1 ] || fail "an input error gave $(grep -c '^velmc: ' out.txt) messages"
grep -q '"Phantom.dat", line 3, FSD' out.txt || fail "the message does not name file, line and field"
ls bad.ddat* > /dev/null 2>&1 && fail "an input error left a file"

# Processes that read different inputs (a folder not shared alike on every
# node) stop before running, with one message naming the process and the file.
mkdir -p other
cp Water.mix Water.xfs Mus-XP.dat B_TUBEX.dat other/
phantom 30.0 1.00E+05 split.ddat
printf '45.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n1.00E+05\r\nsplit.ddat\r\n' > other/Phantom.dat
"${mpirun[@]}" -n 1 "$velmc" --threads 1 : -n 1 --wdir other "$velmc" --threads 1 < /dev/null > out.txt 2>&1 &&
  fail "processes with different inputs ended with status 0"
[ "$(grep -c '^velmc: ' out.txt)" = 1 ] || fail "different inputs gave $(grep -c '^velmc: ' out.txt) messages"
grep -q '^velmc: process 1 read a different "Phantom.dat" than process 0' out.txt ||
  fail "the message does not name the process and the file: $(grep '^velmc' out.txt)"
ls split.ddat* other/split.ddat* > /dev/null 2>&1 && fail "different inputs left a file"

# A killed rank ends the job; nothing is left behind.
phantom 30.0 1.00E+09 killed.ddat
"${mpirun[@]}" -n 2 "$velmc" --threads 1 < /dev/null > out.txt 2>&1 &
job=$!
victim=
for _ in $(seq 100); do
  sleep 0.1
  for pid in $(pgrep -x velmc); do
    tr '\0' '\n' < /proc/$pid/environ 2>/dev/null | grep -qx 'OMPI_COMM_WORLD_RANK=1' && victim=$pid
  done
  [ -n "$victim" ] && grep -q 'histories' out.txt && break
done
if [ -z "$victim" ]; then
  fail "rank 1 was not found"
  kill $job
else
  kill -9 "$victim"
fi
wait $job && fail "the job went on after a rank was killed"
ls killed.ddat* > /dev/null 2>&1 && fail "the killed job left a file: $(ls killed.ddat*)"

[ $failures = 0 ] && echo "velmc under MPI: all checks passed"
exit $((failures > 0))
