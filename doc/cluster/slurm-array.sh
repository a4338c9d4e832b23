#!/bin/bash
# A Slurm array job that converts a folder tree in 16 parts, one per array task.
# Every node must see SOURCE and DEST under the same paths.
#
# usage: sbatch slurm-array.sh SOURCE DEST [pictorix-batch options...]
# Change --array to 0-(N-1) for N parts: the array must be consecutive (no step
# such as 0-30:2, no list such as 1,5,9), or pictorix-batch refuses to start.
#SBATCH --job-name=pictorix
#SBATCH --array=0-15
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=512M
#SBATCH --output=pictorix-%A_%a.log
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: sbatch $0 SOURCE DEST [pictorix-batch options...]" >&2
    exit 2
fi
source=$1 dest=$2
shift 2
mkdir -p "$dest"
# --shard auto reads SLURM_ARRAY_TASK_ID, _MIN and _COUNT; each task's report lies
# beside its log.
exec "${PICTORIX_BATCH:-pictorix-batch}" --quiet --recursive --keep-tree --shard auto \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" --set dest.dest=2 --set "dest.folder=$dest/" \
    --report "pictorix-${SLURM_ARRAY_JOB_ID:-local}_${SLURM_ARRAY_TASK_ID}.jsonl" "$@" "$source"
