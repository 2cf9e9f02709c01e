#pragma once
// Small COM helpers for the Windows adapters: an owning interface pointer,
// COM initialisation (for one call on the calling thread, or once for the
// whole process), the system's text for an HRESULT, and the error values the
// audio adapters build from a step and an HRESULT.
//
// Any thread. The functions keep no state except the process-wide COM
// initialisation, which is made once and never undone.

#include <windows.h>

#include <objbase.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace orlato {

// The step of a failed COM initialisation, in both adapters' errors.
inline constexpr std::string_view k_initializing_com = "initializing COM";

// Owns one reference to a COM interface and releases it when it goes.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_pointer = std::exchange(other.m_pointer, nullptr);
        }
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (m_pointer != nullptr) std::exchange(m_pointer, nullptr)->Release();
    }
    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    // Releases what is held and gives the address for a call that fills it.
    T** put() {
        reset();
        return &m_pointer;
    }
    // The same as void**, for QueryInterface, Activate and GetService.
    void** put_void() { return reinterpret_cast<void**>(put()); }

private:
    T* m_pointer = nullptr;
};

// Frees a string that COM allocated with CoTaskMemAlloc.
class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { CoTaskMemFree(m_text); }
    wchar_t** put() {
        CoTaskMemFree(m_text);
        m_text = nullptr;
        return &m_text;
    }
    const wchar_t* get() const { return m_text; }

private:
    wchar_t* m_text = nullptr;
};

// COM in the multithreaded mode on the calling thread for the scope's life.
// A thread that is already in the single-threaded mode is accepted as it is:
// the objects used within one call work in either mode. Only an
// initialisation that this scope made is undone.
class ComScope {
public:
    ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope();
    // S_OK, or the failure of the initialisation ("initializing COM").
    HRESULT result() const { return m_result; }

private:
    bool m_undo = false;
    HRESULT m_result = S_OK;
};

// Makes sure the process has a multithreaded apartment for as long as it
// runs, so that audio objects opened on one thread may be used and released
// on another (a device opened by a dictation is checked and closed later by
// the keeper thread) without every thread initialising COM itself. Made once;
// after a failure, returned for the step "initializing COM", the next call
// tries again.
HRESULT ensure_process_com();

// The system's message for an HRESULT without its line break and closing full
// stop, or a short description of the common audio codes the system has no
// text for, or "error 0x" and the code in hexadecimal.
std::string hresult_reason(HRESULT result);

// Microphone steps: step + ": " + reason.
std::unexpected<Error> com_failure(std::string_view step, HRESULT result);
// Speaker steps: step + " failed: " + reason.
std::unexpected<Error> com_step_failed(std::string_view step, HRESULT result);

// UTF-8 from a wide string that may be null.
std::string narrow(const wchar_t* text);
// A wide string from UTF-8.
std::wstring widen(std::string_view text);

}  // namespace orlato
