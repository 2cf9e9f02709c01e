#include "platform/thread_names.h"

#include <windows.h>

#include <string>

#include "base/thread_name.h"
#include "base/unicode.h"

namespace orlato {
namespace {

// SetThreadDescription exists from Windows 10 1607 on; looked up at run time
// so that the program still starts on a system without it.
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFunction find_set_thread_description() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    FARPROC address = GetProcAddress(kernel, "SetThreadDescription");
    if (address == nullptr) return nullptr;
    // Through the generic function pointer type, which GCC accepts as a cast
    // between unrelated function types.
    return reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(address));
}

SetThreadDescriptionFunction g_set_thread_description = nullptr;

void name_system_thread(const std::string& name) {
    if (g_set_thread_description == nullptr) return;
    std::u16string wide = utf8_to_utf16(name);
    g_set_thread_description(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
}

}  // namespace

void install_system_thread_names() {
    g_set_thread_description = find_set_thread_description();
    set_thread_name_hook(ThreadNameHookSlot::System, name_system_thread);
}

}  // namespace orlato
