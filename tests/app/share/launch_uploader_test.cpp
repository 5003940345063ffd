/*
 * Runs LaunchUploader against the real file system and checks what it leaves: the hand-off file in
 * the user's runtime folder, and a start request carrying that file's path and a token. The
 * fixture replaces the process start with a recorder, so a test launches a job and then compares
 * the recorded arguments with the file on disk. The first test also reads both back through the
 * uploader's own reader and command line parser, which ties the two programs to one format. The
 * last test installs hooks without a start function and runs a real shell script. Start hooks,
 * environment and stored settings outlive a single launch, so a test that changes them has to put
 * them back.
 */
#include "app/share/launch_uploader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/known_folders.h"
#include "tests/app/share/accounts_test_support.h"
#include "uploader/corv_yt_uploader.h"
#include "uploader/launch_token.h"
#include "uploader/uploader_command_line.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Captures the start instead of running a program.
struct StartRecorder {
    int calls = 0;
    std::string program;
    std::vector<std::string> arguments;
    bool result = true;

    // The hook keeps a pointer to this recorder, so the recorder must stay alive until other hooks
    // are installed. The folder ends in a slash because the program name is appended directly:
    // "/opt/orvika dir/" becomes "/opt/orvika dir/CorvYtUploader".
    void Install(const std::string& folder = "/opt/orvika dir/") {
        UploaderStartHooks_t hooks;
        hooks.folder = folder;
        hooks.start = [this](const std::string& p, const std::vector<std::string>& a) {
            ++calls;
            program = p;
            arguments = a;
            // Read at the time of the call, so a test can still change result after SetUp has
            // installed the hook.
            return result;
        };
        SetUploaderStartHooks(std::move(hooks));
    }
};

class LaunchUploaderTest : public ::testing::Test {
protected:
    // XDG_RUNTIME_DIR must be set when it is read here, because a std::string cannot be built from
    // a null pointer. Removing the hand-off file keeps a job left by an earlier test from passing
    // as this test's own; a file that is not there is no error.
    void SetUp() override {
        accounts_test::ResetAccounts();
        runtime_ = getenv("XDG_RUNTIME_DIR");
        std::filesystem::remove(CCorvYtUploader::HandoffPath());
        recorder_.Install();
    }
    // Puts back the runtime folder that a test may have redirected, and drops the hook that points
    // into recorder_ before that member is destroyed.
    void TearDown() override {
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        SetUploaderStartHooks({});
    }
    std::string runtime_;
    StartRecorder recorder_;
};

TEST_F(LaunchUploaderTest, WritesTheHandOffAndStartsTheUploaderWithPathAndToken) {
    // The first item holds text that could break the XML: an ampersand, angle brackets, a line
    // break and "]]>", which would end a CDATA section. The last number of an item selects its
    // permission: below, 1 reads back as "private" and 2 as "unlisted".
    const UploadItem_t items[] = {
        {"/media/my clips/a & b.mp4", "Title <1>", "line one\nline two ]]> end", 1},
        {"/media/b.mp4", std::nullopt, std::nullopt, 2},  // as the multi-file dialog hands them
        {"/media/c.mp4", "", "", 7},                       // an index outside 0-2: no PERMISSION
    };
    ASSERT_TRUE(LaunchUploader(items, 3, 1, 3, "Ann Ö"));
    ASSERT_EQ(recorder_.calls, 1);
    EXPECT_EQ(recorder_.program, "/opt/orvika dir/CorvYtUploader");
    const std::string handoff = CCorvYtUploader::HandoffPath();
    ASSERT_EQ(recorder_.arguments.size(), 2u);
    EXPECT_EQ(recorder_.arguments[0], handoff);
    // Computed afresh rather than taken from the recorder; the comparison works because the token
    // depends on nothing that changes between two calls.
    const std::optional<std::string> token = MakeLaunchToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(recorder_.arguments[1], *token);

    // The uploader reads back exactly what was handed over.
    std::vector<UploadEntry_t> entries;
    int32_t count = 0, index = 0;
    std::optional<std::string> name;
    ASSERT_TRUE(CCorvYtUploader::ReadXML(handoff, &entries, &count, &index, &name));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(name, "Ann Ö");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (UploadEntry_t{items[0].path, items[0].title, items[0].description, "private"}));
    // A missing title and an empty one must stay distinct across the file: this entry reads back
    // as nullopt, the next one as "".
    EXPECT_EQ(entries[1], (UploadEntry_t{items[1].path, std::nullopt, std::nullopt, "unlisted"}));
    EXPECT_EQ(entries[2], (UploadEntry_t{items[2].path, "", "", std::nullopt}));
    const std::string text = ReadText(handoff);
    // The search starts at the third path, since the two entries before it do have a PERMISSION
    // element.
    EXPECT_EQ(text.find("<PERMISSION>", text.find("/media/c.mp4")), std::string::npos);
    const size_t second = text.find("/media/b.mp4");
    // Cuts out the text from the second path to its closing FILE tag, so that the first item's
    // TITLE cannot match.
    EXPECT_EQ(text.substr(second, text.find("</FILE>", second) - second).find("TITLE"), std::string::npos);
    // Only the user can read it, it lies in the user's private folder, and no partial file is
    // left behind; nothing reaches the shared temporary folder.
    struct stat info {};
    ASSERT_EQ(stat(handoff.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(handoff, platform::RuntimeFolder() + "/corvytup.xml");
    // Counts by the start of the name, so a partial file with some suffix added would raise the
    // result above 1.
    auto count_in = [](const std::string& folder) {
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files += entry.path().filename().string().starts_with("corvytup");
        return files;
    };
    EXPECT_EQ(count_in(platform::RuntimeFolder()), 1);
    EXPECT_EQ(count_in(platform::TempFolder()), 0);

    // The uploader's own reading of the command line gives back both arguments.
    const std::optional<UploaderCommandLine> parsed =
        UploaderCommandLine::Parse(recorder_.arguments[0] + " " + recorder_.arguments[1]);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->handoffPath, handoff);
    EXPECT_EQ(parsed->token, *token);
}

TEST_F(LaunchUploaderTest, EmptyJobNoAccountAndAFailedStart) {
    recorder_.result = false;
    // A null item pointer goes with a count of 0. The false returned is the start hook's result,
    // and the file checked below is written even so.
    EXPECT_FALSE(LaunchUploader(nullptr, 0, 1, -1, ""));
    EXPECT_EQ(recorder_.calls, 1);  // started all the same
    const std::string text = ReadText(CCorvYtUploader::HandoffPath());
    EXPECT_NE(text.find("<TOKENINDEX>-1</TOKENINDEX>"), std::string::npos);
    EXPECT_NE(text.find("<FILENUM>0</FILENUM>"), std::string::npos);
    EXPECT_EQ(text.find("<FILE>"), std::string::npos);
}

TEST_F(LaunchUploaderTest, TheTokenIsTheSameOnEveryCallAndFollowsThePassPhrase) {
    const UploadItem_t item{"/media/a.mp4", std::nullopt, std::nullopt, 0};
    ASSERT_TRUE(LaunchUploader(&item, 1, 1, 0, "a"));
    // Copied, because the next launch overwrites the recorder's arguments.
    const std::string first = recorder_.arguments[1];
    ASSERT_TRUE(LaunchUploader(&item, 1, 1, 0, "a"));
    EXPECT_EQ(recorder_.arguments[1], first);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    platform::Profile profile;
    ASSERT_TRUE(profile.SetString(kUploaderSettingsKey, "LaunchKey", "AnotherPhrase123"));
    ASSERT_TRUE(LaunchUploader(&item, 1, 1, 0, "a"));
    EXPECT_NE(recorder_.arguments[1], first);
    // Without any pass phrase there is no token: the uploader then refuses the job.
    ASSERT_TRUE(profile.SetString(kUploaderSettingsKey, "LaunchKey", ""));
    ASSERT_TRUE(LaunchUploader(&item, 1, 1, 0, "a"));
    EXPECT_EQ(recorder_.arguments[1], "");
    // The setting is stored outside the fixture, so it is deleted here to keep later tests from
    // computing their token with it.
    profile.DeleteValue(kUploaderSettingsKey, "LaunchKey");
}

TEST_F(LaunchUploaderTest, AnUnwritableHandOffNeverPassesAnOlderJob) {
    const UploadItem_t item{"/media/a.mp4", std::nullopt, std::nullopt, 0};
    ASSERT_TRUE(LaunchUploader(&item, 1, 1, 0, "a"));
    ASSERT_FALSE(recorder_.arguments[0].empty());
    const std::string older = ReadText(recorder_.arguments[0]);

    // The disk refuses the next job half-way (a file size limit stands in for a full disk).
    const UploadItem_t big{"/media/b.mp4", std::string(4096, 't'), std::nullopt, 1};
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error that the launcher has to handle.
    const sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The 4096-character title alone exceeds these 1024 bytes. Only the soft limit is lowered, so
    // the saved value can be set again without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal are restored, because
    // both apply to the whole test process, including anything it writes itself.
    const bool started = LaunchUploader(&big, 1, 1, 0, "a");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_TRUE(started);
    EXPECT_EQ(recorder_.arguments[0], "");  // no job rather than the older one again
    EXPECT_FALSE(std::filesystem::exists(CCorvYtUploader::HandoffPath()));
    EXPECT_FALSE(older.empty());

    // No private folder (its base does not exist): no file can be written.
    setenv("XDG_RUNTIME_DIR", (runtime_ + "/missing").c_str(), 1);
    EXPECT_TRUE(LaunchUploader(&item, 1, 1, 0, "a"));
    EXPECT_EQ(recorder_.arguments[0], "");
    // The token is still passed when no file could be written: only the path argument becomes
    // empty.
    EXPECT_EQ(recorder_.arguments[1], *MakeLaunchToken());

    // A folder path that leaves no room for the file name.
    const std::string deep = runtime_ + "/" + std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(60, 'f');
    // Each part is shorter than the usual 255-byte limit for one name, so the folder can be
    // created; with their slashes the parts add 263 characters to runtime_.
    std::filesystem::create_directories(deep);
    setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    EXPECT_TRUE(LaunchUploader(&item, 1, 1, 0, "a"));
    EXPECT_EQ(recorder_.arguments[0], "");
    // The older job, the oversized one, the missing folder and the deep folder: each launch
    // reached the start hook.
    EXPECT_EQ(recorder_.calls, 4);
}

// A stand-in uploader in a folder with blanks: it waits for a gate, then writes its arguments.
TEST_F(LaunchUploaderTest, StartsTheProgramWithoutWaitingForIt) {
    const std::string folder = UploaderTestEnv::Root() + "/program folder/";
    std::filesystem::create_directories(folder);
    const std::string gate = UploaderTestEnv::Root() + "/gate";
    const std::string out = UploaderTestEnv::Root() + "/uploader_args.txt";
    std::filesystem::remove(gate);
    std::filesystem::remove(out);
    {
        // The inner block closes the script before it is started; Linux refuses to execute a file
        // that is still open for writing.
        std::ofstream script(folder + kUploaderProgramName);
        // The script writes to a ".part" file and renames it, so the loop below cannot see a
        // half-written result. Its first line is the argument count.
        script << "#!/bin/sh\n"
               << "while [ ! -e '" << gate << "' ]; do sleep 0.01; done\n"
               << "printf '%s\\n' \"$#\" \"$@\" > '" << out << ".part'\n"
               << "mv '" << out << ".part' '" << out << "'\n";
    }
    std::filesystem::permissions(folder + kUploaderProgramName, std::filesystem::perms::owner_all);
    // No start function is set, so the launch takes the real path and runs the script.
    UploaderStartHooks_t hooks;
    hooks.folder = folder;
    SetUploaderStartHooks(hooks);

    const UploadItem_t item{"/media/a.mp4", "t", "d", 0};
    ASSERT_TRUE(LaunchUploader(&item, 1, 1, 2, "Bo"));
    EXPECT_FALSE(std::filesystem::exists(out));  // returned while the uploader still waits
    std::ofstream(gate) << "go";
    // Bounds the wait, so a script that never ran fails the comparison below instead of hanging
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadText(out), "2\n" + CCorvYtUploader::HandoffPath() + "\n" + *MakeLaunchToken() + "\n");

    // A folder without the program: nothing starts.
    hooks.folder = UploaderTestEnv::Root() + "/no program/";
    SetUploaderStartHooks(hooks);
    EXPECT_FALSE(LaunchUploader(&item, 1, 1, 2, "Bo"));
}

}  // namespace
