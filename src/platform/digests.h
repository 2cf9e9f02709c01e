#pragma once
// SHA-256 digests and Ed25519 signature checks, for verified downloads and
// for the update manifest's signature. Both systems use the same library
// (libgcrypt, linked statically into the Windows build), so the one adapter
// in platform/gcrypt serves both; the port exists so that the core and base
// never see the library's headers.
//
// Any thread may call these functions; one Sha256 belongs to one thread at a
// time. The library is set up once, on the first call from any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orlato {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A digest computed piece by piece, for files too large to hold in memory.
class Sha256 {
public:
    // Fails only when the library cannot give a digest context (no memory,
    // or the algorithm disabled by the system's policy).
    static Result<Sha256> start();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::string_view bytes);
    // The digest of everything given to update. The object may not be used
    // for further updates afterwards.
    Sha256Digest finish();

private:
    struct State;
    explicit Sha256(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The digest of bytes held in memory.
Sha256Digest sha256(std::string_view bytes);

// True when signature is a valid Ed25519 signature (RFC 8032, pure Ed25519)
// of message under public_key. A key that is not 32 bytes, a signature that
// is not 64 bytes, a key that is not a point of the curve and every other
// failure are all "not valid": callers only ever need the one answer.
bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> signature,
                    std::string_view message);

}  // namespace orlato
