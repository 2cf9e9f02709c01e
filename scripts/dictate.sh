#!/usr/bin/env bash
# The main job: Orlato as a person uses it. Installs the packages (asking
# sudo only for that), builds the program (Linux preset), and then:
#
# - on a desktop (DISPLAY set): starts the host in the background, detached,
#   prints where its log is and which key to press. It runs as you; with no
#   settings file yet it dictates with the offline English engine at once.
# - without a desktop (or with --private): runs the whole product inside a
#   private desktop of its own (Xvfb, PulseAudio with a virtual microphone, a
#   session bus, a notification daemon and a GTK text field): starts the real
#   host, holds its dictating hotkey F1 through XTEST while a spoken sentence
#   plays into the virtual microphone, lets it go, and prints what arrived in
#   the field and the milliseconds from the key's release to the last
#   character. Its settings and data live in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "$(id -u)" -eq 0 ]; then
    bash scripts/install-deps.sh
else
    bash scripts/install-deps.sh 2>/dev/null || sudo bash scripts/install-deps.sh
fi
cmake --preset linux >/dev/null
cmake --build --preset linux --target orlato orlato-sphinx orlato_speech_sample orlato_gtk_field

program=$root/build/linux/src/orlato
# The host finds the offline engine's server (orlato-sphinx) beside itself.

if [ -n "${DISPLAY:-}" ] && [ "${1:-}" != "--private" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "dictate: Orlato types into your desktop as you; run this script as your own user" >&2
        echo "dictate: (it asks sudo only to install packages), or run it with --private" >&2
        exit 1
    fi
    settings_folder="${XDG_CONFIG_HOME:-$HOME/.config}/Orlato"
    # Detached from this shell, so it keeps running after the script ends.
    setsid "$program" --background </dev/null >/dev/null 2>&1 &
    echo "Orlato runs in the background. Its log: $settings_folder/orlato.log"
    echo "Hold F1 (or the key named by 'hotkey' in $settings_folder/settings.ini), speak, and let go:"
    echo "the words are typed into the window in front. A tap starts, a second tap stops; Esc cancels."
    echo "Starting 'orlato' again opens its settings; '$program' also lists its tools with --help."
    exit 0
fi

field=$root/build/linux/tests/programs/gtk_field/orlato_gtk_field
sample=$root/build/linux/src/programs/orlato-sphinx/speech_sample.wav
work=$(mktemp -d)
host_pid=
cleanup() {
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
    [ -n "${FIELD_PID:-}" ] && kill "$FIELD_PID" 2>/dev/null
    private_session_stop "$work"
    rm -rf "$work"
}
trap cleanup EXIT

source scripts/private-session.sh
private_session_start "$work"
settings_folder=$XDG_CONFIG_HOME/Orlato

# The field takes the keyboard focus when it starts.
coproc FIELD { "$field"; }
read -r ready <&"${FIELD[0]}"
field_text() {
    echo text >&"${FIELD[1]}"
    local line
    read -r line <&"${FIELD[0]}"
    # An empty field answers "text " and read drops the trailing space.
    line=${line#text}
    printf '%s' "${line# }"
}

echo "Starting the host (no settings file: it picks the offline English engine by itself)"
"$program" --background 2>"$work/host.log" &
host_pid=$!
for _ in $(seq 150); do
    [ "$(cat "$settings_folder/state" 2>/dev/null)" = idle ] && break
    sleep 0.1
done
if [ "$(cat "$settings_folder/state" 2>/dev/null)" != idle ]; then
    echo "dictate: the host did not start:" >&2
    cat "$work/host.log" >&2
    exit 1
fi

sox "$sample" -t raw -r 16000 -c 1 -b 16 -e signed-integer "$work/sentence.raw"
echo "Holding F1 and speaking: \"please open the window and close the door\""
xdotool keydown F1
for _ in $(seq 100); do
    [ "$(cat "$settings_folder/state")" = listening ] && break
    sleep 0.05
done
sleep 0.5
pacat -d micfeed --rate=16000 --channels=1 --format=s16le --raw "$work/sentence.raw"
sleep 0.8
released=$(date +%s%N)
xdotool keyup F1

# Watch the field until it has not changed for two seconds.
last=$(field_text)
changed=$released
quiet_since=$(date +%s%N)
while :; do
    now=$(date +%s%N)
    text=$(field_text)
    if [ "$text" != "$last" ]; then
        last=$text
        changed=$now
        quiet_since=$now
    fi
    [ $((now - quiet_since)) -ge 2000000000 ] && break
    [ $((now - released)) -ge 30000000000 ] && break
    sleep 0.005
done

echo "The field holds: \"$last\""
if [ -z "$last" ]; then
    echo "dictate: nothing arrived; the host's log:" >&2
    cat "$work/host.log" >&2
    exit 1
fi
echo "Key release to the last character: $(((changed - released) / 1000000)) ms"
