#!/usr/bin/env bash
# animj-frames-batch(1)'s Slurm job array, as the page prints it, on a
# Slurm of one node that this script starts on loopback and stops again:
# its own munged, slurmctld and slurmd, with every file of theirs in a
# folder of its own (Debian's slurm-wlm and munge).
#   check_slurm.sh <animj-frames-batch> <examples dir> <page>
# The tasks whose share has a movie that fails must end FAILED, the others
# COMPLETED, sbatch --wait must give the highest status of the tasks, and
# the shares' results put together must equal one run's. Exits 77
# (skipped), with the reason, where Slurm or munge is not installed or
# cannot be started here.
set -euo pipefail
batch=$(realpath "$1")
examples=$(realpath "$2")
page=$(realpath "$3")
here=$(dirname "$(realpath "$0")")

user=$(id -un)
fail() { echo "check_slurm: $*"; exit 1; }
skip() { echo "check_slurm: skipped: $*"; exit 77; }
for tool in munged mungekey munge slurmctld slurmd sbatch sinfo scontrol scancel; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null ||
    skip "$tool is not installed (Debian's slurm-wlm and munge)"
done
export PATH=$PATH:/usr/sbin

scratch=$(mktemp -d)
# munged wants its socket's folders open to all for look-ups.
chmod 755 "$scratch"
daemons=()
cleanup() {
  # The cluster is this script's own: whatever it still runs is ended.
  [ -z "${SLURM_CONF-}" ] || scancel --full --user="$user" 2>/dev/null || true
  local pid
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${daemons[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
# shellcheck source=recipes_common.sh
. "$here/recipes_common.sh"

recipe "$page" '^ *#!/bin/sh$' '^ *exec animj-frames-batch ' "$scratch/job.sh"
shares=$(sed -n 's/^#SBATCH --array=1-\([0-9]*\)$/\1/p' "$scratch/job.sh")
cpus_per_task=$(sed -n 's/^#SBATCH --cpus-per-task=\([0-9]*\)$/\1/p' "$scratch/job.sh")
[ -n "$shares" ] && [ -n "$cpus_per_task" ] || fail "the job array gives no --array=1-N or --cpus-per-task: $(cat "$scratch/job.sh")"

# A port on loopback that nothing listens on.
free_port() {
  local port
  for ((port = $1; port < $1 + 100; ++port)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  skip "no free port from $1"
}
# wait_for WHAT COMMAND...: COMMAND asked again until it succeeds, for at
# most a minute, while every daemon started runs; skipped if it does not.
wait_for() {
  local what=$1 pid
  shift
  for ((tries = 0; tries < 600; ++tries)); do
    "$@" >/dev/null 2>&1 && return
    for pid in "${daemons[@]}"; do
      kill -0 "$pid" 2>/dev/null || skip "$what: a daemon ended: $(tail -n 5 "$scratch"/*.log)"
    done
    sleep 0.1
  done
  skip "$what did not come in a minute: $(tail -n 5 "$scratch"/*.log)"
}

# munge, with a key of its own and its socket here.
mungekey --create --keyfile="$scratch/munge.key" || skip "mungekey cannot make a key"
socket=$scratch/munge.socket
munged --foreground --socket="$socket" --key-file="$scratch/munge.key" --log-file="$scratch/munged.log" \
  --pid-file="$scratch/munged.pid" --seed-file="$scratch/munged.seed" >>"$scratch/munged.log" 2>&1 &
daemons+=($!)
wait_for "munged" munge --no-input --socket="$socket"

# Slurm: the node as slurmd -C finds it, with at least the processors a
# task asks for (a smaller machine is taken at the node's word, so that
# the recipe runs as printed); no accounting, no cgroups.
read -r cpus memory < <(slurmd -C | sed -n 's/^NodeName=.* CPUs=\([0-9]*\) .*RealMemory=\([0-9]*\).*/\1 \2/p') ||
  skip "slurmd -C does not tell the node's processors and memory"
[ "$cpus" -ge "$cpus_per_task" ] || cpus=$cpus_per_task
controller_port=$(free_port 26817)
node_port=$(free_port $((controller_port + 1)))
mkdir "$scratch/state" "$scratch/spool"
cat >"$scratch/slurm.conf" <<EOF
ClusterName=check
SlurmctldHost=localhost
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=check Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$scratch/slurm.conf
slurmctld -D -f "$SLURM_CONF" >>"$scratch/slurmctld.log" 2>&1 &
daemons+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" >>"$scratch/slurmd.log" 2>&1 &
daemons+=($!)
node_idle() { [ "$(sinfo -h -n localhost -o %T)" = idle ]; }
wait_for "the node, idle" node_idle

# The job array on a tree where some shares have a movie that fails.
mkdir -p "$scratch/work/bin"
ln -s "$batch" "$scratch/work/bin/animj-frames-batch"
movie_tree "$scratch/work/movies" bad
cd "$scratch/work"
status=0
job=$(PATH="$scratch/work/bin:$PATH" timeout 600 sbatch --parsable --wait "$scratch/job.sh" 2>"$scratch/stderr") || status=$?
job=${job%%;*}
[ -n "$job" ] || fail "sbatch: status $status: $(cat "$scratch/stderr")"
[ "$status" = 1 ] || fail "sbatch --wait: status $status, not 1: $(cat "$scratch/stderr")"
scontrol -o show job "$job" >"$scratch/tasks" || fail "scontrol show job $job"
failed=0
for ((k = 1; k <= shares; ++k)); do
  state=$(sed -n "s/.* ArrayTaskId=$k .* JobState=\([A-Z_]*\) .*/\1/p" "$scratch/tasks")
  results=frames/results.$k-of-$shares.tsv
  [ -f "$results" ] || fail "task $k ($state): no $results: $(cat "slurm-${job}_$k.out")"
  if grep -q '	failed	' "$results"; then
    [ "$state" = FAILED ] || fail "task $k: a movie failed, yet it is $state"
    failed=$((failed + 1))
  else
    [ "$state" = COMPLETED ] || fail "task $k: $state: $(cat "slurm-${job}_$k.out")"
  fi
done
[ "$failed" -gt 0 ] && [ "$failed" -lt "$shares" ] || fail "$failed of $shares tasks had a movie that fails: the tree does not fit the shares"
same_as_whole frames "$shares" "$scratch/work" movies
echo "check_slurm: the job array runs as printed: $failed of $shares tasks FAILED, the shares' results those of one run"
