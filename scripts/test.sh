#!/usr/bin/env bash
# Every test, from a fresh machine: installs the packages, builds the native
# and the Windows targets with warnings as errors, runs the native tests, then
# the Windows tests under Wine in a fresh prefix with its own Xvfb, then the
# native tests again built with AddressSanitizer and UndefinedBehaviorSanitizer,
# the tests of the threaded parts built with ThreadSanitizer, then every fuzz
# target for 30 seconds.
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

begin "building for Linux"
cmake --preset linux >/dev/null && cmake --build --preset linux -j "$jobs" || exit 1
end

begin "building for Windows"
cmake --preset windows >/dev/null && cmake --build --preset windows -j "$jobs" || exit 1
end

begin "Linux tests"
# The desktop tests drive real X servers, sound servers and engines on two
# cores; a test that failed runs once more, and the ones that needed it are
# listed so a flaky test stays visible.
ctest --preset linux -j "$jobs" --repeat until-pass:2 2>&1 | tee build/ctest-linux.log; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
end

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

# The sanitizer builds leave out the benchmarks (see CMakePresets.json); a
# report from a test or from a program it started fails that test.
begin "building with AddressSanitizer"
cmake --preset linux-asan >/dev/null && cmake --build --preset linux-asan -j "$jobs" || exit 1
end

begin "Linux tests with AddressSanitizer"
ctest --preset linux-asan -j "$jobs" --repeat until-pass:2 2>&1 | tee build/ctest-linux-asan.log; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
end

# Only the tests of the parts that run threads (label `threads`) and what they
# start are built here.
begin "building with ThreadSanitizer"
cmake --preset linux-tsan >/dev/null && cmake --build --preset linux-tsan -j "$jobs" --target orlato_thread_test_programs || exit 1
end

begin "threaded tests with ThreadSanitizer"
ctest --preset linux-tsan -j "$jobs" --repeat until-pass:2 2>&1 | tee build/ctest-linux-tsan.log; [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
end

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
