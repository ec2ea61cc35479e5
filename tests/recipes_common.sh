# Shared by the tests of animj-frames-batch(1)'s scheduler recipes
# (check_recipes.sh, check_slurm.sh); sourced, with $scratch, $batch,
# $examples and fail() set by the script.

# recipe PAGE FIRST LAST FILE: into FILE, the lines of the page's SHARES
# section, rendered as a reader sees it, from the first that matches the
# extended regular expression FIRST to the next that matches LAST, without
# the indentation of the first. The rendered text must be plain ASCII, so
# that what the reader copies is what runs here.
recipe() {
  local page=$1 first=$2 last=$3 file=$4
  groff -man -Tutf8 -P-cbou "$page" >"$scratch/page.txt"
  awk -v first="$first" -v last="$last" '
    /^[A-Z]/ { shares = $0 == "SHARES" }
    shares && !found && $0 ~ first { found = 1; match($0, /^ */); indent = RLENGTH }
    found == 1 { print substr($0, indent + 1); if ($0 ~ last) found = 2 }
    END { if (found != 2) exit 1 }' "$scratch/page.txt" >"$file" ||
    fail "no recipe from /$first/ to /$last/ in the SHARES of $page"
  if LC_ALL=C grep -q '[^ -~]' "$file"; then fail "the rendered recipe is not plain ASCII: $(cat "$file")"; fi
}

# Movie paths under SOURCE, by the share their FNV-1a hash gives in 4
# shares and in 8 (the manual page's counts), so that every share has a
# movie: a/bouncing.anim 2 and 2, b/halfbrite.anim 1 and 1, hamsweep.anim
# 3 and 7, c/d/bouncing.anim 1 and 5, halfbrite.anim 4 and 4,
# b/hamsweep.anim 4 and 8, bouncing.anim 2 and 6, a/hamsweep.anim 3 and 3.
good_movies=(a/bouncing.anim b/halfbrite.anim hamsweep.anim c/d/bouncing.anim
             halfbrite.anim b/hamsweep.anim bouncing.anim a/hamsweep.anim)
# Movies that fail: bad-0 to bad-3 fall in shares 1, 2, 3 and 4 of 4, one
# each, and in shares 5, 2, 3 and 8 of 8.
bad_movies=(bad-0.anim bad-1.anim bad-2.anim bad-3.anim)

# movie_tree DIR [bad]: the good movies under DIR (each a copy of the
# example its name ends in), and with "bad" the movies that fail too.
movie_tree() {
  local dir=$1 name file
  for name in "${good_movies[@]}"; do
    file=${name##*/}
    mkdir -p "$dir/$(dirname "$name")"
    cp "$examples/$file" "$dir/$name"
  done
  if [ "${2-}" = bad ]; then
    for name in "${bad_movies[@]}"; do printf 'FORM\0\0\0\x10ANIMjunkjunk' >"$dir/$name"; done
  fi
}

# put_together DIR N: the results of the N shares in DIR as one run's, as
# the manual page puts them together.
put_together() {
  (cd "$1" && { head -n 1 "results.1-of-$2.tsv"; tail -q -n +2 results.*-of-"$2".tsv | LC_ALL=C sort; })
}

# same_as_whole SHARES N DIR SOURCE: the N shares' results in SHARES, put
# together, equal those of one unsharded run of SOURCE, named as the shares
# were given it, in DIR; and so do their folders of frames.
same_as_whole() {
  local shares=$1 n=$2 dir=$3 source=$4 whole=$scratch/whole k
  for ((k = 1; k <= n; ++k)); do
    [ -f "$shares/results.$k-of-$n.tsv" ] || fail "no results of share $k of $n in $shares: $(ls -A "$shares")"
  done
  rm -rf "$whole"
  (cd "$dir" && "$batch" "$source" "$whole") >/dev/null 2>&1 || true
  [ -f "$whole/results.tsv" ] || fail "the whole run of $source wrote no results"
  put_together "$shares" "$n" >"$scratch/put-together.tsv"
  cmp -s "$whole/results.tsv" "$scratch/put-together.tsv" ||
    fail "the shares' results put together: $(diff "$whole/results.tsv" "$scratch/put-together.tsv")"
  diff -r -x 'results*.tsv' "$whole" "$shares" >"$scratch/diff" ||
    fail "the shares' folders differ from one run's: $(head -n 20 "$scratch/diff")"
}
