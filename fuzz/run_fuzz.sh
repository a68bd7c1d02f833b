#!/usr/bin/env bash
# Runs every libFuzzer target of a PLENVO_FUZZ build for a bounded time, as many
# at once as there are cores, each from the seeds and its own corpus. Inputs
# that break a target are kept in <build>/fuzz/findings/<target>/.
#   run_fuzz.sh <build folder> [seconds per target] [parallel jobs]
set -uo pipefail
build=${1:?build folder}
seconds=${2:-60}
jobs=${3:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
dir="$(realpath "$build")/fuzz"
# The same library-leak suppressions as the sanitizer run of the suite.
export LSAN_OPTIONS="suppressions=$here/../scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

"$here/make_seeds.sh" "$dir/seeds" "$dir/plenvo_fuzz_make_ape" || exit 1

targets=()
for f in "$here"/*_fuzz.cpp; do
    name=$(basename "$f" .cpp)
    [ -x "$dir/$name" ] && targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $dir"; exit 1; }

run_one() {
    local name=$1 dir=$2 seconds=$3
    mkdir -p "$dir/corpus/$name" "$dir/findings/$name"
    (cd "$dir/findings/$name" && "$dir/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/findings/$name/" \
        "$dir/corpus/$name" "$dir/seeds") > "$dir/findings/$name.log" 2>&1
    local rc=$?
    echo "$name: $( [ $rc -eq 0 ] && echo clean || echo "FOUND (exit $rc), see $dir/findings/$name.log")"
    return $rc
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$dir" "$seconds"
