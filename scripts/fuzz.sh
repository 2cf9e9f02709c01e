#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang 19, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each on its seed corpus in
# fuzz/corpus/<name>/, two at a time (one per core).
#
#   scripts/fuzz.sh                   10 minutes per target
#   scripts/fuzz.sh --seconds 30      what CI runs
#   scripts/fuzz.sh --seconds 60 wav settings     only these targets
#
# Inputs the fuzzer finds interesting go to build/fuzz/runs/<name>/corpus,
# which later runs start from as well; nothing is written into the
# repository. Exits non-zero when a target crashed (an input that aborted, a
# sanitizer report, a leak, a hang or running out of memory), after printing
# the target and the file that holds the input: minimise it with
#   build/fuzz/fuzz/<name>_fuzz -minimize_crash=1 -runs=10000 <file>
# and add the result to fuzz/corpus/<name>/ together with the fix.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=600
targets=()
while [ $# -gt 0 ]; do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) targets+=("$1"); shift ;;
    esac
done
if [ ${#targets[@]} -eq 0 ]; then
    for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j 2 || exit 1

runs=$root/build/fuzz/runs
mkdir -p "$runs"
export UBSAN_OPTIONS=print_stacktrace=1

# One target: a scratch corpus first (where libFuzzer adds what it finds),
# the seeds second (only read). A single input that takes over 25 s counts
# as a hang.
run_target() {
    local name=$1 dir=$runs/$1
    mkdir -p "$dir/corpus"
    rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*
    "$root/build/fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" "$root/fuzz/corpus/$name" \
        >"$dir.log" 2>&1
    echo $? >"$dir.status"
}

# Two at a time: a new target starts whenever one ends.
running=0
for name in "${targets[@]}"; do
    if [ ! -x "build/fuzz/fuzz/${name}_fuzz" ]; then
        echo "fuzz: no target $name" >&2
        exit 1
    fi
    if [ $running -ge 2 ]; then
        wait -n
        running=$((running - 1))
    fi
    echo "fuzz: $name for $seconds s"
    run_target "$name" &
    running=$((running + 1))
done
wait

status=0
printf '%-16s %12s %10s %8s\n' target executions "execs/s" corpus
for name in "${targets[@]}"; do
    log=$runs/$name.log
    stat_of() { grep -E "^stat::$1:" "$log" | tail -n1 | awk '{print $2}'; }
    printf '%-16s %12s %10s %8s\n' "$name" "$(stat_of number_of_executed_units)" "$(stat_of average_exec_per_sec)" \
        "$(find "$runs/$name/corpus" -type f | wc -l)"
    if [ "$(cat "$runs/$name.status")" != 0 ]; then
        status=1
        found=$(ls "$runs/$name"/crash-* "$runs/$name"/leak-* "$runs/$name"/timeout-* "$runs/$name"/oom-* 2>/dev/null)
        echo "fuzz: $name crashed: ${found:-no input saved}; its log: $log" >&2
        grep -E '^(==[0-9]+==ERROR|SUMMARY|rule broken|.*runtime error)' "$log" | head -n 5 >&2
    fi
done
exit $status
