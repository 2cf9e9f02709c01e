// The host's update check on its real thread, with a fetch that the test
// answers: one check at a time that answers the user when either start
// asked, the notices of each result, the repeat rule for a release already
// known, the settings and the separate copy that keep checks off, and the
// shut-down that waits for a running check.

#include "core/host/host_updates.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/host/host_fixture.h"
#include "core/host/tray_menu.h"

namespace orlato {
namespace {

using namespace std::chrono_literals;

// The checks' fetch: each call waits until the test hands it a result.
class ScriptedFetch {
public:
    // May be called before the fetch it serves: the result waits in the queue, and results are
    // handed out in the order they were given.
    void answer(UpdateCheckResult result) {
        std::lock_guard lock(m_mutex);
        m_results.push_back(std::move(result));
        m_changed.notify_all();
    }
    UpdateCheckResult operator()() {
        std::unique_lock lock(m_mutex);
        // Counted on entry, before the wait, so calls() shows that a check has reached its fetch
        // while that fetch is still blocked. The shut-down test relies on this.
        ++m_calls;
        m_changed.notify_all();
        // There is no time limit here, so a test that lets a check start must also give an answer,
        // or the check's thread stays blocked. The predicate makes an answer that came earlier
        // count at once.
        m_changed.wait(lock, [this] { return !m_results.empty(); });
        UpdateCheckResult result = std::move(m_results.front());
        m_results.pop_front();
        return result;
    }
    int calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<UpdateCheckResult> m_results;
    int m_calls = 0;
};

// The fake platform with posts that another thread may make: the check's
// thread posts while the test waits for it.
class PostsFromThreads final : public HostPlatform {
public:
    // Holds only a reference, so the inner fake must outlive this wrapper.
    explicit PostsFromThreads(FakeHostPlatform& inner) : m_inner(inner) {}
    Result<InstanceClaim> try_claim_instance() override { return m_inner.try_claim_instance(); }
    Status run(HostHandler& handler) override { return m_inner.run(handler); }
    void quit() override { m_inner.quit(); }
    // The one call that is not passed on to the inner fake: the message stays in this queue under
    // the lock until take_work() fetches it.
    void post(HostMessage message) override {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(message);
        m_changed.notify_all();
    }
    void send_pause_enter(bool pause) override { m_inner.send_pause_enter(pause); }
    void set_timer(HostTimer timer, std::chrono::milliseconds period) override {
        m_inner.set_timer(timer, period);
    }
    void kill_timer(HostTimer timer) override { m_inner.kill_timer(timer); }
    GlobalHotkeys& hotkeys() override { return m_inner.hotkeys(); }
    Tray& tray() override { return m_inner.tray(); }
    IndicatorDesktop* indicator_desktop() override { return m_inner.indicator_desktop(); }

    // Waits for the next post and takes it: the Work message that the
    // check's result wakes the loop with.
    bool take_work() {
        std::unique_lock lock(m_mutex);
        // The limit turns a missing post into a failed expectation instead of a hang. A message of
        // another kind is taken from the queue too, and gives false.
        const bool posted = m_changed.wait_for(lock, 10s, [this] { return !m_posted.empty(); });
        if (!posted) return false;
        const HostMessage message = m_posted.front();
        m_posted.pop_front();
        return message == HostMessage::Work;
    }

private:
    FakeHostPlatform& m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<HostMessage> m_posted;
};

// Everything but the version is fixed, so two calls with the same version give equal releases. The
// tests use that to compare the host's known release with a freshly built one.
UpdateRelease release(std::string version) {
    UpdateRelease found;
    found.version = std::move(version);
    found.notes = {"Faster start"};
    found.url = "https://orlato.app/releases/orlato.exe";
    // Sixty-four hexadecimal digits, the written length of a SHA-256 digest.
    found.sha256 = std::string(64, 'a');
    found.bytes = 1000;
    found.signature = "c2ln";
    return found;
}

// Puts the threaded platform and the scripted fetch into the services before a test builds its
// Host from them. The fetch closure captures this object and runs on the check's thread, so the
// fixture has to be declared before the host and outlive it.
struct UpdateHost : HostFixture {
    UpdateHost() {
        services.platform = &posts;
        services.updates.fetch = [this] { return fetch(); };
    }

    // The running check ends with this result and the host handles it.
    void finish_check(Host& host, UpdateCheckResult result) {
        // The order matters: the answer unblocks the check's thread, the wait lasts until that
        // thread has posted, and only then does the test, as the host thread, handle the message.
        // ASSERT_TRUE returns from the function it stands in, so this helper has to return void,
        // and a failure leaves the helper but not the calling test.
        fetch.answer(std::move(result));
        ASSERT_TRUE(posts.take_work());
        host.on_message(HostMessage::Work);
    }

    std::vector<FakeNotice>& notices() { return platform.icon.notices; }

    PostsFromThreads posts{platform};
    ScriptedFetch fetch;
};

const FakeNotice k_up_to_date{NoticeStyle::Information, "Orlato is up to date",
                              "Version 0.6.5 is the newest."};

// Start-up begins an automatic check by itself. Choosing the menu item meanwhile starts no second
// fetch; it changes the asker to User, and so the one result that arrives is shown.
TEST(HostUpdates, AUserCheckWhileAnAutomaticOneRunsGetsItsAnswer) {
    UpdateHost f;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    // The six hours become 21,600,000 ms, the unit in which set_timer() receives its period.
    EXPECT_EQ(f.platform.timers.at(HostTimer::UpdateCheck), std::chrono::milliseconds(6h));
    ASSERT_EQ(host.updates().check_running, UpdateAsker::Automatic);

    host.on_tray({TrayAction::Kind::Chosen, k_menu_check_updates});
    EXPECT_EQ(host.updates().check_running, UpdateAsker::User);
    // An empty optional is a successful check that found nothing newer. A release in its place
    // means one was found, and std::unexpected means the check failed.
    f.finish_check(host, std::optional<UpdateRelease>{});
    EXPECT_EQ(f.fetch.calls(), 1) << "one check at a time";
    EXPECT_FALSE(host.updates().check_running);
    EXPECT_EQ(host.updates().last_result, LastUpdateCheck::NothingNewer);
    EXPECT_EQ(f.notices(), std::vector<FakeNotice>{k_up_to_date});

    // An automatic check that finds nothing newer says nothing.
    host.on_timer(HostTimer::UpdateCheck);
    // Returns after the second check has posted its result, so the call count read next is
    // settled.
    f.finish_check(host, std::optional<UpdateRelease>{});
    EXPECT_EQ(f.fetch.calls(), 2);
    EXPECT_EQ(f.notices().size(), 1u);
    host.shut_down();
}

TEST(HostUpdates, AReleaseIsAnnouncedOnceUntilADifferentOneIsFound) {
    UpdateHost f;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    const FakeNotice available{NoticeStyle::Information, "Orlato 0.7.0 is available",
                               "Click here, or use the tray menu, to see what is new and install it."};
    f.finish_check(host, release("0.7.0"));
    EXPECT_EQ(f.notices(), std::vector<FakeNotice>{available});
    EXPECT_EQ(host.updates().known_release, release("0.7.0"));

    // Same version and same contents as the known release, so the result is handled without a
    // second notice.
    host.on_timer(HostTimer::UpdateCheck);
    f.finish_check(host, release("0.7.0"));
    EXPECT_EQ(f.notices().size(), 1u) << "the same release again";

    // The menu offers the known version instead of a check; choosing it
    // shows the release.
    const Menu menu = host.menu();
    EXPECT_TRUE(std::any_of(menu.begin(), menu.end(), [](const MenuItem& item) {
        return item.id == k_menu_update && item.text == "Update to version 0.7.0…";
    }));
    EXPECT_FALSE(std::any_of(menu.begin(), menu.end(),
                             [](const MenuItem& item) { return item.id == k_menu_check_updates; }));
    // No answer is scripted for this step: the notice comes from the release the host already
    // knows, which takes the count from 1 to 2.
    host.on_tray({TrayAction::Kind::Chosen, k_menu_update});
    EXPECT_EQ(f.notices().size(), 2u);

    // The repeat rule compares more than the version. This is still 0.7.0, but with a second note
    // it counts as a different release, is announced (2 to 3 notices) and replaces the known one.
    UpdateRelease renoted = release("0.7.0");
    renoted.notes.push_back("Fixes");
    host.on_timer(HostTimer::UpdateCheck);
    f.finish_check(host, renoted);
    EXPECT_EQ(f.notices().size(), 3u) << "a release that differs in its notes";
    EXPECT_EQ(host.updates().known_release, renoted);
    host.shut_down();
}

TEST(HostUpdates, AFailureWarnsOnlyTheUserWhoAskedAndKeepsTheKnownRelease) {
    UpdateHost f;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    f.finish_check(host, release("0.7.0"));
    // Drops the notice for 0.7.0, so that whatever is in the list below comes from the failures.
    f.notices().clear();

    const Error unreachable{
        ErrorKind::Install,
        "checking for updates failed: connecting to the server failed: the server could not be "
        "reached"};
    // The host puts the error kind in front of the text. The same full string is expected in the
    // log, in the stored failure and in the user's warning.
    const std::string full = "install failed: " + unreachable.text;
    host.on_timer(HostTimer::UpdateCheck);
    f.finish_check(host, std::unexpected(unreachable));
    EXPECT_TRUE(f.notices().empty());
    // The automatic check shows no notice, but its failure still reaches the log.
    EXPECT_EQ(f.log.back(), full);
    EXPECT_EQ(host.updates().last_result, LastUpdateCheck::Failed);
    EXPECT_EQ(host.updates().failure, full);
    EXPECT_EQ(host.updates().known_release, release("0.7.0"));

    // The action is sent by its id, without going through the menu, which offers the update item
    // instead while a release is known.
    host.on_tray({TrayAction::Kind::Chosen, k_menu_check_updates});
    f.finish_check(host, std::unexpected(unreachable));
    EXPECT_EQ(f.notices(),
              (std::vector<FakeNotice>{{NoticeStyle::Warning, "Could not check for updates", full}}));
    host.shut_down();
}

TEST(HostUpdates, NothingChecksWithTheSettingOffOrInASeparateCopy) {
    for (const bool separate_copy : {false, true}) {
        SCOPED_TRACE(separate_copy ? "separate copy" : "check_updates off");
        UpdateHost f;
        // Each pass has exactly one reason not to check. With separate_copy false the setting is
        // off; with separate_copy true the setting is on and only the separate copy holds the
        // check back.
        f.settings.check_updates = separate_copy;
        f.services.instance.separate_copy = separate_copy;
        Host host(f.settings, f.services, StartMode::Background);
        ASSERT_TRUE(host.start_up());
        EXPECT_FALSE(f.platform.timers.contains(HostTimer::UpdateCheck));
        EXPECT_FALSE(host.updates().check_running);
        host.shut_down();
        // Read after shut_down(), which waits for a running check, so the count can no longer
        // rise.
        EXPECT_EQ(f.fetch.calls(), 0);
    }

    // Turned on in settings.ini, the timer starts; turned off, it stops.
    UpdateHost f;
    f.settings.check_updates = false;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    Settings edited = f.settings;
    edited.check_updates = true;
    f.file_settings = edited;
    f.file_changed(host);
    EXPECT_TRUE(f.platform.timers.contains(HostTimer::UpdateCheck));
    // f.settings was never edited and still has the check off, so putting it back is the change
    // that stops the timer.
    f.file_settings = f.settings;
    f.file_changed(host);
    EXPECT_FALSE(f.platform.timers.contains(HostTimer::UpdateCheck));
    host.shut_down();
    // Turning the setting on starts the timer but no immediate check, so the fetch was not called
    // at all.
    EXPECT_EQ(f.fetch.calls(), 0);
}

TEST(HostUpdates, ShutDownWaitsForARunningCheckAndDropsItsResult) {
    UpdateHost f;
    Host host(f.settings, f.services, StartMode::Background);
    ASSERT_TRUE(host.start_up());
    // The answer has to come from another thread, because shut_down() blocks this one until the
    // check ends. The thread first waits until the fetch has been entered.
    std::thread site([&f] {
        while (f.fetch.calls() == 0) std::this_thread::sleep_for(1ms);
        // Gives the test's thread time to be inside shut_down() when the answer arrives.
        std::this_thread::sleep_for(50ms);
        f.fetch.answer(std::optional<UpdateRelease>{});
    });
    host.shut_down();
    site.join();
    EXPECT_FALSE(host.updates().check_running);
    // The check still posted its Work message. Handling it after the shut-down must change
    // nothing: the last result stays Never and no notice appears.
    ASSERT_TRUE(f.posts.take_work()) << "the check ended before the shut-down did";
    host.on_message(HostMessage::Work);
    EXPECT_EQ(host.updates().last_result, LastUpdateCheck::Never);
    EXPECT_TRUE(f.notices().empty());
}

}  // namespace
}  // namespace orlato
