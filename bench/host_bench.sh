#!/usr/bin/env bash
# The host as a whole process, in a private desktop session with a real tray
# (xfce4-panel) and notification daemon (dunst), printing figures side by
# side in one run:
#   - host start to the tray item registered with the panel's watcher
#     (median of 10 starts, read from the watcher every few milliseconds);
#   - key release to the last character typed into the GTK field, through
#     the real host and the offline English engine, for about 3 and about 15
#     seconds of flite speech: F1 is held while the sentence plays into the
#     virtual microphone and let go the moment its speech ends (the
#     sentence's trailing silence is cut off), as a person lets go;
#   - processor time of the host while listening, all its threads (the sound
#     server's client thread included), as a share of one core: over the
#     short dictation from clock ticks, and over a held dictation of 30 s
#     from the threads' run time in nanoseconds;
#   - the idle host's wake-ups per second (all threads' time slices from
#     /proc/<pid>/task/*/schedstat over 10 s) and its resident memory, beside
#     dunst's in the same run.
#   - over the held dictation, each thread's share by name, which shows
#     where the time goes.
# Run by hand after building the Linux preset (Release gives the real
# figures: cmake --preset linux -DCMAKE_BUILD_TYPE=Release). ORLATO_BUILD
# names another build folder. The machine's load moves these figures by a
# third from run to run, so two commits are compared side by side, their
# runs taking turns in one sitting: clone the other commit, build its
# Release there (cmake --preset linux -B build/release
# -DCMAKE_BUILD_TYPE=Release, then the targets orlato, orlato_gtk_field,
# orlato-sphinx and orlato_speech_sample), and run
#   for i in 1 2 3; do ORLATO_BUILD=$other/build/release bench/host_bench.sh
#                      ORLATO_BUILD=$PWD/build/release bench/host_bench.sh; done
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${ORLATO_BUILD:-$root/build/linux}
program=$build/src/orlato
field=$build/tests/programs/gtk_field/orlato_gtk_field
sample=$build/src/programs/orlato-sphinx/speech_sample.wav

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "${FIELD_PID:-}" ] && kill "$FIELD_PID" 2>/dev/null
    private_session_stop "$work"
    rm -rf "$work"
}
trap cleanup EXIT
source scripts/private-session.sh

# The panel keeps its configuration under XDG_CONFIG_HOME, which the bus
# hands to xfconfd, so it is written before the session starts.
mkdir -p "$work/config/xfce4/xfconf/xfce-perchannel-xml"
cat >"$work/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
private_session_start "$work"
settings=$XDG_CONFIG_HOME/Orlato
printf 'provider = local\nmodel = sphinx-en\nlanguages = en-US\n' >"$work/settings.ini"
mkdir -p "$settings"

xfce4-panel --disable-wm-check >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true && break
    sleep 0.1
done
dunst >/dev/null 2>&1 &
pids+=($!)
dunst_pid=$!

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wait_state() {
    for _ in $(seq 200); do
        [ "$(cat "$settings/state" 2>/dev/null)" = "$1" ] && return 0
        sleep 0.02
    done
    return 1
}

# --- start to tray item: the watcher's list of items is read every few
# milliseconds from the start on (each read takes a few milliseconds itself,
# so the figure is an upper bound)
items() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
        RegisteredStatusNotifierItems 2>/dev/null
}
starts=()
for _ in $(seq 10); do
    cp "$work/settings.ini" "$settings/settings.ini"
    rm -f "$settings/state"
    started=$(date +%s%N)
    "$program" --background 2>>"$work/host.log" &
    host=$!
    registered=
    for _ in $(seq 500); do
        if items | grep -q StatusNotifierItem; then registered=$(date +%s%N); break; fi
    done
    wait_state idle || true
    kill "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
    # The panel drops the item once the host has gone.
    for _ in $(seq 100); do items | grep -q StatusNotifierItem || break; sleep 0.02; done
    [ -n "$registered" ] && starts+=("$(((registered - started) / 1000000))")
done
start_median=$(printf '%s\n' "${starts[@]}" | median)

# --- dictations through the host: release to last character, and the
# processor time while listening
cp "$work/settings.ini" "$settings/settings.ini"
coproc FIELD { "$field"; }
read -r _ <&"${FIELD[0]}"
field_text() {
    echo text >&"${FIELD[1]}"
    local line
    read -r line <&"${FIELD[0]}"
    # An empty field answers "text " and read drops the trailing space.
    line=${line#text}
    printf '%s' "${line# }"
}
"$program" --background 2>>"$work/host.log" &
host=$!
pids+=($host)
wait_state idle
sleep 1
# The speech ends where its audio ends: flite's trailing silence is cut, so
# that the key goes up with the last word, before any pause could let the
# engine finish the words while the key is still held.
speech_raw() {  # wav raw
    sox "$1" -t raw -r 16000 -c 1 -b 16 -e signed-integer "$2" reverse silence 1 0.02 0.5% reverse
}
speech_raw "$sample" "$work/short.raw"
long_text="please open the window and close the door then turn left at the corner and walk straight ahead \
past the station where the children are playing in the garden and my brother plays the guitar every evening \
while we wait for the train that leaves early in the morning and the weather is warm and sunny today"
flite -voice slt -t "$long_text" -o "$work/long.wav"
speech_raw "$work/long.wav" "$work/long.raw"
seconds_of() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", b / 32000}'; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# Holds F1 while the raw speech plays, lets go as it ends, and waits until
# the field has not changed for 2 s. Sets release_ms (to the last change),
# typed (what this dictation added) and the processor figures.
dictate() {  # raw
    local before
    before=$(field_text)
    xdotool keydown F1
    wait_state listening
    cpu_before=$(ticks "$host")
    cpu_started=$(date +%s%N)
    pacat -d micfeed --rate=16000 --channels=1 --format=s16le --raw "$1"
    released=$(date +%s%N)
    xdotool keyup F1
    cpu_after=$(ticks "$host")
    cpu_ended=$released
    local last changed quiet now text
    last=$(field_text)
    changed=$released
    quiet=$released
    while :; do
        now=$(date +%s%N)
        text=$(field_text)
        if [ "$text" != "$last" ]; then last=$text; changed=$now; quiet=$now; fi
        [ $((now - quiet)) -ge 2000000000 ] && break
        [ $((now - released)) -ge 60000000000 ] && break
        sleep 0.005
    done
    wait_state idle || true
    release_ms=$(((changed - released) / 1000000))
    typed=${last#"$before"}
}
dictate "$work/short.raw"
short_ms=$release_ms
short_typed=$typed
listening_share=$(awk -v t=$((cpu_after - cpu_before)) -v hz="$hz" -v ns=$((cpu_ended - cpu_started)) \
    'BEGIN {printf "%.2f", t / hz / (ns / 1e9) * 100}')
dictate "$work/long.raw"
long_ms=$release_ms
long_typed=$typed

# Processor time of a held dictation of 30 s, from every thread's run time
# in nanoseconds (/proc/<pid>/task/*/schedstat), which the clock ticks above
# are too coarse for: the long speech plays twice with the key held.
run_ns() {
    local sum=0 n
    for f in /proc/"$1"/task/*/schedstat; do
        n=$(awk '{print $1}' "$f" 2>/dev/null || echo 0)
        sum=$((sum + n))
    done
    echo "$sum"
}
# Each thread's share, by name, shows where the time goes.
thread_ns() {
    local f
    for f in /proc/"$1"/task/*; do
        printf '%s %s\n' "$(cat "$f/comm" 2>/dev/null)" "$(awk '{print $1}' "$f/schedstat" 2>/dev/null)"
    done | awk '$2 != "" {ns[$1] += $2} END {for (n in ns) print n, ns[n]}' | sort
}
xdotool keydown F1
wait_state listening
held_threads_before=$(thread_ns "$host")
held_run_before=$(run_ns "$host")
held_started=$(date +%s%N)
while [ $(($(date +%s%N) - held_started)) -lt 30000000000 ]; do
    timeout $((30 - ($(date +%s%N) - held_started) / 1000000000)) \
        pacat -d micfeed --rate=16000 --channels=1 --format=s16le --raw "$work/long.raw" || true
done
held_run_after=$(run_ns "$host")
held_ended=$(date +%s%N)
held_threads_after=$(thread_ns "$host")
xdotool keyup F1
wait_state idle || true
# Its words are typed for a while after the release, and the threads that
# type them end only then; the idle figures wait until the field is still.
held_last=$(field_text)
held_quiet=$(date +%s%N)
while [ $(($(date +%s%N) - held_quiet)) -lt 3000000000 ] && [ $(($(date +%s%N) - held_ended)) -lt 90000000000 ]; do
    held_now=$(field_text)
    if [ "$held_now" != "$held_last" ]; then held_last=$held_now; held_quiet=$(date +%s%N); fi
    sleep 0.05
done
held_share=$(awk -v r=$((held_run_after - held_run_before)) -v w=$((held_ended - held_started)) \
    'BEGIN {printf "%.2f", r / w * 100}')

# --- the idle host
slices() {
    local sum=0 n
    for f in /proc/"$1"/task/*/schedstat; do
        n=$(awk '{print $3}' "$f" 2>/dev/null || echo 0)
        sum=$((sum + n))
    done
    echo "$sum"
}
sleep 2
idle_before=$(slices "$host")
sleep 10
idle_after=$(slices "$host")
rss() { awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

echo "host start to tray item registered: median $start_median ms of ${#starts[@]} (goal < 150 ms)"
echo "key release to last character:      $short_ms ms after $(seconds_of "$work/short.raw") s of speech, $long_ms ms after $(seconds_of "$work/long.raw") s (real offline engine)"
echo "  typed: \"$short_typed\""
echo "  typed: \"$long_typed\""
echo "processor while listening:          $listening_share % of one core (goal < 1.0 %)"
echo "processor over a 30 s hold:         $held_share % of one core, all threads' run time (goal < 1.0 %)"
join -a 2 <(echo "$held_threads_before") <(echo "$held_threads_after") |
    awk -v w=$((held_ended - held_started)) \
        'NF == 3 {d = $3 - $2} NF == 2 {d = $2} d > 0 {printf "  %-18s %.2f %%\n", $1, d / w * 100}'
echo "idle wake-ups:                      $(awk -v d=$((idle_after - idle_before)) 'BEGIN {printf "%.1f", d / 10}') per second (all threads, goal 0 beyond X and bus traffic)"
echo "resident memory:                    host $(rss "$host") MB, dunst $(rss "$dunst_pid") MB (goal < 25 MB)"
awk '/^(Anonymous|Rss|Pss_File|Pss_Anon):/ {printf "  %s %.1f MB", $1, $2 / 1024} END {print ""}' "/proc/$host/smaps_rollup"
