#!/usr/bin/env bash
# Runs one accessibility test script on the X server of the desktop tests,
# inside a session of its own with the accessibility bus (atspi-session.sh),
# and stops that session afterwards. The test fails when the script does, and
# also when anything it started was still running after the stop.
#
#   run_atspi_test.sh DISPLAY_FILE SCRIPT [ARGUMENTS...]
#
# DISPLAY_FILE holds the X server's name (desktop_env_start writes it).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/atspi-session.sh"

display_file=$1
shift
if [ ! -s "$display_file" ]; then
    echo "run_atspi_test: no X server: $display_file is missing or empty" >&2
    exit 1
fi
export DISPLAY
DISPLAY=$(head -n1 "$display_file")

work=$(mktemp -d "${TMPDIR:-/tmp}/orlato-atspi.XXXXXX")
stopped=0
stop() {
    [ $stopped -eq 1 ] && return 0
    stopped=1
    local status=0
    atspi_session_stop "$work" || status=1
    rm -rf "$work"
    return $status
}
trap 'stop; exit 1' INT TERM

if ! atspi_session_start "$work"; then
    stop
    exit 1
fi
# Debian's python: pyatspi is a Debian package, which a python of its own
# earlier on PATH (pyenv) would not see.
PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}" /usr/bin/python3 "$@"
status=$?
stop || status=1
exit $status
