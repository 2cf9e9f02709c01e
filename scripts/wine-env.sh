# Sourced by the test script: a fresh Wine prefix and an Xvfb display, both
# inside the build folder, so a run never touches the user's own Wine or X.
# Sets WINEPREFIX, DISPLAY, HOME, XDG_RUNTIME_DIR; call wine_env_stop at the end.
wine_env_start() {
    local root=$1
    rm -rf "$root"
    mkdir -p "$root/home" "$root/runtime"
    chmod 700 "$root/runtime"
    export HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime"
    export WINEPREFIX="$root/prefix" WINEDEBUG=-all
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    exec 5>"$root/display"
    Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
    WINE_ENV_XVFB_PID=$!
    exec 5>&-
    local tries=0
    while [ ! -s "$root/display" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
    export DISPLAY=":$(head -n1 "$root/display")"
    timeout 180 wineboot -i >"$root/wineboot.log" 2>&1 || { echo "wineboot failed"; cat "$root/wineboot.log"; return 1; }
    timeout 60 wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
    # A persistent wineserver keeps each test program start at a fraction of a second.
    timeout 60 wineserver -w
    wineserver -p && true
    # Start Wine's own services now, with their output going nowhere: started
    # by the first test program instead, they inherit its output pipe and keep
    # it open, and whatever reads that pipe (ctest's discovery, tee) hangs.
    timeout 60 wine cmd /c exit >/dev/null 2>&1 </dev/null
    # The same for the desktop process, "explorer.exe /desktop": the first
    # program that makes a window starts it otherwise, and it inherits that
    # program's error output (Wine hands every process it starts the Unix
    # descriptor 2 of its parent, for its debug messages). It then lives as
    # long as any program uses the desktop, so ctest, which waits for the end
    # of a test's output, saw a test that had passed run on until its
    # time-out (seen with EngineRunner.WhisperOnTheGraphicsCard..., whose
    # graphics adapter lookup makes a window, and with
    # WineDictationMicrophone.AMemoIsSaved...). Started here with its output
    # going nowhere and no program using the desktop, it stays until
    # wine_env_stop ends the wineserver.
    wine explorer.exe /desktop >/dev/null 2>&1 </dev/null &
    local waited=0
    until wine_env_desktop_runs || [ $waited -ge 100 ]; do sleep 0.1; waited=$((waited + 1)); done
    wine_env_desktop_runs || { echo "Wine's desktop process did not start"; return 1; }
    return 0
}

# Whether this prefix's desktop process runs. Only the process of Wine's own
# explorer counts: the command that starts it ("wine explorer.exe /desktop")
# matches a looser pattern for a moment, and the wait then ended before the
# desktop was there.
wine_env_desktop_runs() {
    local pid
    for pid in $(pgrep -f 'system32.explorer\.exe /desktop'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
}

wine_env_stop() {
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        # Only our Xvfb: a plain wait would also wait for other background
        # servers the caller started, such as the sound server.
        wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        WINE_ENV_XVFB_PID=
    fi
}
