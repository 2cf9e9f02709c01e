// Watching one file with inotify on its folder: a file that is replaced by
// moving another over it (as editors save) is seen as well as one written in
// place, and a file that does not exist yet can be watched for its creation.
// A thread of its own waits on the inotify descriptor and on an eventfd that
// the destructor signals to stop it.
#include "platform/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/thread_name.h"
#include "platform/linux/posix/errno_reason.h"
#include "platform/linux/posix/unique_fd.h"

namespace orlato {

namespace {

// An editor's save is several events (a temporary file written, then moved
// over the old one); everything within this time of the first event of the
// file is one change.
constexpr std::chrono::milliseconds k_burst{50};

constexpr std::uint32_t k_events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;

class InotifyWatch final : public FileWatch {
public:
    InotifyWatch(Fd inotify, Fd stop, std::string name, std::function<void()> changed)
        : m_inotify(std::move(inotify)),
          m_stop(std::move(stop)),
          m_name(std::move(name)),
          m_changed(std::move(changed)),
          m_thread([this] { loop(); }) {}

    ~InotifyWatch() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop.get(), &one, sizeof one);
        m_thread.join();
    }

private:
    // Waits up to timeout_ms (negative: without end). False when told to stop.
    bool wait(int timeout_ms, bool& readable) {
        pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
        readable = false;
        for (;;) {
            const int ready = ::poll(fds, 2, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            if (fds[1].revents != 0) return false;
            readable = (fds[0].revents & POLLIN) != 0;
            return true;
        }
    }

    // Reads what is waiting; whether any event was about the file.
    bool read_events() {
        alignas(inotify_event) char buffer[4096];
        bool ours = false;
        for (;;) {
            const ssize_t got = ::read(m_inotify.get(), buffer, sizeof buffer);
            if (got <= 0) return ours;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name) ours = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void loop() {
        set_current_thread_name("orlato-file-watch");
        bool readable = false;
        while (wait(-1, readable)) {
            if (!readable || !read_events()) continue;
            const auto end = std::chrono::steady_clock::now() + k_burst;
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                if (!wait(static_cast<int>(left.count()), readable)) return;
                if (readable) read_events();
            }
            m_changed();
        }
    }

    Fd m_inotify;
    Fd m_stop;
    std::string m_name;
    std::function<void()> m_changed;
    std::thread m_thread;
};

}  // namespace

Result<std::unique_ptr<FileWatch>> watch_file(const std::filesystem::path& file, std::function<void()> changed) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const std::string step = "watching the folder " + folder.string() + " failed: ";
    Fd inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (inotify.get() < 0) return fail(step + errno_reason(errno));
    if (inotify_add_watch(inotify.get(), folder.c_str(), k_events | IN_ONLYDIR) < 0)
        return fail(step + errno_reason(errno));
    Fd stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (stop.get() < 0) return fail(step + errno_reason(errno));
    return std::unique_ptr<FileWatch>(
        new InotifyWatch(std::move(inotify), std::move(stop), file.filename().string(), std::move(changed)));
}

}  // namespace orlato
