#pragma once
// A publisher key for the update check's tests, with signatures made by it
// (and one by another key) over the releases the tests offer. The private
// halves are test fixtures, kept here so that the signatures can be made
// again:
//
//   test key:  MC4CAQAwBQYDK2VwBCIEIJPBb06H3coBy1QYgr3xRIdQXT7j95dHv9wWfj2edoen
//   other key: MC4CAQAwBQYDK2VwBCIEINaioG2HqrHjUJ5j/AJyF1nfQSwDSgUnMtoU8jwQ+sAQ
//
// (PKCS#8 PEM bodies). A signature: the signed message in a file, then
//   openssl pkeyutl -sign -rawin -inkey key.pem -in message | base64 -w0

#include <cstdint>
#include <string>
#include <string_view>

#include "core/update/update_check.h"

namespace orlato::testing_support {

inline constexpr UpdateKey k_test_update_key = {
    0xbc, 0x61, 0x25, 0x15, 0x66, 0x20, 0x41, 0x95, 0xd5, 0x76, 0x23, 0xb2, 0xb6, 0x49, 0xec, 0x14,
    0x04, 0x03, 0x8b, 0x1c, 0x38, 0xf9, 0x39, 0x85, 0xa3, 0xec, 0x59, 0x35, 0x4d, 0x0d, 0x77, 0xbe,
};

// The release the tests offer: the digest (of the text "Orlato 0.7.0") and
// the size that every signature below covers.
inline constexpr std::string_view k_test_release_sha256 =
    "3bcdd4bf2929c1d843b10f2f534d0745cdc22e7a8d2a4e9642a069dce3abcd38";
inline constexpr std::uint64_t k_test_release_bytes = 48213504;

// The test key's signature of version "0.7.0" with that digest and size.
inline constexpr std::string_view k_signature_0_7_0 =
    "RjoziBxp7vjQXcrMn3RWm6jJfd54FdEvvCZ+Rz5i8ARP1dDNTEBdPSsqLFOgW+HHE/OJMPM7kAbixJcYNEfgCw==";
// The same for version "0.6.10".
inline constexpr std::string_view k_signature_0_6_10 =
    "wfCo8z80lKTDpE57Di4mCNvnHHWdLWV+HqAVnQmVFc4t8FCPdv6vF6km+0odgZbWtzBH/4o3uVhnmpvbSz9WDA==";
// The other key's signature of version "0.7.0".
inline constexpr std::string_view k_other_key_signature_0_7_0 =
    "P5i0SCV+nxki0NfpY/XPrGMlP9I2OcYsoO8XSd+Ove8acxxiYbVVTJHvkHTUIHuf7WC1xnKfGpqBr87lznkhAg==";

inline UpdateSource test_update_source(std::string site) {
    return UpdateSource{std::move(site), k_test_update_key};
}

// A manifest with these fields, written as the publisher would.
inline std::string test_manifest(std::string_view version, std::string_view url, std::string_view sha256,
                                 std::string_view bytes, std::string_view signature) {
    std::string text =
        "{\"version\": \"" + std::string(version) + "\", \"notes\": [\"Faster start\", 7, \"Fixes\"], ";
    text += "\"url\": \"" + std::string(url) + "\", \"sha256\": \"" + std::string(sha256) + "\", ";
    text += "\"bytes\": " + std::string(bytes);
    if (!signature.empty()) text += ", \"signature\": \"" + std::string(signature) + "\"";
    return text + "}";
}

}  // namespace orlato::testing_support
