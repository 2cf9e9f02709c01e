#pragma once
// Which desktop session this run of the program works in, chosen from the
// environment when it starts. Each system's sessions are tried in
// app/<platform>/desktop_session_choice_<platform>.cpp; a new session (Wayland)
// is one more branch there beside its adapter folder.
//
// Pure over the environment it is given; any thread.

#include "base/error.h"
#include "platform/desktop_session.h"
#include "platform/environment.h"

namespace orlato {

// The session the environment names: on Linux X11 when DISPLAY is set (and
// not empty); on Windows always the Windows desktop. Fails with the reason
// the host stops with when there is none: "Orlato needs an X11 desktop:
// DISPLAY is not set".
Result<const DesktopSession*> choose_desktop_session(const Environment& environment);

// For the roles that report the desktop's own failure rather than the
// host's (the type tool): the chosen session, else the one this system
// usually has, whose opening then says what is missing ("opening the X
// display failed: DISPLAY is not set").
const DesktopSession& desktop_session_or_usual(const Environment& environment);

}  // namespace orlato
