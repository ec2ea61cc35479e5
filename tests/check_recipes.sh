#!/usr/bin/env bash
# animj-frames-batch(1)'s scheduler recipes, run as the page prints them.
#   check_recipes.sh PART <animj-frames-batch> <examples dir> <page>
# PART is one of:
#   parallel    the GNU parallel recipe, word for word, over four
#               "machines" that are folders here: a stand-in ssh runs each
#               command in the folder of the host it names, for parallel
#               and for rsync alike. Every share's frames must come back,
#               and parallel's status must count the shares that failed.
#   kubernetes  the Indexed Job's settings read as YAML (YAML::XS, or
#               python3's yaml): an index that fails with the batch's
#               status is failed at once, not retried or the Job ended,
#               -j is the pod's processors and the volume is ReadWriteMany;
#               then the container's command run for every index, on the
#               volume's folder here.
# Exits 77 (skipped) where parallel and rsync, or a YAML reader, are not
# installed.
set -euo pipefail
part=$1
batch=$(realpath "$2")
examples=$(realpath "$3")
page=$(realpath "$4")
here=$(dirname "$(realpath "$0")")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_recipes $part: $*"; exit 1; }
skip() { echo "check_recipes $part: skipped: $*"; exit 77; }
# shellcheck source=recipes_common.sh
. "$here/recipes_common.sh"

# The batch as installed: on PATH.
mkdir "$scratch/bin"
ln -s "$batch" "$scratch/bin/animj-frames-batch"

check_parallel() {
  local tool
  for tool in parallel rsync; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  recipe "$page" '^ *parallel ' ':::' "$scratch/recipe.sh"
  # ssh [OPTIONS] HOST [--] COMMAND...: as a login shell on HOST would,
  # COMMAND run by sh in HOST's home, $hosts/HOST.
  cat >"$scratch/bin/ssh" <<'EOF'
#!/bin/sh
while [ $# -gt 0 ]; do
  case $1 in
    -[BbcDEeFIiJLlmOopQRSWw]) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
host=$1
shift
[ "${1-}" != -- ] || shift
cd "$hosts/$host" || exit 255
HOME=$PWD SHELL=/bin/sh exec sh -c "$*"
EOF
  chmod +x "$scratch/bin/ssh"
  export hosts=$scratch/hosts
  # Case: the tree on every machine | whether home, where the frames go,
  # can be reached | parallel's status (the number of shares that failed).
  local cases=(
    "bad|reached|4"
    "good|reached|0"
    "good|not reached|4"
  ) tree home want status host
  for case in "${cases[@]}"; do
    IFS='|' read -r tree home want <<<"$case"
    rm -rf "$hosts" "$scratch/tree"
    movie_tree "$scratch/tree" "$tree"
    for host in one two three four; do
      mkdir -p "$hosts/$host"
      cp -a "$scratch/tree" "$hosts/$host/movies"
    done
    [ "$home" = "not reached" ] || mkdir -p "$hosts/home"
    # parallel keeps its own files under HOME.
    rm -rf "$scratch/local"
    mkdir "$scratch/local"
    status=0
    (cd "$scratch/local" && HOME=$PWD PATH="$scratch/bin:$PATH" PARALLEL=--will-cite sh "$scratch/recipe.sh") \
      >"$scratch/stdout" 2>"$scratch/stderr" </dev/null || status=$?
    [ "$status" = "$want" ] ||
      fail "$tree movies, home $home: status $status, not $want: $(cat "$scratch/stdout" "$scratch/stderr")"
    # Every share's output is tagged with its number.
    for k in 1 2 3 4; do
      grep -q "^$k	.*results in frames/results.$k-of-4.tsv\$" "$scratch/stdout" ||
        fail "$tree movies: share $k's summary: $(cat "$scratch/stdout")"
    done
    [ "$home" = reached ] || continue
    # Each share's results came back; each had a movie that failed, or
    # none did.
    for k in 1 2 3 4; do
      [ -f "$hosts/home/frames/results.$k-of-4.tsv" ] || fail "$tree movies: share $k's results did not come back"
      if grep -q '	failed	' "$hosts/home/frames/results.$k-of-4.tsv"; then
        [ "$tree" = bad ] || fail "share $k: a movie failed: $(cat "$hosts/home/frames/results.$k-of-4.tsv")"
      else
        [ "$tree" = good ] || fail "share $k has no movie that fails: the tree does not fit the shares"
      fi
    done
    same_as_whole "$hosts/home/frames" 4 "$hosts/one" movies
  done
}

# A block of YAML as JSON, by whichever YAML reader is installed.
yaml_to_json() {
  if perl -MYAML::XS -e 1 2>/dev/null; then
    perl -MYAML::XS=LoadFile -MJSON::PP -e 'print JSON::PP->new->canonical->encode(LoadFile($ARGV[0])), "\n"' "$1"
  elif python3 -c 'import yaml' 2>/dev/null; then
    python3 -c 'import json, sys, yaml
print(json.dumps(yaml.safe_load(open(sys.argv[1]))))' "$1"
  else
    skip "no YAML reader: neither perl's YAML::XS (libyaml-libyaml-perl) nor python3's yaml is installed"
  fi
}

check_kubernetes() {
  # The page gives the Job's settings, its pod template's and the claim's,
  # each a block of YAML.
  recipe "$page" '^ *completionMode: ' '^ *- type: DisruptionTarget' "$scratch/job.yaml"
  recipe "$page" '^ *restartPolicy: ' '^ *claimName: ' "$scratch/pod.yaml"
  recipe "$page" '^ *accessModes: ' '^ *storage: ' "$scratch/claim.yaml"
  local block
  for block in job pod claim; do yaml_to_json "$scratch/$block.yaml" >"$scratch/$block.json"; done
  # What the Job says, checked; printed as NAME=VALUE lines for what is
  # run below, and the command's words, one a line, after them.
  perl -MJSON::PP -e '
    my ($job, $pod, $claim) = map { open(my $f, "<", $_) or die "$_: $!\n"; local $/; decode_json(<$f>) } @ARGV;
    $job->{completionMode} eq "Indexed" or die "completionMode is not Indexed\n";
    $job->{completions} == $job->{parallelism} or die "completions and parallelism differ\n";
    $pod->{restartPolicy} eq "Never" or die "restartPolicy is not Never\n";
    defined $job->{backoffLimitPerIndex} or die "no backoffLimitPerIndex: a failed index takes from one limit for the Job\n";
    !defined $job->{maxFailedIndexes} || $job->{maxFailedIndexes} >= $job->{completions}
      or die "maxFailedIndexes ends the Job before every index has run\n";
    my @containers = @{$pod->{containers}};
    @containers == 1 or die "not one container\n";
    my $container = $containers[0];
    # The first rule that fits an exit code is the one taken.
    my %taken;
    for my $rule (@{$job->{podFailurePolicy}{rules}}) {
      my $codes = $rule->{onExitCodes} or next;
      next if defined $codes->{containerName} && $codes->{containerName} ne $container->{name};
      $codes->{operator} eq "In" or next;
      $taken{$_} //= $rule->{action} for @{$codes->{values}};
    }
    for my $status (1, 2) {
      ($taken{$status} // "none") eq "FailIndex" or die "status $status: the action is not FailIndex\n";
    }
    my ($mount) = @{$container->{volumeMounts}} or die "no volume mounted\n";
    my ($volume) = grep { $_->{name} eq $mount->{name} } @{$pod->{volumes}} or die "no volume $mount->{name}\n";
    $volume->{persistentVolumeClaim}{claimName} eq "animj-frames-data" or die "the volume is not the claim\n";
    grep({ $_ eq "ReadWriteMany" } @{$claim->{accessModes}}) or die "the claim is not ReadWriteMany\n";
    my $cpu = $container->{resources}{requests}{cpu};
    $cpu =~ /^[1-9][0-9]*$/ or die "the cpu asked for is not a whole number: $cpu\n";
    print "completions=$job->{completions}\ncpu=$cpu\nmount=$mount->{mountPath}\n";
    print "codes=", join(" ", sort keys %taken), "\n";
    print "$_\n" for @{$container->{command}}, @{$container->{args} // []};
  ' "$scratch/job.json" "$scratch/pod.json" "$scratch/claim.json" >"$scratch/job.txt" 2>"$scratch/stderr" ||
    fail "the Job: $(cat "$scratch/stderr")"
  local completions cpu mount codes command=() word index status k
  completions=$(sed -n 's/^completions=//p' "$scratch/job.txt")
  cpu=$(sed -n 's/^cpu=//p' "$scratch/job.txt")
  mount=$(sed -n 's/^mount=//p' "$scratch/job.txt")
  codes=" $(sed -n 's/^codes=//p' "$scratch/job.txt") "
  while IFS= read -r word; do command+=("${word//"$mount/"/"$scratch/volume/"}"); done < <(sed 1,4d "$scratch/job.txt")
  [[ " ${command[*]} " == *" -j $cpu "* ]] || fail "the command's -j is not the $cpu processors asked for: ${command[*]}"
  # The command for each index, on the volume here; a share's status is
  # one the Job's policy fails at once, or 0.
  movie_tree "$scratch/volume/movies" bad
  for ((index = 0; index < completions; ++index)); do
    status=0
    PATH="$scratch/bin:$PATH" JOB_COMPLETION_INDEX=$index "${command[@]}" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
    k=$((index + 1))
    grep -q "results in $scratch/volume/frames/results.$k-of-$completions.tsv\$" "$scratch/stdout" ||
      fail "index $index: status $status: $(cat "$scratch/stdout" "$scratch/stderr")"
    if grep -q '	failed	' "$scratch/volume/frames/results.$k-of-$completions.tsv"; then
      [ "$status" = 1 ] || fail "index $index: a movie failed, status $status"
    else
      [ "$status" = 0 ] || fail "index $index: status $status: $(cat "$scratch/stderr")"
    fi
    [ "$status" = 0 ] || [[ "$codes" == *" $status "* ]] || fail "index $index: status $status is retried"
  done
  same_as_whole "$scratch/volume/frames" "$completions" / "$scratch/volume/movies"
}

case $part in
  parallel) check_parallel ;;
  kubernetes) check_kubernetes ;;
  *) fail "no part $part" ;;
esac
echo "check_recipes $part: the recipe runs as printed"
