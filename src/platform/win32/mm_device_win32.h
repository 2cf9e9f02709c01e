#pragma once
// What the capture and render adapters ask of Windows' audio endpoints (the
// MMDevice API): the enumerator, an endpoint's id and its string properties.
// Any thread that has COM (see com_util.h).

#include <windows.h>

#include <mmdeviceapi.h>

#include <optional>
#include <string>

#include "platform/win32/com_util.h"

namespace orlato {

// The endpoint's friendly name, as the sound settings show it.
inline constexpr PROPERTYKEY k_device_friendly_name = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
// The name of the bus driver that enumerated the device: "BTHENUM",
// "BTHHFENUM" for Bluetooth, "USB", "HDAUDIO" and so on.
inline constexpr PROPERTYKEY k_device_enumerator_name = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 24};

// A new device enumerator, or the failed call's HRESULT.
HRESULT create_device_enumerator(ComPtr<IMMDeviceEnumerator>& enumerator);

// The endpoint's id, or nothing when Windows gives none.
std::optional<std::string> endpoint_id(IMMDevice* device);

// A string property of the endpoint; empty when it is missing or not a string.
std::string endpoint_text_property(IMMDevice* device, const PROPERTYKEY& key);

// Whether the enumerator name, upper-cased, begins with "BTH".
bool endpoint_is_bluetooth(IMMDevice* device);

}  // namespace orlato
