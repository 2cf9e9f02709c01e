// Memory, processors and graphics adapters on Windows: GlobalMemoryStatusEx;
// the logical processors of every processor group (GetActiveProcessorCount
// with ALL_PROCESSOR_GROUPS), since a PC with more than 64 of them has several
// groups and GetSystemInfo counts only the caller's; and the adapters DXGI
// lists, with DXGI loaded at run time so the program starts where it is
// missing.

#include <windows.h>

#include <dxgi.h>

#include "base/unicode.h"
#include "platform/machine_info.h"

namespace orlato {
namespace {

using CreateFactory = HRESULT(WINAPI*)(REFIID, void**);

}  // namespace

MachineFacts read_machine_facts() {
    MachineFacts facts;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status)) facts.memory_bytes = status.ullTotalPhys;
    DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (count == 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        count = info.dwNumberOfProcessors;
    }
    facts.logical_processors = static_cast<std::uint32_t>(count);
    return facts;
}

bool running_on_windows() {
    return true;
}

std::vector<GraphicsAdapter> graphics_adapters() {
    std::vector<GraphicsAdapter> adapters;
    HMODULE dxgi = LoadLibraryW(L"dxgi.dll");
    if (dxgi == nullptr) return adapters;
    auto create = reinterpret_cast<CreateFactory>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
    IDXGIFactory1* factory = nullptr;
    if (create != nullptr && SUCCEEDED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
        IDXGIAdapter1* adapter = nullptr;
        for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
            DXGI_ADAPTER_DESC1 desc{};
            if (SUCCEEDED(adapter->GetDesc1(&desc))) {
                GraphicsAdapter entry;
                entry.name = utf16_to_utf8(reinterpret_cast<const char16_t*>(desc.Description));
                entry.dedicated_memory = desc.DedicatedVideoMemory;
                entry.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
                adapters.push_back(std::move(entry));
            }
            adapter->Release();
        }
        factory->Release();
    }
    FreeLibrary(dxgi);
    return adapters;
}

}  // namespace orlato
