#!/bin/sh
# Converts a folder tree on several machines at once with GNU Parallel: the tree is
# split into SHARDS parts, one job each, spread over the machines of HOSTS. Every
# machine must see SOURCE and DEST under the same paths (a shared or network file
# system) and have pictorix-batch on its PATH.
#
# usage: parallel-shards.sh SHARDS SOURCE DEST [pictorix-batch options...]
#   HOSTS           GNU Parallel's --sshlogin list: "server1,server2,4/server3" (4 jobs
#                   on server3); ":" is this machine, "3/:" three jobs on it (default ":")
#   PICTORIX_BATCH  the program to run (default: pictorix-batch)
# The options after DEST go to every job; "{}" in them is the job's shard number,
# e.g. --report /shared/logs/report-{}.jsonl
set -eu
if [ $# -lt 3 ]; then
    echo "usage: $0 SHARDS SOURCE DEST [pictorix-batch options...]" >&2
    exit 2
fi
shards=$1 source=$2 dest=$3
shift 3
mkdir -p "$dest"
# One job per shard and a job slot per host; --halt stops handing out shards once
# one has failed, and the exit status is the number of failed jobs.
seq 1 "$shards" | parallel --will-cite --quote --sshlogin "${HOSTS:-:}" --jobs 1 --halt soon,fail=1 \
    "${PICTORIX_BATCH:-pictorix-batch}" --quiet --recursive --keep-tree \
    --set dest.dest=2 --set "dest.folder=$dest/" --shard "{}/$shards" "$@" "$source"
