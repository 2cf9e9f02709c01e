#pragma once
// The registry of recognizers: for each speech provider of k_speech_providers
// (core/settings/speech_providers.h), the function that builds its
// SpeechProvider. The provider's data lives with the settings, which know
// nothing of recognizers; its constructor lives here, beside the recognizers,
// one row per provider file. build_provider (provider_slot.h) looks the row
// up; nothing else chooses between providers.
//
// Pure data and lookups; any thread. The constructors themselves may block
// (starting an engine, connecting) and are called on "orlato-connect" or the
// recognizer's thread.

#include <memory>
#include <string_view>

#include "base/error.h"
#include "core/settings/settings.h"
#include "core/stt/speech.h"
#include "platform/environment.h"

namespace orlato {

// What a constructor may use besides the settings snapshot: the services the
// program hands to every provider. A provider that needs more (a credential
// store, the account session) gets a member here, filled where the program
// wires its services.
struct RecognizerServices {
    const Environment& environment;
};

// Builds the provider for the settings, whose `model` is never empty here
// (build_provider checks that first for every provider).
using RecognizerConstructor = Result<std::shared_ptr<SpeechProvider>> (*)(const Settings& settings,
                                                                          const RecognizerServices& services);

struct RecognizerRow {
    Provider provider;
    RecognizerConstructor construct;
};

// The constructor of the provider's recognizer; null only for a value outside
// the enum.
RecognizerConstructor recognizer_constructor(Provider provider);

// The error of a provider whose setup is complete but whose recognizer this
// build does not carry yet.
inline constexpr std::string_view k_not_in_this_build = "not available in this build yet";

}  // namespace orlato
