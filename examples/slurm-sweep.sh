#!/usr/bin/env bash
# A correction-table sweep on a cluster with Slurm: adapt the lines marked
# "adapt", then submit with   sbatch examples/slurm-sweep.sh
#
# Every MPI process computes whole points with the threads of its own CPUs;
# rank 0 also hands the points out and alone writes the progress file and the
# outputs. The files do not depend on the number of processes or threads, and
# a job that is killed or runs out of time resumes from the points already in
# DIR/progress.jsonl when it is submitted again (with any number of nodes).
#
#SBATCH --job-name=velmora-sweep
#SBATCH --nodes=4                # adapt: any number; points are shared out one at a time
#SBATCH --ntasks-per-node=1      # one process per node ...
#SBATCH --cpus-per-task=32       # adapt: ... with all of the node's cores as threads
#SBATCH --time=04:00:00          # adapt
#SBATCH --output=velmora-sweep-%j.log

set -euo pipefail
sweep_file=${SWEEP_FILE:-examples/sweep-couch.toml}   # adapt: your sweep file
out=${SWEEP_OUT:-sweep-results}                       # adapt: on a file system all nodes share
velmora=${VELMORA_BIN:-$PWD/build/bin}                # adapt: where velmora-sweep is installed

# Check the sweep file once, on the submitting node, before any node waits on it.
"$velmora/velmora-sweep" "$sweep_file" --check

# srun starts one velmora-sweep per task (Open MPI through PMIx); with mpirun:
#   mpirun -n "$SLURM_NTASKS" --map-by node "$velmora/velmora-sweep" ...
srun --mpi=pmix "$velmora/velmora-sweep" "$sweep_file" --out "$out" --threads "${SLURM_CPUS_PER_TASK:-0}"
