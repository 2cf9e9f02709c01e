#!/usr/bin/env bash
# Runs the program with a series of command lines and checks the exact bytes
# on the standard error stream, that nothing reaches standard output, and the
# exit status. Usage: cli_test.sh PROGRAM USAGE_GOLDEN_FILE [EMULATOR...]
# The emulator (Wine for the Windows build) is put in front of the program.
set -u
program=$1
usage_golden=$2
shift 2
emulator=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of our own, so no real log or settings are touched. Windows programs
# under Wine read APPDATA and LOCALAPPDATA from the prefix, which the test
# run creates afresh, and these two are set as well for good measure.
mkdir -p "$work/home" "$work/appdata" "$work/localappdata"
if [ ${#emulator[@]} -eq 0 ]; then
    export HOME="$work/home"
    unset XDG_CONFIG_HOME XDG_DATA_HOME
fi
unset ORLATO_INSTANCE

failures=0

# run NAME EXPECTED_STATUS EXPECTED_STDERR_FILE ARGS...
run() {
    local name=$1 want_status=$2 want_err=$3
    shift 3
    "${emulator[@]}" "$program" "$@" >"$work/out" 2>"$work/err"
    local status=$?
    local ok=1
    if [ "$status" -ne "$want_status" ]; then
        echo "FAIL $name: exit status $status, expected $want_status"
        ok=0
    fi
    if [ -s "$work/out" ]; then
        echo "FAIL $name: standard output is not empty:"
        od -c "$work/out" | head -20
        ok=0
    fi
    if ! cmp -s "$work/err" "$want_err"; then
        echo "FAIL $name: standard error differs (expected, then actual):"
        od -c "$want_err" | head -20
        echo "---"
        od -c "$work/err" | head -20
        ok=0
    fi
    [ $ok -eq 1 ] && echo "ok   $name"
    [ $ok -eq 1 ] || failures=$((failures + 1))
}

# expect_error NAME TEXT ARGS...: "error: TEXT" on one line, status 1.
expect_error() {
    local name=$1 text=$2
    shift 2
    printf 'error: %s\n' "$text" >"$work/want"
    run "$name" 1 "$work/want" "$@"
}

run "unknown word prints the usage" 1 "$usage_golden" foo
run "install with another word prints the usage" 1 "$usage_golden" --install x
run "type with its text not quoted prints the usage" 1 "$usage_golden" type a b
run "a word in another case prints the usage" 1 "$usage_golden" MIC

which="which window? settings, shortcuts, models, add-model, google, pro, words, cleanup, advanced, about, welcome, welcome-pro"
expect_error "ui alone" "$which" ui
expect_error "ui with an unknown window" "$which" ui nowhere
expect_error "option without a value" "--scale needs a value" ui settings --scale
expect_error "scale out of range" "5 is not a value for --scale" ui settings --scale 5
expect_error "working options are refused" \
    "--mock is for working on the windows; this build shows only the real ones" ui models --mock empty
expect_error "unknown option" "unknown argument --bogus" ui models --bogus 1
# Non-ASCII text crosses the command line and comes back as UTF-8.
expect_error "non-ASCII value" "d$(printf '\xc3\xa4')rk is not a value for --theme" \
    ui settings --theme "d$(printf '\xc3\xa4')rk"
# Quotes and backslashes survive the trip through the command line (on
# Windows: the command line Wine builds and our splitter takes apart).
expect_error "quoted value" 'say "hi" \ a\\b is not a value for --theme' ui settings --theme 'say "hi" \ a\\b'

printf 'hello' >"$work/not-a-wave.wav"
expect_error "encode refuses a file that is not a WAV" "not a RIFF/WAVE file" \
    encode "$work/not-a-wave.wav" "$work/memo.mp3"
[ ! -e "$work/memo.mp3" ] || { echo "FAIL: encode left an MP3 behind"; failures=$((failures + 1)); }
expect_error "a tool with a quoted argument" 'hello there is not a model; see `orlato models`' install-model "hello there"
expect_error "add-model refuses what is no link" \
    "install failed: Paste a link to a model on huggingface.co, or pick a file." add-model "not a link"

# search prints the address and opens nothing; blanks leave nothing to search for.
printf 'nothing to search for\n' >"$work/want"
run "search with only blanks" 0 "$work/want" search "   "
printf 'https://www.google.com/search?q=gr%%C3%%BC%%C3%%9Fe%%20%%22aus%%22%%20K%%C3%%B6ln\n' >"$work/want"
run "search prints the address" 0 "$work/want" search "  grüße \"aus\"   Köln. "

# The catalog: one line a model, the online ones first, status 0.
"${emulator[@]}" "$program" models >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -eq 0 ] && [ ! -s "$work/out" ] &&
    grep -Eq '^[* ] orlato-pro {19}Orlato Pro {25}online$' "$work/err" &&
    grep -Eq '^[* ] whisper-base {17}Whisper base {23}not installed \(148 MB\)$' "$work/err"; then
    echo "ok   models lists the catalog"
else
    echo "FAIL models lists the catalog (status $status):"
    cat "$work/err"
    failures=$((failures + 1))
fi
expect_error "a valid window" "not available in this build yet" ui general --theme dark --scale 1.5

# The host in Background mode fails without a message box: its failure goes
# to the log as well, and the log echoes to the standard error stream. On
# Linux without an X display it cannot start; under Wine it would start for
# real, which the host's own tests cover.
if [ ${#emulator[@]} -eq 0 ]; then
    host_reason="Orlato needs an X11 desktop: DISPLAY is not set"
    printf 'orlato stopped: %s\nerror: %s\n' "$host_reason" "$host_reason" >"$work/want"
    emulator=(env -u DISPLAY)
    run "background host without a desktop" 1 "$work/want" --background
    emulator=()
fi
printf 'orlato stopped: not available in this build yet\nerror: not available in this build yet\n' >"$work/want"
run "quiet installer" 1 "$work/want" --install --quiet
run "quiet uninstaller" 1 "$work/want" --uninstall --quiet

if [ ${#emulator[@]} -eq 0 ]; then
    # The log entries landed in the data folder of the temporary home.
    log="$work/home/.config/Orlato/orlato.log"
    if grep -Eqx '\[[0-9]+\] orlato stopped: not available in this build yet' "$log" &&
        [ "$(wc -l <"$log")" -eq 3 ]; then
        echo "ok   the log holds the three entries"
    else
        echo "FAIL the log holds the three entries:"
        cat "$log"
        failures=$((failures + 1))
    fi
    # A separate copy writes to its own folder.
    ORLATO_INSTANCE=" test-1 " env -u DISPLAY "$program" --background >/dev/null 2>&1
    if [ -s "$work/home/.config/Orlato-test-1/orlato.log" ]; then
        echo "ok   a separate copy logs to its own folder"
    else
        echo "FAIL a separate copy logs to its own folder"
        failures=$((failures + 1))
    fi
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
