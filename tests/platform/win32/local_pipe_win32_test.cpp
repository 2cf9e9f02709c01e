// What the control pipe's endpoint guarantees on Windows beyond the contract:
// the pipe's DACL and the wait for a name that an ending host still holds.
// PIPE_REJECT_REMOTE_CLIENTS cannot be seen from here: Wine has no remote
// clients, and the flag leaves no trace a local client can read.

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "platform/local_pipe.h"
#include "platform/local_pipe_client.h"
#include "platform/local_pipe_fixture.h"

namespace orlato::test {
namespace {

using std::chrono::milliseconds;

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::wstring current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring sid;
    wchar_t* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

TEST(LocalPipeWin32Test, AddressIsTheInstanceQualifiedPipeName) {
    EXPECT_EQ(local_pipe_address(""), "\\\\.\\pipe\\orlato");
    EXPECT_EQ(local_pipe_address("work"), "\\\\.\\pipe\\orlato-work");
}

TEST(LocalPipeWin32Test, PipeAdmitsOnlyThisUserAndTheSystem) {
    const std::string instance = unique_instance();
    RecordingAcceptor acceptor(echo_peers());
    auto runtime = open_local_pipe(instance, acceptor);
    ASSERT_TRUE(runtime) << runtime.error().text;
    ServedPipe served(std::move(*runtime));

    const std::wstring name = wide(*local_pipe_address(instance));
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       nullptr, nullptr, &descriptor);
    CloseHandle(client);
    ASSERT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS));
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::wstring dacl = text;
    LocalFree(text);
    LocalFree(descriptor);

    const std::wstring sid = current_user_sid();
    ASSERT_FALSE(sid.empty());
    // Protected, two entries granting access: the user's and the system's.
    EXPECT_EQ(dacl.rfind(L"D:P", 0), 0u) << std::string(dacl.begin(), dacl.end());
    EXPECT_NE(dacl.find(L";;;" + sid + L")"), std::wstring::npos) << std::string(dacl.begin(), dacl.end());
    EXPECT_NE(dacl.find(L";;;SY)"), std::wstring::npos) << std::string(dacl.begin(), dacl.end());
    std::size_t entries = 0;
    for (std::size_t at = dacl.find(L"(A;"); at != std::wstring::npos; at = dacl.find(L"(A;", at + 1))
        ++entries;
    EXPECT_EQ(entries, 2u) << std::string(dacl.begin(), dacl.end());
}

// A host that is ending may still hold the name; the next one keeps trying
// for its first instance and serves once the name is free. (Under Wine the
// name is never refused, so there this shows only that the next host serves.)
TEST(LocalPipeWin32Test, SecondEndpointServesOnceTheFirstHasLetGoOfTheName) {
    const std::string instance = unique_instance();
    RecordingAcceptor first_acceptor(echo_peers());
    auto first = open_local_pipe(instance, first_acceptor);
    ASSERT_TRUE(first) << first.error().text;
    auto first_served = std::make_unique<ServedPipe>(std::move(*first));

    RecordingAcceptor second_acceptor(echo_peers());
    auto second = open_local_pipe(instance, second_acceptor);
    ASSERT_TRUE(second) << second.error().text;
    ServedPipe second_served(std::move(*second));
    std::this_thread::sleep_for(milliseconds(500));
    first_served.reset();

    // The old instances may linger a moment; the client waits for a new one.
    std::unique_ptr<PipeTestClient> client;
    ASSERT_TRUE(testing_support::eventually([&] {
        client = connect_pipe_client(*local_pipe_address(instance));
        return client != nullptr;
    }));
    ASSERT_TRUE(client->send("new host\n"));
    EXPECT_EQ(client->read(9, milliseconds(5000)), "new host\n");
    EXPECT_EQ(second_acceptor.journal().connected, 1);
}

}  // namespace
}  // namespace orlato::test
