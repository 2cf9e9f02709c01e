#pragma once
// The real services of this system for the dictation sessions: the desktop,
// the MP3 encoder, the recording files, the file system, the local time, the
// Documents folder and the clipboard, around the microphone keeper, the
// sound player and the window waiter that the caller keeps alive longer
// than the dictation state. Host thread, once.

#include "core/dictation/dictation_state.h"
#include "platform/desktop_session.h"

namespace orlato {

// The desktops and the clipboard come from the session the host runs in,
// which outlives the services.
DictationServices system_dictation_services(const DesktopSession& session, MicrophoneKeeper& keeper,
                                            SoundPlayer* sounds, WindowWaiter& waiter);

}  // namespace orlato
