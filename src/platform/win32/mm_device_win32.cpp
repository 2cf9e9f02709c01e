/*
 * Wraps the audio endpoint calls so that a failed lookup yields nothing or an empty string, and
 * only creating the enumerator passes on an HRESULT.
 */
#include "platform/win32/mm_device_win32.h"

#include <propidl.h>

#include "base/text.h"

namespace orlato {

HRESULT create_device_enumerator(ComPtr<IMMDeviceEnumerator>& enumerator) {
    return CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                            enumerator.put_void());
}

std::optional<std::string> endpoint_id(IMMDevice* device) {
    CoTaskString id;
    if (FAILED(device->GetId(id.put())) || id.get() == nullptr) return std::nullopt;
    std::string text = narrow(id.get());
    if (text.empty()) return std::nullopt;
    return text;
}

std::string endpoint_text_property(IMMDevice* device, const PROPERTYKEY& key) {
    ComPtr<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, store.put()))) return {};
    PROPVARIANT value;
    // Makes the clearing below valid even when GetValue fails and leaves the value untouched.
    PropVariantInit(&value);
    std::string text;
    if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR) text = narrow(value.pwszVal);
    PropVariantClear(&value);
    return text;
}

bool endpoint_is_bluetooth(IMMDevice* device) {
    // A missing property reads as an empty string and so counts as not Bluetooth; "BthEnum"
    // becomes "BTHENUM" and matches.
    return ascii_upper(endpoint_text_property(device, k_device_enumerator_name)).starts_with("BTH");
}

}  // namespace orlato
