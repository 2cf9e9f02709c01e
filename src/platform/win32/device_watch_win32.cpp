#include "platform/win32/device_watch_win32.h"

#include <windows.h>

#include <mmdeviceapi.h>

#include <atomic>
#include <mutex>

#include "platform/win32/com_util.h"
#include "platform/win32/mm_device_win32.h"

namespace orlato {
namespace {

// Hands the notices on to the keeper until the watch closes. Windows may call
// in on its own threads at any time, also while the watch is being torn
// down; the lock makes closing wait for a call in progress, and no call
// reaches the keeper after that.
class EventsGate {
public:
    explicit EventsGate(DeviceEvents& events) : m_events(&events) {}

    void devices_changed() {
        std::lock_guard lock(m_mutex);
        if (m_events != nullptr) m_events->devices_changed();
    }
    void resumed() {
        std::lock_guard lock(m_mutex);
        if (m_events != nullptr) m_events->resumed();
    }
    void close() {
        std::lock_guard lock(m_mutex);
        m_events = nullptr;
    }

private:
    std::mutex m_mutex;
    DeviceEvents* m_events;
};

// The endpoint enumerator's callback object. Reference-counted as COM asks:
// the enumerator holds a reference while it is registered.
class NotificationClient final : public IMMNotificationClient {
public:
    explicit NotificationClient(std::shared_ptr<EventsGate> gate) : m_gate(std::move(gate)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            AddRef();
            *object = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override {
        m_gate->devices_changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override {
        m_gate->devices_changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override {
        m_gate->devices_changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // The default output and the other roles' defaults do not change
        // which microphone a dictation opens.
        if (flow == eCapture && role == eConsole) m_gate->devices_changed();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    ~NotificationClient() = default;

    std::atomic<ULONG> m_references{1};
    std::shared_ptr<EventsGate> m_gate;
};

// The suspend/resume notification with a callback instead of a window. The
// declarations are missing from the MinGW headers; the values are those of
// the Windows SDK (DEVICE_NOTIFY_CALLBACK and DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS).
constexpr DWORD k_device_notify_callback = 2;
using PowerCallback = ULONG(CALLBACK*)(PVOID context, ULONG type, PVOID setting);
struct PowerSubscribeParameters {
    PowerCallback callback;
    PVOID context;
};
using RegisterSuspendResume = HPOWERNOTIFY(WINAPI*)(HANDLE recipient, DWORD flags);
using UnregisterSuspendResume = BOOL(WINAPI*)(HPOWERNOTIFY handle);

ULONG CALLBACK on_power_event(PVOID context, ULONG type, PVOID) {
    if (type == PBT_APMRESUMEAUTOMATIC) static_cast<EventsGate*>(context)->resumed();
    return ERROR_SUCCESS;
}

class WasapiDeviceWatch final : public DeviceWatch {
public:
    explicit WasapiDeviceWatch(DeviceEvents& events) : m_gate(std::make_shared<EventsGate>(events)) {}

    ~WasapiDeviceWatch() override {
        // Closing the gate first: whatever Windows still delivers while the
        // registrations are undone goes nowhere.
        m_gate->close();
        if (m_power != nullptr && m_unregister_power != nullptr) m_unregister_power(m_power);
        if (m_client != nullptr) {
            m_enumerator->UnregisterEndpointNotificationCallback(m_client);
            m_client->Release();
        }
    }

    Status start() {
        if (HRESULT result = ensure_process_com(); FAILED(result)) return com_failure(k_initializing_com, result);
        if (HRESULT result = create_device_enumerator(m_enumerator); FAILED(result))
            return com_failure("creating the device enumerator", result);

        auto* client = new NotificationClient(m_gate);
        if (HRESULT result = m_enumerator->RegisterEndpointNotificationCallback(client); FAILED(result)) {
            client->Release();
            return com_failure("watching the audio devices", result);
        }
        m_client = client;

        // Looked up at run time: the call exists from Windows 8 on, and a
        // program that imported it would not start on an older system.
        constexpr std::string_view k_power_step = "watching for the PC to wake up";
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        auto register_power = user32 == nullptr ? nullptr
                                                : reinterpret_cast<RegisterSuspendResume>(reinterpret_cast<void*>(
                                                      GetProcAddress(user32, "RegisterSuspendResumeNotification")));
        m_unregister_power = user32 == nullptr ? nullptr
                                               : reinterpret_cast<UnregisterSuspendResume>(reinterpret_cast<void*>(
                                                     GetProcAddress(user32, "UnregisterSuspendResumeNotification")));
        if (register_power == nullptr || m_unregister_power == nullptr)
            return com_failure(k_power_step, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
        m_power_parameters = {&on_power_event, m_gate.get()};
        m_power = register_power(&m_power_parameters, k_device_notify_callback);
        if (m_power == nullptr) {
            const DWORD code = GetLastError();
            return com_failure(k_power_step, HRESULT_FROM_WIN32(code != 0 ? code : ERROR_GEN_FAILURE));
        }
        return {};
    }

private:
    std::shared_ptr<EventsGate> m_gate;
    ComPtr<IMMDeviceEnumerator> m_enumerator;
    NotificationClient* m_client = nullptr;
    // Kept for as long as the registration, in case Windows refers to them
    // after the call.
    PowerSubscribeParameters m_power_parameters{};
    HPOWERNOTIFY m_power = nullptr;
    UnregisterSuspendResume m_unregister_power = nullptr;
};

}  // namespace

Result<std::unique_ptr<DeviceWatch>> start_device_watch(DeviceEvents& events) {
    auto watch = std::make_unique<WasapiDeviceWatch>(events);
    // A watch that failed half-way undoes its registrations as it goes.
    if (auto started = watch->start(); !started) return std::unexpected(started.error());
    return watch;
}

}  // namespace orlato
