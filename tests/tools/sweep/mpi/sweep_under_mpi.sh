#!/usr/bin/env bash
# velmora-sweep under mpirun: the same files for any number of processes and
# threads, as one process alone; a sweep stopped under one number of processes
# resumed under another; a bad sweep file, or sweep files that differ between
# processes, refused once; a killed rank ending the job with only whole points
# in the progress file, from which it resumes.
# Usage: sweep_under_mpi.sh VELMORA_SWEEP
set -u
sweep=$1
mpirun=(mpirun --allow-run-as-root --oversubscribe)
folder=$(mktemp -d /tmp/sweep-mpi-XXXXXX)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
export QT_QPA_PLATFORM=offscreen
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

cat > small.toml <<'TOML'
name = "MPI test"
[beam]
kv = [60, 80]
added_al_mm = 3.1
[geometry]
fid_cm = 120
fsd_cm = 100
field_side_at_surface_cm = 10
incidence_deg = [0, 45]
couch_cm = [0, 1.5]
[run]
histories = 20000
TOML

# The files that must not depend on how the sweep was run: sweep.csv without
# its time_s column (column 15) and the two correction tables.
same_files() {  # folder folder description
  cmp -s <(cut -d, -f1-14,16- "$1/sweep.csv") <(cut -d, -f1-14,16- "$2/sweep.csv") || fail "$3: sweep.csv differs"
  for table in correction_medium_and_backscatter.csv correction_table_and_pad_attenuation.csv; do
    cmp -s "$1/$table" "$2/$table" || fail "$3: $table differs"
  done
}

"$sweep" small.toml --out alone --threads 1 > alone.txt 2>&1 || fail "the sweep alone: exit status $?"
[ -s alone/sweep.csv ] || fail "the sweep alone wrote no sweep.csv"
for processes in 1 2 3; do
  for threads in 1 2; do
    out=mpi-$processes-$threads
    "${mpirun[@]}" -n $processes "$sweep" small.toml --out $out --threads $threads < /dev/null > $out.txt 2>&1 ||
      fail "$processes processes x $threads threads: exit status $?"
    same_files alone $out "$processes processes x $threads threads"
    [ "$(grep -c '^All 8 points done' $out.txt)" = 1 ] || fail "$processes x $threads: console"
  done
done

# Stopped after three points under two processes, finished under three.
"${mpirun[@]}" -n 2 "$sweep" small.toml --out resumed --threads 1 --max-points 3 < /dev/null > resumed.txt 2>&1 ||
  fail "the first part of the resumed sweep: exit status $?"
[ -e resumed/sweep.csv ] && fail "a stopped sweep wrote its outputs"
"${mpirun[@]}" -n 3 "$sweep" small.toml --out resumed --threads 1 < /dev/null >> resumed.txt 2>&1 ||
  fail "the resumed sweep: exit status $?"
grep -q 'Resuming: 3 of 8 points' resumed.txt || fail "the resumed sweep did not say what it resumed"
same_files alone resumed "stopped under 2 processes, resumed under 3"

# A bad sweep file: one message, status 2, nothing written.
sed 's/kv = \[60, 80\]/kv = [60, 800]/' small.toml > bad.toml
"${mpirun[@]}" -n 3 "$sweep" bad.toml --out bad < /dev/null > bad.txt 2>&1 && fail "a bad sweep file ended with status 0"
[ "$(grep -c '^velmora-sweep: ' bad.txt)" = 1 ] || fail "a bad sweep file gave $(grep -c '^velmora-sweep: ' bad.txt) messages"
grep -q '"bad.toml", line 3, beam.kv = 800' bad.txt || fail "the message does not name file, key and value"
[ -e bad ] && fail "a bad sweep file left an output folder"

# Processes that read different sweep files stop before any point, with one
# message naming the process and the file.
mkdir -p other
sed 's/incidence_deg = \[0, 45\]/incidence_deg = [0, 30]/' small.toml > other/small.toml
"${mpirun[@]}" -n 1 "$sweep" small.toml --out split : -n 1 --wdir other "$sweep" small.toml --out split \
  < /dev/null > split.txt 2>&1 && fail "processes with different sweep files ended with status 0"
[ "$(grep -c '^velmora-sweep: ' split.txt)" = 1 ] || fail "different sweep files gave $(grep -c '^velmora-sweep: ' split.txt) messages"
grep -q '^velmora-sweep: process 1 read a different sweep file "small.toml" than process 0' split.txt ||
  fail "the message does not name the process and the file: $(grep '^velmora-sweep' split.txt)"
[ -e split ] && fail "different sweep files left an output folder"

# A killed rank ends the job; the progress file keeps whole points only, and
# the sweep resumes from them under another number of processes.
sed 's/histories = 20000/histories = 400000/' small.toml > slow.toml
"${mpirun[@]}" -n 2 "$sweep" slow.toml --out killed --threads 1 < /dev/null > killed.txt 2>&1 &
job=$!
victim=
for _ in $(seq 600); do
  sleep 0.1
  [ -s killed/progress.jsonl ] && [ "$(wc -l < killed/progress.jsonl)" -ge 2 ] || continue
  for pid in $(pgrep -x velmora-sweep); do
    tr '\0' '\n' < /proc/$pid/environ 2>/dev/null | grep -qx 'OMPI_COMM_WORLD_RANK=1' && victim=$pid
  done
  [ -n "$victim" ] && break
done
if [ -z "$victim" ]; then
  fail "rank 1 was not found with a point recorded"
  kill $job
else
  kill -9 "$victim"
fi
wait $job && fail "the sweep went on after a rank was killed"
[ -e killed/sweep.csv ] && fail "the killed sweep wrote its outputs"
"$sweep" slow.toml --out killed --threads 2 > killed-resume.txt 2>&1 || fail "resuming the killed sweep: exit status $?"
grep -q 'Resuming: ' killed-resume.txt || fail "the killed sweep did not resume"
"$sweep" slow.toml --out slow --threads 2 > /dev/null 2>&1 || fail "the slow sweep alone: exit status $?"
same_files slow killed "killed under 2 processes, resumed alone"

[ $failures = 0 ] && echo "velmora-sweep under MPI: all checks passed"
exit $((failures > 0))
