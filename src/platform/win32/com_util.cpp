#include "platform/win32/com_util.h"

#include <audioclient.h>

#include <cstdio>
#include <mutex>

#include "base/unicode.h"

namespace orlato {
namespace {

// Media Foundation's codes (facility 0xD) have their texts in mferror.dll,
// not among the system's messages.
constexpr unsigned k_facility_media_foundation = 0xD;

// The text FormatMessageW finds for the code in the given source, trimmed of
// the line break and the full stop it ends with; empty when there is none.
std::string format_message(DWORD flags, HMODULE module, DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, module, code,
                       0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr)
        text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The system's message table has no text for the audio engine's own codes
// (facility AUDCLNT), so the ones a user may actually meet get a description
// of ours rather than a bare number.
std::string_view audio_code_text(HRESULT result) {
    switch (result) {
    case AUDCLNT_E_DEVICE_INVALIDATED:
        return "the audio device was unplugged, disabled or reconfigured";
    case AUDCLNT_E_DEVICE_IN_USE:
        return "another program uses the audio device exclusively";
    case AUDCLNT_E_SERVICE_NOT_RUNNING:
        return "the Windows audio service is not running";
    case AUDCLNT_E_ENDPOINT_CREATE_FAILED:
        return "the audio device could not be opened";
    case AUDCLNT_E_UNSUPPORTED_FORMAT:
        return "the audio device does not accept the format";
    case AUDCLNT_E_CPUUSAGE_EXCEEDED:
        return "the audio engine is overloaded";
    case AUDCLNT_E_RESOURCES_INVALIDATED:
        return "the audio device's resources were taken away";
    default:
        return {};
    }
}

}  // namespace

ComScope::ComScope() {
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(result)) {
        // S_FALSE too: COM was already initialised in this mode, and the
        // call still counts, so it is undone like a first one.
        m_undo = true;
    } else if (result != RPC_E_CHANGED_MODE) {
        m_result = result;
    }
}

ComScope::~ComScope() {
    if (m_undo) CoUninitialize();
}

HRESULT ensure_process_com() {
    static std::mutex mutex;
    static bool done = false;
    std::lock_guard lock(mutex);
    if (done) return S_OK;
    // The cookie is dropped on purpose: the apartment stays for the rest of
    // the process, as audio objects may be released at any time until exit.
    CO_MTA_USAGE_COOKIE cookie = nullptr;
    const HRESULT result = CoIncrementMTAUsage(&cookie);
    if (FAILED(result)) return result;
    done = true;
    return S_OK;
}

std::string hresult_reason(HRESULT result) {
    const auto code = static_cast<DWORD>(result);
    std::string text = format_message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
    if (text.empty() && HRESULT_FACILITY(result) == static_cast<HRESULT>(k_facility_media_foundation)) {
        // Only as data: no code of the library runs.
        HMODULE module = LoadLibraryExW(L"mferror.dll", nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module != nullptr) {
            text = format_message(FORMAT_MESSAGE_FROM_HMODULE, module, code);
            FreeLibrary(module);
        }
    }
    if (text.empty()) text = audio_code_text(result);
    if (text.empty()) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "error 0x%08lX", static_cast<unsigned long>(code));
        text = hex;
    }
    return text;
}

std::unexpected<Error> com_failure(std::string_view step, HRESULT result) {
    return fail(std::string(step) + ": " + hresult_reason(result));
}

std::unexpected<Error> com_step_failed(std::string_view step, HRESULT result) {
    return fail(std::string(step) + " failed: " + hresult_reason(result));
}

std::string narrow(const wchar_t* text) {
    if (text == nullptr) return {};
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(text));
}

std::wstring widen(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    return std::wstring(wide.begin(), wide.end());
}

}  // namespace orlato
