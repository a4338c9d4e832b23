#!/bin/sh
# The cluster recipes of doc/cluster/ run as they are: three shards through GNU
# Parallel (local job slots standing in for hosts) and three Slurm array tasks each
# write, together, exactly the outputs of one unsharded run, byte for byte, none twice.
# usage: cluster_recipes.sh PICTORIX_BATCH RECIPE_DIR; exit 77 skips.
set -eu
batch=$1 recipes=$2
command -v parallel >/dev/null || { echo "GNU Parallel is not installed"; exit 77; }
command -v convert >/dev/null || { echo "ImageMagick is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$scratch/home" "$scratch/tree/a/b" "$scratch/tree/c" "$scratch/tree/d e"
i=0
for folder in . a a/b c "d e"; do
    for name in p1.png p2.bmp q3.gif; do
        i=$((i + 1))
        convert -size $((5 + i))x$((4 + i % 3)) "gradient:#$((i * 7 % 10))0$((i % 10))0ff-navy" "$scratch/tree/$folder/$name"
    done
done
export PICTORIX_HOME="$scratch/home"
unset SLURM_ARRAY_TASK_ID JOB_COMPLETION_INDEX AWS_BATCH_JOB_ARRAY_INDEX || true
naming="--set format.format=2 --set filename.modify=1 --set filename.filename=<%filename>-#"

# shellcheck disable=SC2086
"$batch" --quiet --recursive --keep-tree --set dest.dest=2 --set "dest.folder=$scratch/whole/" $naming "$scratch/tree"
[ "$(find "$scratch/whole" -type f | wc -l)" -eq 15 ] || fail "the unsharded run did not write 15 outputs"

# shellcheck disable=SC2086
HOSTS=3/: PICTORIX_BATCH=$batch "$recipes/parallel-shards.sh" 3 "$scratch/tree" "$scratch/parallel" \
    --report "$scratch/parallel-{}.jsonl" $naming || fail "the GNU Parallel recipe failed"
diff -r "$scratch/whole" "$scratch/parallel" || fail "the GNU Parallel shards differ from the unsharded run"
for k in 1 2 3; do
    grep -c '"status":"converted"' "$scratch/parallel-$k.jsonl" >/dev/null || fail "shard $k converted nothing"
done
written=$(cat "$scratch"/parallel-?.jsonl | grep '"type":"file"' | sed 's/.*"output":"\([^"]*\)".*/\1/' | sort)
[ "$(echo "$written" | wc -l)" -eq 15 ] || fail "the shards wrote $(echo "$written" | wc -l) outputs, not 15"
[ -z "$(echo "$written" | uniq -d)" ] || fail "outputs written by two shards: $(echo "$written" | uniq -d)"

mkdir -p "$scratch/logs"
for task in 0 1 2; do
    # shellcheck disable=SC2086
    (cd "$scratch/logs" && SLURM_ARRAY_JOB_ID=7 SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=3 \
        SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=2 SLURM_ARRAY_TASK_STEP=1 PICTORIX_BATCH=$batch \
        bash "$recipes/slurm-array.sh" "$scratch/tree" "$scratch/slurm" $naming) || fail "Slurm task $task failed"
done
diff -r "$scratch/whole" "$scratch/slurm" || fail "the Slurm tasks differ from the unsharded run"
[ -f "$scratch/logs/pictorix-7_2.jsonl" ] || fail "the Slurm task wrote no report"

# The manifest's parts and --shard-count agree.
if python3 -c 'import yaml' 2>/dev/null; then
    python3 - "$recipes/kubernetes-indexed-job.yaml" <<'PY' || fail "the Kubernetes manifest is not consistent"
import sys, yaml
job = yaml.safe_load(open(sys.argv[1]))
spec = job["spec"]
command = spec["template"]["spec"]["containers"][0]["command"]
assert spec["completionMode"] == "Indexed"
assert command[command.index("--shard-count") + 1] == str(spec["completions"])
PY
fi
exit 0
