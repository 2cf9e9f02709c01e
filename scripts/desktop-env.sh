# Sourced by the test scripts: a PulseAudio server of our own inside ROOT, so
# a test run never touches the user's sound. It has a real-time virtual
# microphone (a 16 kHz mono null sink "micfeed", fed with pacat, and the
# source "virtmic" remapped from its monitor, the default source) and a null
# sink "speakers" at 48 kHz (the default sink) whose monitor records what the
# program plays. The speakers do not rewind: a sink that rewinds to mix in a
# new stream at once rewrites audio its monitor has already handed out, and
# the recording then lacks the first milliseconds of the sound. Sets XDG_RUNTIME_DIR and PULSE_SERVER; the server's process
# id goes to ROOT/pulse.pid, so desktop_env_stop also works from another shell.
#
#   desktop_env_start ROOT          start the server (removes ROOT first)
#   desktop_env_stop [ROOT]         stop it
#   desktop_env_restart_pulse ROOT  end the sound server at once and start it
#                                   again, as a user's restart would (tests of
#                                   programs that outlive their server)
desktop_env_start() {
    local root=$1
    rm -rf "$root"
    mkdir -p "$root/runtime" "$root/home"
    chmod 700 "$root/runtime"
    export XDG_RUNTIME_DIR="$root/runtime"
    DESKTOP_ENV_ROOT=$root
    cat >"$root/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$root/pulse.sock
load-module module-null-sink sink_name=micfeed rate=16000 channels=1 format=s16le sink_properties=device.description=Microphone-feed
load-module module-remap-source source_name=virtmic master=micfeed.monitor source_properties=device.description=Virtual-microphone
load-module module-null-sink sink_name=speakers rate=48000 channels=2 format=s16le norewinds=1 sink_properties=device.description=Speakers
set-default-source virtmic
set-default-sink speakers
PA
    desktop_env_run_pulse "$root"
    export PULSE_SERVER="unix:$root/pulse.sock"
    # Xvfb writes the display number it chose to descriptor 6 once it accepts
    # connections; it starts while PulseAudio does.
    exec 6>"$root/xvfb.number"
    Xvfb -displayfd 6 -screen 0 1280x800x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
    echo $! >"$root/xvfb.pid"
    exec 6>&-
    desktop_env_await_pulse "$root" || return 1
    desktop_env_await Xvfb "$root/xvfb.log" 0.05 test -s "$root/xvfb.number" || return 1
    export DISPLAY=":$(head -n1 "$root/xvfb.number")"
    echo "$DISPLAY" >"$root/x-display"
    return 0
}

desktop_env_stop() {
    local root=${1:-${DESKTOP_ENV_ROOT:-}}
    [ -n "$root" ] || return 0
    local name pid tries
    for name in pulse xvfb; do
        [ -f "$root/$name.pid" ] || continue
        pid=$(cat "$root/$name.pid")
        kill "$pid" 2>/dev/null || true
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
        rm -f "$root/$name.pid"
    done
    return 0
}

# The server of ROOT/pulse.pa in the background; its process id goes to
# ROOT/pulse.pid.
desktop_env_run_pulse() {
    local root=$1
    # HOME only for the server, whose cookie and state go there.
    # No shared memory: the virtual microphone is fed by another client
    # (pacat), and PulseAudio 16 mishandles that client's blocks when it
    # passes them on to a record stream: "Cannot send block reference with
    # non-registered memfd ID", and once, when the feeding client left while
    # a record stream still held its blocks, the server aborted on
    # "Assertion 'pa_atomic_load(&b->pool->stat.n_imported) > 0' failed" in
    # memblock_replace_import, taking every later test's sound with it. Over
    # the socket every block is copied and nothing is imported.
    HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" pulseaudio --daemonize=no --exit-idle-time=-1 \
        --system=false -n -F "$root/pulse.pa" --use-pid-file=no --disable-shm=yes \
        --log-target=file:"$root/pulse.log" \
        </dev/null >/dev/null 2>&1 &
    echo $! >"$root/pulse.pid"
}

# desktop_env_await NAME LOG PAUSE COMMAND...: runs the command every PAUSE
# seconds until it succeeds, at most 100 times; then says NAME did not start.
desktop_env_await() {
    local name=$1 log=$2 pause=$3 tries=0
    shift 3
    until "$@"; do
        tries=$((tries + 1))
        if [ $tries -ge 100 ]; then
            echo "desktop-env: $name did not start; see $log" >&2
            return 1
        fi
        sleep "$pause"
    done
}

desktop_env_pulse_answers() {
    PULSE_SERVER="unix:$1/pulse.sock" pactl info >/dev/null 2>&1
}

desktop_env_await_pulse() {
    desktop_env_await PulseAudio "$1/pulse.log" 0.1 desktop_env_pulse_answers "$1"
}

desktop_env_restart_pulse() {
    local root=$1 pid tries=0
    pid=$(cat "$root/pulse.pid")
    # Only our own server: one that already ended leaves its number behind,
    # and process numbers come round again quickly on a busy machine.
    if ! tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$root/pulse.pa"; then
        pid=
    fi
    # SIGKILL, so that clients see their connection drop as in a crash,
    # without the goodbye a clean exit sends.
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    # The server is nobody's child here once its starter has ended; where
    # nothing reaps it, it stays a zombie, which holds nothing any more.
    while kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" | cut -c1)" != Z ] && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    desktop_env_run_pulse "$root"
    desktop_env_await_pulse "$root"
}
