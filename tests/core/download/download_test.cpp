// The downloader over the scripted transport and real files: resuming from
// the ".part" file, the size and integrity checks with their texts, stopping,
// local copies, and that a broken download never touches an installed file.

#include "core/download/download.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/path_text.h"

#include "core/download/download_fixture.h"

namespace orlato {
namespace {

using testing_support::digest_of;
using testing_support::numbered_bytes;

// answer() cuts a whole file of this size into pieces of 300, 300, 300 and 100 bytes. The stop
// test relies on 600 being the end of a piece, so a new size has to be checked against it.
constexpr std::uint64_t k_size = 1000;
const std::string k_url = "https://models.example/ggml-test.bin";

class Download : public testing_support::DownloadFolder {
protected:
    // The default digest belongs to numbered_bytes(k_size), the body that the successful cases
    // serve. Pass another digest to make the integrity check fail while the size still fits.
    ModelFile file(std::string sha256 = digest_of(numbered_bytes(k_size))) const {
        return ModelFile{"ggml-test.bin", k_url, std::move(sha256), k_size};
    }
    // SetUp does not create the "models" folder, so a test that writes nothing there first also
    // needs the downloader to create it.
    std::filesystem::path destination() const { return root() / "models" / "ggml-test.bin"; }
    std::filesystem::path part() const { return part_path(destination()); }

    // Progress receives the bytes in place and returns whether to go on; the default goes on to
    // the end. Runs within one test share m_transport, so its recorded calls add up from run to
    // run.
    Status run(
        const ModelFile& wanted, DownloadProgress progress = [](std::uint64_t) { return true; }) {
        return download(m_transport, wanted, destination(), progress);
    }
};

TEST_F(Download, ResumesFromThePartFileOrStartsOverAsTheServerAnswers) {
    const std::string whole = numbered_bytes(k_size);
    struct Case {
        const char* what;
        std::string part;  // what lies in the .part file before
        FakeHttpOutcome answer;
        std::string range;  // the Range asked for
    };
    // With 400 bytes in place the request is "bytes=400-". A 206 then brings the other 600, while
    // a 200 brings all 1000 and the old 400 must be dropped, or the file would hold 1400. The 1005
    // byte part cannot be a beginning of the file, so no range goes out for it.
    const Case cases[] = {
        {"206 appends the rest", whole.substr(0, 400), answer(206, whole.substr(400)), "bytes=400-"},
        {"200 starts over", whole.substr(0, 400), answer(200, whole), "bytes=400-"},
        {"a .part larger than the file is ignored", numbered_bytes(k_size + 5, 9), answer(200, whole), ""},
        {"no .part asks for everything", "", answer(200, whole), ""},
    };
    for (const Case& c : cases) {
        // Clears the file the case before installed, which would otherwise satisfy the content
        // check. It also gives the last case its missing part file.
        std::filesystem::remove_all(root() / "models");
        if (!c.part.empty()) write(part(), c.part);
        // A fresh transport empties the list of calls, so calls()[0] below is this case's own
        // request.
        m_transport = FakeHttpTransport{};
        m_transport.script(c.answer);
        std::vector<std::uint64_t> reported;
        Status done = run(file(), [&reported](std::uint64_t in_place) {
            reported.push_back(in_place);
            return true;
        });
        ASSERT_TRUE(done) << c.what << ": " << done.error().text;
        // Asserted rather than expected, because the next lines index the first call.
        ASSERT_EQ(m_transport.calls().size(), 1u) << c.what;
        EXPECT_EQ(range_of(m_transport.calls()[0]), c.range) << c.what;
        EXPECT_EQ(m_transport.calls()[0].request.connect_timeout_ms, 15000u) << c.what;
        EXPECT_EQ(m_transport.calls()[0].request.answer_timeout_ms, 60000u) << c.what;
        EXPECT_EQ(read(destination()), whole) << c.what;
        EXPECT_FALSE(exists(part())) << c.what;
        ASSERT_FALSE(reported.empty()) << c.what;
        // Progress counts the bytes in the file, not those sent: the 206 case transfers 600 but
        // still has to end at 1000.
        EXPECT_EQ(reported.back(), k_size) << c.what;
    }
}

TEST_F(Download, FailuresGiveTheirTextsAndLeaveThePartFileAsTheyShould) {
    const std::string whole = numbered_bytes(k_size);
    // The answer delivers 300 bytes before the connection breaks, so with the 400 already there
    // the part file should end at 700.
    FakeHttpOutcome lost = answer(206, whole.substr(400, 300));
    lost.read_failure = HttpFailure{HttpStep::Receiving, HttpFailureKind::ConnectionLost};
    const std::string first = whole.substr(0, 400);
    // Ignored for being too large, so no Range goes out: a 206 then cannot
    // be the whole file.
    const std::string too_large = numbered_bytes(k_size + 1);
    struct Case {
        const char* what;
        ModelFile wanted;
        std::string part_before;
        FakeHttpOutcome answer;
        std::string text;
        std::optional<std::string> part_after;  // none: deleted
    };
    // Bytes that a later try can build on are kept, and 400 + 300 leaves 700 of 1000. A wrong
    // digest or too many bytes (400 + 605 = 1005) cannot be repaired by resuming, so there the
    // part file goes. An unusable status leaves it as it was.
    const Case cases[] = {
        {"more bytes than expected", file(), first, answer(206, whole.substr(400) + "extra"),
         "the download is larger than the 1000 bytes expected", std::nullopt},
        {"another digest", file(std::string(64, 'a')), first, answer(206, whole.substr(400)),
         "ggml-test.bin failed its integrity check and was deleted (expected SHA-256 " +
             std::string(64, 'a') + ", got " + digest_of(whole) + ")",
         std::nullopt},
        {"an early end", file(), first, answer(206, whole.substr(400, 300)),
         "the download ended early, at 700 of 1000 bytes; try again to continue it", whole.substr(0, 700)},
        {"a lost connection", file(), first, lost, "receiving the download failed: the connection was lost",
         whole.substr(0, 700)},
        {"a status that is no file", file(), first, answer(404, "not here"),
         "the download server answered HTTP 404 for " + k_url, first},
        {"206 without a range asked", file(), too_large, answer(206, whole),
         "the download server answered HTTP 206 for " + k_url, too_large},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(root() / "models");
        write(part(), c.part_before);
        // An older model lies at the destination in each case, so the last check can show that a
        // failed download did not replace or remove it.
        write(destination(), "the installed model");
        m_transport = FakeHttpTransport{};
        m_transport.script(c.answer);
        Status done = run(c.wanted);
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error().text, c.text) << c.what;
        if (c.part_after) {
            EXPECT_EQ(read(part()), *c.part_after) << c.what;
        } else {
            EXPECT_FALSE(exists(part())) << c.what;
        }
        EXPECT_EQ(read(destination()), "the installed model") << c.what;
    }
}

TEST_F(Download, ADigestInUpperCaseMatches) {
    const std::string whole = numbered_bytes(k_size);
    m_transport.script(answer(200, whole));
    // digest_of gives lower case hex, so this passes only when the comparison ignores the case of
    // the expected digest.
    Status done = run(file(ascii_upper(digest_of(whole))));
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(read(destination()), whole);
}

TEST_F(Download, AStopKeepsThePartFileAndTheNextCallResumesIt) {
    const std::string whole = numbered_bytes(k_size);
    m_transport.script(answer(200, whole));
    // The callback hears of a piece once it is in the file. At 300 it goes on, at 600 the test 600
    // < 600 is false and the download stops, which leaves exactly two pieces.
    Status stopped = run(file(), [](std::uint64_t in_place) { return in_place < 600; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text, "the download was stopped");
    EXPECT_FALSE(exists(destination()));
    const std::size_t kept = read(part()).size();
    EXPECT_EQ(kept, 600u);

    // The transport is not reset here, so the resumed request is the second call, calls()[1].
    m_transport.script(answer(206, whole.substr(kept)));
    Status resumed = run(file());
    ASSERT_TRUE(resumed) << resumed.error().text;
    EXPECT_EQ(range_of(m_transport.calls()[1]), "bytes=600-");
    EXPECT_EQ(read(destination()), whole);
}

// A stop after the last piece leaves a whole .part: the next call checks it
// instead of asking the server for a range after the end of the file.
TEST_F(Download, AWholePartFileIsCheckedWithoutAskingTheServer) {
    const std::string whole = numbered_bytes(k_size);
    // No answer is scripted: the part file already has all 1000 bytes, and the digest alone
    // decides.
    write(part(), whole);
    ASSERT_TRUE(run(file()));
    EXPECT_TRUE(m_transport.calls().empty());
    EXPECT_EQ(read(destination()), whole);

    // The same length but shifted by one byte, so the size check passes and the digest has to find
    // the damage.
    write(part(), numbered_bytes(k_size, 1));
    Status damaged = run(file());
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().text.starts_with("ggml-test.bin failed its integrity check and was deleted"));
    EXPECT_FALSE(exists(part()));
}

TEST_F(Download, LocalFilesAreCopiedWhenTheyAreAsAdded) {
    const std::string whole = numbered_bytes(k_size);
    const std::filesystem::path source = root() / "picked" / "my model.bin";
    write(source, whole);
    ModelFile wanted = file();
    // The path follows "file:" as plain UTF-8 text, with the space in the name left unescaped.
    wanted.url = "file:" + path_to_utf8(source);
    Status copied = run(wanted);
    ASSERT_TRUE(copied) << copied.error().text;
    EXPECT_EQ(read(destination()), whole);
    EXPECT_TRUE(m_transport.calls().empty());

    ModelFile resized = wanted;
    // One byte more than the source has. The size recorded when the file was added is compared
    // with the file on disk, and the text names the file without its folder.
    resized.bytes = k_size + 1;
    Status changed = run(resized);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().text,
              "my model.bin has changed since it was added; remove it and add it again");

    // The reason is the system's own ("No such file or directory", "The
    // system cannot find the file specified").
    const std::filesystem::path missing = root() / "picked" / "gone.bin";
    ModelFile gone = wanted;
    gone.url = "file:" + path_to_utf8(missing);
    Status unreadable = run(gone);
    ASSERT_FALSE(unreadable);
    const std::string prefix = path_to_utf8(missing) + " cannot be read: ";
    EXPECT_TRUE(unreadable.error().text.starts_with(prefix)) << unreadable.error().text;
    // The wording after the prefix differs between systems, so the test asks just that some reason
    // follows.
    EXPECT_GT(unreadable.error().text.size(), prefix.size());
    // Neither failed copy may disturb the file that the first run installed.
    EXPECT_EQ(read(destination()), whole);
}

// The file grows between the size check and the copy: what is copied no
// longer matches what was added.
TEST_F(Download, ALocalFileThatChangesWhileCopiedFails) {
    const std::filesystem::path source = root() / "picked" / "growing.bin";
    write(source, numbered_bytes(k_size));
    ModelFile wanted = file("");
    wanted.url = "file:" + path_to_utf8(source);
    bool grown = false;
    // Progress is called during the copy, after the size check has seen 1000 bytes, which makes it
    // the place to change the source. The flag limits this to one append, and the temporary stream
    // closes at the end of its statement, so the 4 bytes are on disk before the callback returns.
    Status done = run(wanted, [&](std::uint64_t) {
        if (!grown) {
            std::ofstream(source, std::ios::binary | std::ios::app) << "more";
            grown = true;
        }
        return true;
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "growing.bin changed while it was copied; try again");
    EXPECT_FALSE(exists(destination()));
}

}  // namespace
}  // namespace orlato
