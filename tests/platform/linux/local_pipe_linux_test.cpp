// What the control pipe's endpoint guarantees on Linux beyond the contract:
// who may reach the socket, and which files at its path it replaces.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/local_pipe.h"
#include "platform/local_pipe_client.h"
#include "platform/local_pipe_fixture.h"
#include "support/child_process.h"
#include "support/temp_name.h"
#include "support/test_system.h"

namespace orlato::test {
namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr uid_t k_nobody = 65534;

class LocalPipeLinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = prepare_pipe_environment();
        m_path = m_folder + "/orlato-" + m_instance;
    }
    void TearDown() override {
        // Tests that change the folder's mode or the variable put them back
        // for the next test.
        ::chmod(m_folder.c_str(), 0700);
        set_variable("XDG_RUNTIME_DIR", m_folder);
        fs::remove(m_path);
    }

    std::string m_instance = unique_instance();
    std::string m_folder;
    std::string m_path;
};

bool file_exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A socket file that nothing serves any more, as a host that crashed leaves.
void leave_stale_socket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
}

TEST_F(LocalPipeLinuxTest, AddressIsTheInstanceQualifiedSocketInTheRuntimeFolder) {
    EXPECT_EQ(local_pipe_address(""), m_folder + "/orlato");
    EXPECT_EQ(local_pipe_address("work"), m_folder + "/orlato-work");
}

TEST_F(LocalPipeLinuxTest, SocketFileIsMode0600AndGoesWithTheRuntime) {
    RecordingAcceptor acceptor(echo_peers());
    auto runtime = open_local_pipe(m_instance, acceptor);
    ASSERT_TRUE(runtime) << runtime.error().text;
    struct stat info {};
    ASSERT_EQ(::lstat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    runtime->reset();
    EXPECT_FALSE(file_exists(m_path));
}

struct FolderCase {
    const char* name;
    std::function<std::string(const std::string& folder)> prepare;  // the error expected
};

TEST_F(LocalPipeLinuxTest, RuntimeFolderThatIsNotTheUsersAloneIsRefused) {
    const FolderCase cases[] = {
        {"unset",
         [](const std::string&) {
             unset_variable("XDG_RUNTIME_DIR");
             return std::string("XDG_RUNTIME_DIR is not set");
         }},
        {"empty",
         [](const std::string&) {
             set_variable("XDG_RUNTIME_DIR", "");
             return std::string("XDG_RUNTIME_DIR is not set");
         }},
        {"open to others",
         [](const std::string& folder) {
             ::chmod(folder.c_str(), 0755);
             return "XDG_RUNTIME_DIR " + folder + " is open to other users (mode 0755); it must be 0700";
         }},
        {"a file",
         [](const std::string& folder) {
             const std::string file = folder + "/not-a-folder";
             std::ofstream(file) << "x";
             set_variable("XDG_RUNTIME_DIR", file);
             return "XDG_RUNTIME_DIR " + file + " is not a folder";
         }},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = c.prepare(m_folder);
        RecordingAcceptor acceptor(echo_peers());
        auto runtime = open_local_pipe(m_instance, acceptor);
        ASSERT_FALSE(runtime);
        EXPECT_EQ(runtime.error().text, expected);
        EXPECT_FALSE(file_exists(m_path));
        TearDown();
    }
}

TEST_F(LocalPipeLinuxTest, RuntimeFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
    const std::string other = m_folder + "/other";
    fs::create_directory(other);
    ::chmod(other.c_str(), 0700);
    ASSERT_EQ(::chown(other.c_str(), k_nobody, k_nobody), 0);
    set_variable("XDG_RUNTIME_DIR", other);
    RecordingAcceptor acceptor(echo_peers());
    auto runtime = open_local_pipe(m_instance, acceptor);
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().text, "XDG_RUNTIME_DIR " + other + " belongs to another user (uid 65534)");
}

TEST_F(LocalPipeLinuxTest, StaleSocketOfAHostThatCrashedIsReplaced) {
    leave_stale_socket(m_path);
    RecordingAcceptor acceptor(echo_peers());
    auto runtime = open_local_pipe(m_instance, acceptor);
    ASSERT_TRUE(runtime) << runtime.error().text;
    ServedPipe served(std::move(*runtime));
    auto client = connect_pipe_client(m_path);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send("hello\n"));
    EXPECT_EQ(client->read(6, milliseconds(5000)), "hello\n");
}

TEST_F(LocalPipeLinuxTest, LiveSocketIsNotTakenAndStaysTheFirstHostsOwn) {
    RecordingAcceptor acceptor(echo_peers());
    auto first = open_local_pipe(m_instance, acceptor);
    ASSERT_TRUE(first) << first.error().text;
    ServedPipe served(std::move(*first));
    struct stat before {};
    ASSERT_EQ(::lstat(m_path.c_str(), &before), 0);

    auto second = open_local_pipe(m_instance, acceptor);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text, "another Orlato is serving " + m_path);
    struct stat after {};
    ASSERT_EQ(::lstat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(LocalPipeLinuxTest, FileThatIsNotASocketIsLeftInPlace) {
    std::ofstream(m_path) << "someone's data";
    RecordingAcceptor acceptor(echo_peers());
    auto runtime = open_local_pipe(m_instance, acceptor);
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().text, m_path + " exists and is not a socket; it was left in place");
    std::ifstream kept(m_path);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "someone's data");
}

TEST_F(LocalPipeLinuxTest, SocketThatIsNoLongerOursIsNotRemoved) {
    RecordingAcceptor acceptor(echo_peers());
    auto runtime = open_local_pipe(m_instance, acceptor);
    ASSERT_TRUE(runtime) << runtime.error().text;
    // Another host replaced our socket while we were stuck (as it may when
    // ours stopped answering).
    fs::remove(m_path);
    leave_stale_socket(m_path);
    struct stat theirs {};
    ASSERT_EQ(::lstat(m_path.c_str(), &theirs), 0);
    runtime->reset();
    struct stat after {};
    ASSERT_EQ(::lstat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, theirs.st_ino);
}

TEST_F(LocalPipeLinuxTest, ConnectionFromAnotherUserIsTurnedAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
    if (::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/socat", X_OK) != 0) {
        GTEST_SKIP() << "setpriv and socat are needed";
    }
    RecordingAcceptor acceptor(echo_peers());
    auto runtime = open_local_pipe(m_instance, acceptor);
    ASSERT_TRUE(runtime) << runtime.error().text;
    ServedPipe served(std::move(*runtime));
    // The folder and file modes keep the other user from even reaching the
    // socket; they are widened here so that the peer check, which stands
    // behind them, is what the test sees.
    ::chmod(m_folder.c_str(), 0711);
    ::chmod(m_path.c_str(), 0666);

    // socat reads an empty input, so it ends as soon as the server has
    // closed the connection (or after 30 s if it never does).
    testing_support::ChildProcess client({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                          "socat", "-t", "30", "GOPEN:/dev/null", "UNIX-CONNECT:" + m_path});
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(testing_support::eventually([&] { return client.finished(); }, milliseconds(10000)));
    EXPECT_EQ(client.wait(), 0) << "socat could not connect";
    const PipeJournal journal = acceptor.journal();
    EXPECT_EQ(journal.connected, 0);
    ASSERT_EQ(journal.refused.size(), 1u);
    EXPECT_EQ(journal.refused[0], "a program of another user (uid 65534) was turned away");
}

}  // namespace
}  // namespace orlato::test
