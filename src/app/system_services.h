#pragma once
// The real services of this system for the dictation sessions: the desktop,
// the MP3 encoder, the recording files, the file system, the local time, the
// Documents folder and the clipboard, around the microphone keeper, the
// sound player and the window waiter that the caller keeps alive longer
// than the dictation state. Host thread, once.

#include "core/dictation/dictation_state.h"

namespace orlato {

DictationServices system_dictation_services(MicrophoneKeeper& keeper, SoundPlayer* sounds, WindowWaiter& waiter);

}  // namespace orlato
