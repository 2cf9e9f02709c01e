#pragma once
// The command-line tool `transcribe <wav>`: recognizes a WAV file with the
// configured provider, feeding it in real time as a microphone would, and
// prints each final text with the milliseconds since the tool started.
// Main thread; runs to completion.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/audio/audio_tools.h"
#include "core/settings/settings.h"
#include "core/stt/speech.h"

namespace orlato {

using SpeechProviderBuilder = std::function<Result<std::shared_ptr<SpeechProvider>>(const Settings&)>;

// "[" + the milliseconds right-aligned in 6 characters + " ms] " + text.
std::string timed_line(long long milliseconds, std::string_view text);

// Builds the provider from the settings (build_provider), prints
// "... ready", feeds the file's samples in blocks of 1600 at the pace they
// would have been spoken, prints every final text and "done". Errors of the
// build, the file, the stream and its finish are the tool's error.
Status run_transcribe_tool(const Settings& settings, const std::filesystem::path& wav, const ToolPrint& print);
Status run_transcribe_tool(const Settings& settings, const std::filesystem::path& wav, const ToolPrint& print,
                           const SpeechProviderBuilder& build);

}  // namespace orlato
