#!/usr/bin/env bash
# Every test, from a fresh machine: installs the packages, builds the native
# and the Windows targets with warnings as errors, runs the native tests, then
# the Windows tests under Wine in a fresh prefix with its own Xvfb, then the
# native tests again built with AddressSanitizer and UndefinedBehaviorSanitizer,
# the tests of the threaded parts built with ThreadSanitizer, then every fuzz
# target for 30 seconds. Each tree after the first is built while the tests
# before it run.
# Exits non-zero when any phase fails; each phase prints its duration.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mkdir -p build && rm -f build/ctest-linux.log build/ctest-windows.log build/ctest-linux-asan.log build/ctest-linux-tsan.log
export ORLATO_WERROR=ON
jobs=$(nproc)
status=0

# A test runs once: a test that passes only on a second run hides a fault,
# in the program or in the test. The only exceptions are the tests labelled
# `wine-flaky` or `xvfb-flaky` (tests/CMakeLists.txt, orlato_flaky_tests),
# each with what was seen of Wine's or Xvfb's own failure beside it; those
# may run a second time. Each phase runs the others first, then those, into
# one log, and the summary below adds the two up.
flaky_labels='^(wine|xvfb)-flaky$'
run_tests() {  # target ctest-arguments...
    local target=$1 log=build/ctest-$1.log result=0
    shift
    ctest "$@" -LE "$flaky_labels" 2>&1 | tee "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || result=1
    # The second run only when some test carries such a label: ctest would
    # otherwise close the phase's output on "No tests were found", which
    # reads as a run that tested nothing.
    if ctest "$@" -N -L "$flaky_labels" 2>/dev/null | grep -Eq '^Total Tests: [1-9]'; then
        ctest "$@" -L "$flaky_labels" --repeat until-pass:2 2>&1 | tee -a "$log"
        [ "${PIPESTATUS[0]}" -eq 0 ] || result=1
    fi
    return $result
}

phase_start=0
durations=()
begin() { phase_name=$1; phase_start=$(date +%s); echo "== $phase_name"; }
end() {
    local took=$(( $(date +%s) - phase_start ))
    durations+=("$phase_name: $took s")
    echo "== $phase_name took $took s"
}

begin "installing packages"
bash scripts/install-deps.sh || exit 1
end

# The test phases leave most of the two cores idle: the desktop tests run one
# at a time and mostly wait on X, the sound server and the engines. So the
# tree that the next phase needs is built beside them, at the lowest CPU
# priority, where it takes only the time the tests leave over and does not
# slow them down. Its output goes to build/build-<preset>.log and is shown
# when it fails.
declare -A builder
# A run that ends early takes its unfinished builds with it.
stop_tree() { local child; for child in $(pgrep -P "$1"); do stop_tree "$child"; done; kill "$1" 2>/dev/null; }
trap 'for pid in "${builder[@]}"; do stop_tree "$pid"; done' EXIT
build_beside() {  # preset [cmake --build arguments...]
    local preset=$1; shift
    (
        started=$(date +%s)
        cmake --preset "$preset" >/dev/null && nice -n 19 cmake --build --preset "$preset" -j "$jobs" "$@"
        result=$?
        echo $(( $(date +%s) - started )) >"build/build-$preset.took"
        exit $result
    ) >"build/build-$preset.log" 2>&1 &
    builder[$preset]=$!
}
finish_build() {  # preset
    local preset=$1
    begin "finishing the $preset build"
    wait "${builder[$preset]}"
    local result=$?
    end
    durations+=("  (the $preset build took $(cat "build/build-$preset.took" 2>/dev/null) s in all)")
    if [ $result -ne 0 ]; then
        echo "building $preset failed; the end of its output:"
        grep -E -m 40 'error|FAILED' "build/build-$preset.log"
        tail -n 40 "build/build-$preset.log"
        exit 1
    fi
}

begin "building for Linux"
cmake --preset linux >/dev/null && cmake --build --preset linux -j "$jobs" || exit 1
end

build_beside windows

begin "Linux tests"
run_tests linux --preset linux -j "$jobs" || status=1
end

finish_build windows
# The sanitizer builds leave out the benchmarks (see CMakePresets.json) and
# keep only line tables for their reports' stack traces.
build_beside linux-asan

begin "Windows tests under Wine"
source scripts/wine-env.sh
source scripts/desktop-env.sh
# Wine's audio goes to a PulseAudio server of the test run's own.
if desktop_env_start "$root/build/pulse-wine" && wine_env_start "$root/build/wine"; then
    run_tests windows --preset windows -j "$jobs" || status=1
else
    echo "could not prepare Wine and its sound server"
    status=1
fi
wine_env_stop
desktop_env_stop
end

finish_build linux-asan
# Only the tests of the parts that run threads (label `threads`) and what they
# start are built with ThreadSanitizer.
build_beside linux-tsan --target orlato_thread_test_programs

# A report from a test or from a program it started fails that test.
begin "Linux tests with AddressSanitizer"
run_tests linux-asan --preset linux-asan -j "$jobs" || status=1
end

finish_build linux-tsan
build_beside fuzz

begin "threaded tests with ThreadSanitizer"
# The label is named again, since a label given on the command line may
# take the place of the preset's.
run_tests linux-tsan --preset linux-tsan -L threads -j "$jobs" || status=1
end

finish_build fuzz

begin "fuzzing, 30 s per target"
# Every parser of outside input under libFuzzer (scripts/fuzz.sh); a crash
# fails the run and names the target and the input.
bash scripts/fuzz.sh --seconds 30 2>&1 | tee build/fuzz.log; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
end

# Tests that failed a run (for the labelled ones, a second run may have
# passed). ctest prints a repeated test's earlier runs without the count in
# front.
for target in linux windows linux-asan linux-tsan; do
    retried=$(grep -E '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "build/ctest-$target.log" 2>/dev/null |
              sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u)
    [ -n "$retried" ] && printf '%s: failed a run: %s\n' "$target" "$(echo $retried)"
done

echo "== durations"
printf '   %s\n' "${durations[@]}"

# ctest's summaries of every phase (its two runs added up), then one line
# with the totals.
passed=0 failed=0
for target in linux windows linux-asan linux-tsan; do
    lines=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "build/ctest-$target.log" 2>/dev/null)
    if [ -z "$lines" ]; then
        echo "$target: no test summary"
        status=1
        continue
    fi
    phase_failed=0 phase_total=0
    while read -r line; do
        f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        phase_failed=$((phase_failed + f)); phase_total=$((phase_total + t))
    done <<<"$lines"
    echo "$target: $((phase_total - phase_failed)) tests passed, $phase_failed failed out of $phase_total"
    passed=$((passed + phase_total - phase_failed)); failed=$((failed + phase_failed))
done
echo "tests: $passed passed, $failed failed"
exit $status
