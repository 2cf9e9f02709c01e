// The digests and signature checks on libgcrypt, the same code on Linux and
// Windows (the Windows build links Debian's static mingw-w64 libgcrypt).

#include <gcrypt.h>

#include <limits>
#include <mutex>

#include "platform/digests.h"

namespace orlato {

namespace {

// libgcrypt must be told once that the application is done setting it up,
// before any other call; since 1.6 its own locking is thread-safe, so a
// once-flag is all that is needed. Secure memory is turned off: it protects
// private keys from swapping, and the program only hashes and checks
// public data. Turning it off also silences the library's warning that
// secure memory is not set up.
void ensure_gcrypt_ready() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A NULL requirement cannot fail: it only starts the library. Asking
        // for GCRYPT_VERSION would fail when the system's shared library is
        // older than the headers we built with; Ed25519 and SHA-256 exist in
        // every version we can be linked with.
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

Sha256Digest copy_digest(const unsigned char* bytes) {
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = bytes[i];
    return digest;
}

// Releases an S-expression when it goes out of scope.
struct SexpHolder {
    gcry_sexp_t sexp = nullptr;
    ~SexpHolder() { gcry_sexp_release(sexp); }
};

}  // namespace

struct Sha256::State {
    gcry_md_hd_t handle = nullptr;
    ~State() { gcry_md_close(handle); }
};

Sha256::Sha256(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Result<Sha256> Sha256::start() {
    ensure_gcrypt_ready();
    auto state = std::make_unique<State>();
    if (gcry_error_t err = gcry_md_open(&state->handle, GCRY_MD_SHA256, 0); err != 0) {
        return fail(std::string("starting the SHA-256 digest failed: ") + gcry_strerror(err));
    }
    return Sha256(std::move(state));
}

void Sha256::update(std::string_view bytes) {
    gcry_md_write(m_state->handle, bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
    return copy_digest(gcry_md_read(m_state->handle, GCRY_MD_SHA256));
}

Sha256Digest sha256(std::string_view bytes) {
    ensure_gcrypt_ready();
    unsigned char out[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, out, bytes.data(), bytes.size());
    return copy_digest(out);
}

bool ed25519_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> signature,
                    std::string_view message) {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    if (message.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    ensure_gcrypt_ready();
    // The "eddsa" flag makes the library read q as the RFC 8032 encoding of
    // the point and hash the message itself with SHA-512, as pure Ed25519
    // requires; without it the key would be taken as a plain ECC point.
    SexpHolder key;
    if (gcry_sexp_build(&key.sexp, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                        public_key.data()) != 0) {
        return false;
    }
    SexpHolder sig;
    if (gcry_sexp_build(&sig.sexp, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0) {
        return false;
    }
    SexpHolder data;
    if (gcry_sexp_build(&data.sexp, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0) {
        return false;
    }
    return gcry_pk_verify(sig.sexp, data.sexp, key.sexp) == 0;
}

}  // namespace orlato
