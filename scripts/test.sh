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
# The desktop tests drive real X servers, sound servers and engines on two
# cores; a test that failed runs once more, and the ones that needed it are
# listed so a flaky test stays visible.
ctest --preset linux -j "$jobs" --repeat until-pass:2 2>&1 | tee build/ctest-linux.log; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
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
    # Now and then Wine itself trips over one test program: it does not end
    # after its test passed, or it ends before printing anything. A test that
    # failed runs once more, so a test of ours that really fails still fails.
    ctest --preset windows -j "$jobs" --repeat until-pass:2 2>&1 | tee build/ctest-windows.log
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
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
ctest --preset linux-asan -j "$jobs" --repeat until-pass:2 2>&1 | tee build/ctest-linux-asan.log; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
end

finish_build linux-tsan
build_beside fuzz

begin "threaded tests with ThreadSanitizer"
ctest --preset linux-tsan -j "$jobs" --repeat until-pass:2 2>&1 | tee build/ctest-linux-tsan.log; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
end

finish_build fuzz

begin "fuzzing, 30 s per target"
# Every parser of outside input under libFuzzer (scripts/fuzz.sh); a crash
# fails the run and names the target and the input.
bash scripts/fuzz.sh --seconds 30 2>&1 | tee build/fuzz.log; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
end

# Tests that failed a run (a second run may have passed).
for target in linux windows linux-asan linux-tsan; do
    retried=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)' "build/ctest-$target.log" 2>/dev/null |
              sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u)
    [ -n "$retried" ] && printf '%s: failed a run: %s\n' "$target" "$(echo $retried)"
done

echo "== durations"
printf '   %s\n' "${durations[@]}"

# ctest's summaries of every run, then one line with the totals.
passed=0 failed=0
for target in linux windows linux-asan linux-tsan; do
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "build/ctest-$target.log" 2>/dev/null | tail -n1)
    if [ -z "$line" ]; then
        echo "$target: no test summary"
        status=1
        continue
    fi
    echo "$target: $line"
    f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + t - f)); failed=$((failed + f))
done
echo "tests: $passed passed, $failed failed"
exit $status
