// The control pipe on Windows: a named pipe served with Asio on an I/O
// completion port. Only this user and the system may open it (the DACL), no
// other machine may connect (PIPE_REJECT_REMOTE_CLIENTS), and no other
// process can hold the name first (FILE_FLAG_FIRST_PIPE_INSTANCE on our first
// instance): a program that created the name before us would otherwise
// receive every client's commands.
//
// Under Wine 8 neither the DACL nor the first-instance flag is enforced (a
// second CreateNamedPipeW with FILE_FLAG_FIRST_PIPE_INSTANCE succeeds while
// the first instance is open), and remote clients do not exist.

#include <windows.h>

#include <sddl.h>

#include <asio/steady_timer.hpp>
#include <asio/windows/overlapped_ptr.hpp>
#include <asio/windows/stream_handle.hpp>

#include <chrono>
#include <vector>

#include "platform/asio/asio_pipe_runtime.h"
#include "platform/local_pipe.h"
#include "platform/win32/com_util.h"
#include "platform/win32/unique_handle.h"

namespace orlato {
namespace {

constexpr DWORD k_buffer_size = 65536;
constexpr int k_first_instance_attempts = 30;
constexpr auto k_first_instance_pause = std::chrono::milliseconds(100);

std::string system_reason(DWORD code) {
    return hresult_reason(HRESULT_FROM_WIN32(code));
}

std::unexpected<Error> system_failure(std::string_view step, DWORD code) {
    return fail(std::string(step) + " failed: " + system_reason(code));
}

// The string form of the SID of the user this process runs as.
Result<std::wstring> current_user_sid() {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
        return system_failure("opening the process token", GetLastError());
    }
    Handle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return system_failure("reading the token's user", GetLastError());
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return system_failure("reading the token's user", GetLastError());
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text))
        return system_failure("reading the user's SID", GetLastError());
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

// A security descriptor made by the system, freed with LocalFree.
class SecurityDescriptor {
public:
    SecurityDescriptor() = default;
    explicit SecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) : m_descriptor(descriptor) {}
    SecurityDescriptor(SecurityDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, nullptr)) {}
    SecurityDescriptor& operator=(SecurityDescriptor&&) = delete;
    ~SecurityDescriptor() {
        if (m_descriptor != nullptr) LocalFree(m_descriptor);
    }
    PSECURITY_DESCRIPTOR get() const { return m_descriptor; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};

// Full access for this user and for the system, nobody else; protected, so
// that nothing is inherited from a parent.
Result<SecurityDescriptor> pipe_security() {
    auto sid = current_user_sid();
    if (!sid) return std::unexpected(sid.error());
    const std::wstring text = L"D:P(A;;GA;;;" + *sid + L")(A;;GA;;;SY)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return system_failure("making the pipe's security descriptor", GetLastError());
    }
    return SecurityDescriptor(descriptor);
}

enum class Instance { First, Next };

class NamedPipeRuntime final : public AsioPipeRuntime {
public:
    NamedPipeRuntime(PipeAcceptor& acceptor, std::wstring name, SecurityDescriptor security)
        : AsioPipeRuntime(acceptor), m_name(std::move(name)), m_security(std::move(security)) {
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = m_security.get();
        m_attributes.bInheritHandle = FALSE;
    }

    ~NamedPipeRuntime() override { stop_serving(); }

    // The first attempt at the first instance, made at once so that a name
    // that is free is ours before open_local_pipe returns.
    void try_first_instance() {
        ++m_first_attempts;
        HANDLE pipe = create_instance(Instance::First);
        if (pipe != INVALID_HANDLE_VALUE) {
            m_waiting.emplace(m_io, pipe);
        } else {
            m_first_error = GetLastError();
        }
    }

protected:
    void start_serving() override {
        if (m_waiting) {
            connect_waiting();
        } else {
            retry_first_instance();
        }
    }

    void stop_serving() override {
        m_retry.cancel();
        if (m_waiting) {
            asio::error_code ignored;
            m_waiting->close(ignored);
            m_waiting.reset();
        }
    }

private:
    HANDLE create_instance(Instance which) {
        DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
        if (which == Instance::First) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
        return CreateNamedPipeW(m_name.c_str(), open_mode,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, k_buffer_size, k_buffer_size, 0, &m_attributes);
    }

    // The name may still be held by a host that is shutting down: it gets
    // three seconds to let go.
    void retry_first_instance() {
        if (m_first_attempts >= k_first_instance_attempts) {
            fail_serving(
                system_failure("creating the pipe " + narrow(m_name.c_str()), m_first_error).error());
            return;
        }
        m_retry.expires_after(k_first_instance_pause);
        m_retry.async_wait([this](const asio::error_code& error) {
            if (error) return;
            try_first_instance();
            start_serving();
        });
    }

    // A further instance for the next client; when the system has none to
    // give, the connected clients are still served and it is tried again.
    void make_next_instance() {
        HANDLE pipe = create_instance(Instance::Next);
        if (pipe == INVALID_HANDLE_VALUE) {
            m_retry.expires_after(k_first_instance_pause);
            m_retry.async_wait([this](const asio::error_code& error) {
                if (!error) make_next_instance();
            });
            return;
        }
        m_waiting.emplace(m_io, pipe);
        connect_waiting();
    }

    void connect_waiting() {
        asio::windows::overlapped_ptr operation(
            m_io, [this](const asio::error_code& error, std::size_t) { on_connected(error); });
        const BOOL done = ConnectNamedPipe(m_waiting->native_handle(), operation.get());
        const DWORD code = GetLastError();
        if (done || code == ERROR_IO_PENDING) {
            // The completion port reports the result.
            operation.release();
        } else if (code == ERROR_PIPE_CONNECTED) {
            // The client connected between CreateNamedPipeW and this call;
            // no completion is queued for that.
            operation.complete(asio::error_code(), 0);
        } else {
            operation.complete(asio::error_code(static_cast<int>(code), asio::system_category()), 0);
        }
    }

    void on_connected(const asio::error_code& error) {
        if (error == asio::error::operation_aborted || !m_waiting) return;
        asio::windows::stream_handle connected = std::move(*m_waiting);
        m_waiting.reset();
        make_next_instance();
        // A client that left before it was seen (ERROR_NO_DATA) takes its
        // instance with it.
        if (!error) hand_over(std::move(connected));
    }

    std::wstring m_name;
    SecurityDescriptor m_security;
    SECURITY_ATTRIBUTES m_attributes{};
    int m_first_attempts = 0;
    DWORD m_first_error = ERROR_SUCCESS;
    std::optional<asio::windows::stream_handle> m_waiting;
    asio::steady_timer m_retry{m_io};
};

}  // namespace

Result<std::string> local_pipe_address(const std::string& instance) {
    std::string name = "\\\\.\\pipe\\orlato";
    if (!instance.empty()) name += "-" + instance;
    return name;
}

Result<std::unique_ptr<PipeRuntime>> open_local_pipe(const std::string& instance, PipeAcceptor& acceptor) {
    auto name = local_pipe_address(instance);
    if (!name) return std::unexpected(name.error());
    auto security = pipe_security();
    if (!security) return std::unexpected(security.error());
    try {
        auto runtime = std::make_unique<NamedPipeRuntime>(acceptor, widen(*name), std::move(*security));
        runtime->try_first_instance();
        return runtime;
    } catch (const std::exception& e) {
        return fail("starting the pipe's runtime failed: " + std::string(e.what()));
    }
}

}  // namespace orlato
