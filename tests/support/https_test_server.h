#pragma once
// The loopback HTTPS server of tests/programs/https_server, started for the
// transport tests of both systems, and the system's transport made to trust
// its test CA.
//
// Linux: python3 from the PATH, ended with the child; the transport is curl
// with the CA file (curl_transport_trusting). Windows under Wine: the Linux
// /usr/bin/python3 started through CreateProcess (Wine hands back a handle
// that cannot wait for or end it, so the server ends itself when its folder
// is removed); the CA goes into the current user's ROOT store for as long as
// the server lives, and the transport is WinHTTP as the program uses it.

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_transport.h"
#include "support/test_program_path.h"
#include "support/test_system.h"
#ifdef _WIN32
#else
#include "platform/linux/curl/http_transport_linux.h"
#include "support/child_process.h"
#endif

namespace orlato::testing_support {

// The bytes the server's /file, /sized and /downloads routes serve.
inline std::string https_test_pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i % 256) * 7 + 3) % 256);
    return bytes;
}

class HttpsTestServer {
public:
    // `script` is the server's Python file: this one, or one that adds routes
    // to it (tests/programs/hub_server).
    explicit HttpsTestServer(const std::string& script = ORLATO_TEST_HTTPS_SERVER) {
        // A Linux path, since the server is a Linux program on both systems;
        // the Windows test reaches it through the drive Z:.
        static int counter = 0;
        m_folder = "/tmp/orlato-https-" + std::to_string(test::current_process_id()) + "-" + std::to_string(counter++);
        std::filesystem::remove_all(local(m_folder));
        std::filesystem::create_directories(local(m_folder));
        const std::string ready = m_folder + "/ready";
#ifdef _WIN32
        std::wstring command = L"Z:\\usr\\bin\\python3 " + wide(script) + L" --folder " +
                               wide(m_folder) + L" --ready-file " + wide(ready);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
#else
        m_child = std::make_unique<ChildProcess>(std::vector<std::string>{
            "python3", script, "--folder", m_folder, "--ready-file", ready});
#endif
        for (int i = 0; i < 400 && !std::filesystem::exists(local(ready)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ifstream(local(ready)) >> m_https_port >> m_http_port >> m_untrusted_port >> m_revoked_port;
#ifdef _WIN32
        if (m_https_port != 0) trust_ca();
#endif
    }

    ~HttpsTestServer() {
#ifdef _WIN32
        if (m_added != nullptr) CertDeleteCertificateFromStore(m_added);
        if (m_store != nullptr) {
            CertControlStore(m_store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
            CertCloseStore(m_store, 0);
        }
#else
        m_child.reset();
#endif
        std::error_code ignored;
        std::filesystem::remove_all(local(m_folder), ignored);
    }

    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool started() const { return m_https_port != 0; }
    int https_port() const { return m_https_port; }
    int http_port() const { return m_http_port; }
    int untrusted_port() const { return m_untrusted_port; }
    // A certificate of the test CA that its revocation list names.
    int revoked_port() const { return m_revoked_port; }
    // The folder as this process names it.
    std::filesystem::path folder() const { return local(m_folder); }

    // The system's transport, trusting the test CA.
    std::unique_ptr<HttpTransport> trusting_transport() const {
#ifdef _WIN32
        return std::make_unique<SystemTransport>();
#else
        return curl_transport_trusting(local(m_folder) + "/ca.pem");
#endif
    }

private:
    static std::string local(const std::string& path) { return test_program_path(path); }

#ifdef _WIN32
    static std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    // The system's own transport, borrowed.
    struct SystemTransport : HttpTransport {
        std::expected<HttpOpened, HttpFailure> open(const HttpTransportRequest& request) override {
            return system_http_transport().open(request);
        }
    };

    // Adding to the current user's ROOT store needs no dialog (measured
    // under Wine 8). Wine writes the registry store only when it is
    // committed or closed; until then the chain engine, which opens the
    // store anew, does not see the certificate.
    void trust_ca() {
        std::ifstream file(local(m_folder + "/ca.pem"), std::ios::binary);
        const std::string pem{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        DWORD size = 0;
        if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
            return;
        }
        m_store = CertOpenSystemStoreW(0, L"ROOT");
        if (m_store == nullptr) return;
        CertAddEncodedCertificateToStore(m_store, X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_REPLACE_EXISTING, &m_added);
        CertControlStore(m_store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }

    HCERTSTORE m_store = nullptr;
    PCCERT_CONTEXT m_added = nullptr;
#else
    std::unique_ptr<ChildProcess> m_child;
#endif
    std::string m_folder;
    int m_https_port = 0;
    int m_http_port = 0;
    int m_untrusted_port = 0;
    int m_revoked_port = 0;
};

}  // namespace orlato::testing_support
