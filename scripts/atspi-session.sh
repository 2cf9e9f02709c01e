# Sourced by the accessibility tests (tests/atspi/): on an X server that is
# already running (DISPLAY), a session bus of the test's own with the
# accessibility bus launched on it, as a desktop session has, so that GTK
# programs started afterwards expose their widgets over AT-SPI. The other
# desktop tests turn GTK's bridge off (NO_AT_BRIDGE); here it is taken out of
# the environment again.
#
#   atspi_session_start WORK   start it (WORK is a folder of the test's own)
#   atspi_session_stop WORK    stop it and everything it started; says which
#                              processes were still there (and ends them)
#                              and fails if any were
atspi_session_start() {
    local work=$1 tries=0 bus
    mkdir -p "$work"
    unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
    # The socket goes in /tmp: a test's folder can be longer than a socket's
    # name may be.
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 \
        --address="unix:path=/tmp/orlato-atspi-$$-$RANDOM") || return 1
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
    sed -n 2p <<<"$bus" >"$work/session-bus.pid"
    echo "${DBUS_SESSION_BUS_ADDRESS#unix:path=}" | sed 's/,.*//' >"$work/session-bus.socket"
    # The launcher starts the accessibility bus (a dbus-daemon of its own)
    # and the registry is started by that bus on the first client; both are
    # the launcher's descendants, which is how atspi_session_stop finds them.
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi-bus-launcher.log" 2>&1 &
    echo $! >"$work/at-spi-bus-launcher.pid"
    until [ "$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress 2>/dev/null)" != "" ]; do
        tries=$((tries + 1))
        if [ $tries -ge 100 ]; then
            echo "atspi-session: the accessibility bus did not start; see $work/at-spi-bus-launcher.log" >&2
            return 1
        fi
        sleep 0.05
    done
}

# The process ids of PID's descendants, deepest last.
atspi_session_descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        echo "$child"
        atspi_session_descendants "$child"
    done
}

atspi_session_stop() {
    local work=$1 pids="" pid tries stray="" launcher=""
    [ -f "$work/at-spi-bus-launcher.pid" ] && launcher=$(cat "$work/at-spi-bus-launcher.pid")
    if [ -n "$launcher" ]; then
        pids="$launcher $(atspi_session_descendants "$launcher")"
    fi
    if [ -f "$work/session-bus.pid" ]; then
        pid=$(cat "$work/session-bus.pid")
        pids="$pids $(atspi_session_descendants "$pid") $pid"
    fi
    # The launcher ends its bus as it ends, and the registry leaves with its
    # bus; the session bus goes last, since the launcher is a client of it.
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" | cut -c1)" != Z ] && [ $tries -lt 50 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        if kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" | cut -c1)" != Z ]; then
            stray="$stray $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null))"
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    [ -n "$launcher" ] && wait "$launcher" 2>/dev/null
    # Whatever the test started from this session and left behind (the
    # program under test among them) still names the session's bus in its
    # environment.
    local socket environ
    socket=$(cat "$work/session-bus.socket" 2>/dev/null)
    # Not in the environment of the commands that look.
    unset DBUS_SESSION_BUS_ADDRESS
    # Not the shells that run this stop, which a test may have started with
    # the session's bus in their environment.
    local ours=" " up=$$
    while [ -n "$up" ] && [ "$up" -gt 1 ]; do
        ours="$ours$up "
        up=$(ps -o ppid= -p "$up" | tr -d ' ')
    done
    if [ -n "$socket" ]; then
        for environ in /proc/[0-9]*/environ; do
            pid=${environ#/proc/}
            pid=${pid%/environ}
            [[ $ours == *" $pid "* ]] && continue
            if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qF "DBUS_SESSION_BUS_ADDRESS=unix:path=$socket"; then
                [ "$(ps -o stat= -p "$pid" | cut -c1)" = Z ] && continue
                stray="$stray $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null))"
                kill -KILL "$pid" 2>/dev/null || true
            fi
        done
    fi
    rm -f "$work/at-spi-bus-launcher.pid" "$work/session-bus.pid"
    if [ -f "$work/session-bus.socket" ]; then
        rm -f "$(cat "$work/session-bus.socket")" "$work/session-bus.socket"
    fi
    # The launcher names its bus on the root window too (AT_SPI_BUS), where a
    # later program would find a bus that is gone.
    xprop -root -remove AT_SPI_BUS 2>/dev/null || true
    unset DBUS_SESSION_BUS_ADDRESS
    if [ -n "$stray" ]; then
        echo "atspi-session: still running after the stop, ended now:$stray" >&2
        return 1
    fi
}
