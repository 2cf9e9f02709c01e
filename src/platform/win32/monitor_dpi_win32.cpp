#include "platform/win32/monitor_dpi_win32.h"

namespace orlato {

std::optional<UINT> effective_monitor_dpi(HMONITOR monitor) {
    // Looked up at run time, so that the program starts where it is missing.
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const GetDpiForMonitorFunction get_dpi = [] {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        if (shcore == nullptr) return GetDpiForMonitorFunction{};
        return reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(shcore, "GetDpiForMonitor")));
    }();
    UINT x = 0;
    UINT y = 0;
    // 0 is MDT_EFFECTIVE_DPI.
    if (get_dpi == nullptr || FAILED(get_dpi(monitor, 0, &x, &y)) || x == 0) return std::nullopt;
    return x;
}

}  // namespace orlato
