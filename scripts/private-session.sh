# Sourced by scripts/dictate.sh and the host benchmark: a whole private
# desktop session inside one folder, so the real host can run without
# touching the user's own: the X and sound servers of desktop-env.sh, a
# session bus of its own, and the settings and data folders.
#
#   private_session_start WORK   start it (WORK must exist and be empty)
#   private_session_stop WORK    stop it
source "$(dirname "${BASH_SOURCE[0]}")/desktop-env.sh"

private_session_start() {
    local work=$1
    desktop_env_start "$work/desktop" || return 1
    export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" NO_AT_BRIDGE=1
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
    local bus
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || return 1
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
    sed -n 2p <<<"$bus" >"$work/bus.pid"
    # The notification daemon is started by the bus on the first notice.
    dbus-update-activation-environment DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR NO_AT_BRIDGE \
        >/dev/null 2>&1 || true
}

private_session_stop() {
    local work=$1
    if [ -f "$work/bus.pid" ]; then
        kill "$(cat "$work/bus.pid")" 2>/dev/null || true
        rm -f "$work/bus.pid"
    fi
    desktop_env_stop "$work/desktop"
}
