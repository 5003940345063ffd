#include "platform/base/pending_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/known_folders.h"
#include "tests/platform/base/test_folders.h"
#include "tests/platform/ipc/forked_child.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Text(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Outputs, the runtime folder and the state folder of one test, apart from the user's.
class PendingFileTest : public ::testing::Test {
protected:
    std::string Output(const std::string& name) const { return outputs_.path() + "/" + name; }
    std::string NotesFolder() const { return state_.path() + "/Corvane/OrvikaPCTool/pending"; }

    ScratchFolder outputs_;
    ScratchFolder runtime_;
    ScratchFolder state_;
    ScopedEnvironment environment_{"XDG_RUNTIME_DIR", runtime_.path()};
    ScopedEnvironment state_environment_{"XDG_STATE_HOME", state_.path()};
};

// Until Commit the final name keeps what it held; the temporary file is hidden, carries this
// process's id and the output's extension, is noted in the state folder and has the umask's
// mode; Commit moves it over the final name and forgets the note.
TEST_F(PendingFileTest, CommitReplacesTheFinalNameInOneStep) {
    const std::string output = Output("movie.mp4");
    std::ofstream(output) << "earlier";
    const mode_t previous = umask(027);
    platform::PendingFile file(output);
    const bool created = file.Create();
    umask(previous);
    ASSERT_TRUE(created);

    const std::string name = fs::path(file.TempPath()).filename();
    EXPECT_EQ(name.rfind(".movie.mp4." + std::to_string(getpid()) + "-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 9), ".part.mp4") << name;
    struct stat info{};
    ASSERT_EQ(stat(file.TempPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    const std::vector<std::string> notes = Names(NotesFolder());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Text(NotesFolder() + "/" + notes[0]).substr(0, file.TempPath().size() + 1), file.TempPath() + "\n");

    std::ofstream(file.TempPath()) << "new";
    EXPECT_EQ(Text(output), "earlier");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Text(output), "new");
    EXPECT_EQ(Names(outputs_.path()), std::vector<std::string>{"movie.mp4"});
    EXPECT_TRUE(Names(NotesFolder()).empty());
    EXPECT_FALSE(file.Commit());  // nothing left to move
}

// A rewrite of a file that must still be there (a job's part file getting a box inserted) replaces
// it in one step while it is there, and never brings it back once its owner removed it (a run given
// up on): then nothing is under the name, and neither the rewrite nor its note is left.
TEST_F(PendingFileTest, ARewriteReplacesItsTargetOnlyWhileItIsThere) {
    for (const bool targetRemoved : {false, true}) {
        SCOPED_TRACE(targetRemoved ? "the target was removed" : "the target is there");
        const std::string part = Output(".movie.mp4.4242-1.part.mp4");
        std::ofstream(part) << "written";
        platform::PendingFile rewrite(part);
        ASSERT_TRUE(rewrite.Create());
        std::ofstream(rewrite.TempPath()) << "rewritten";
        if (targetRemoved) {
            ASSERT_EQ(::unlink(part.c_str()), 0);
        }

        errno = 0;
        const bool committed = rewrite.CommitOverExisting();
        EXPECT_EQ(committed, !targetRemoved);
        if (targetRemoved) {
            EXPECT_EQ(errno, ENOENT);
            EXPECT_TRUE(Names(outputs_.path()).empty());
        } else {
            EXPECT_EQ(Text(part), "rewritten");
            EXPECT_EQ(Names(outputs_.path()), std::vector<std::string>{".movie.mp4.4242-1.part.mp4"});
        }
        EXPECT_TRUE(rewrite.TempPath().empty());
        EXPECT_TRUE(Names(NotesFolder()).empty());
        fs::remove(part);
    }
}

// The temporary files on their way to a final name are found, whichever process writes them and
// also under a shortened name; temporary files of other names, other outputs' part files and
// look-alikes are not. With its temporary file removed, a writer's Commit fails and leaves the
// final name alone.
TEST_F(PendingFileTest, ATemporaryFileIsFoundByItsFinalName) {
    const std::string output = Output("movie.mp4");
    platform::PendingFile mine(output);
    ASSERT_TRUE(mine.Create());
    const std::string another = Output(".movie.mp4.4242-17.part.mp4");  // another process's
    for (const char* name : {".movie.mp4.4242-x.part.mp4", ".movie.mp4.part.mp4", ".film.mp4.4242-1.part.mp4",
                             "movie.mp4.4242-1.part.mp4", ".movie.mp4.4242-1.part.mov"})
        std::ofstream(Output(name)) << "not one";
    std::ofstream(another) << "part";
    fs::create_directory(Output(".movie.mp4.4242-18.part.mp4"));  // not a regular file
    std::vector<std::string> found = platform::PendingFilesFor(output);
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected{another, mine.TempPath()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    // A name too long for its temporary name to hold it whole.
    const std::string longOutput = Output(std::string(250, 'n') + ".mp4");
    platform::PendingFile shortened(longOutput);
    ASSERT_TRUE(shortened.Create());
    EXPECT_EQ(platform::PendingFilesFor(longOutput), std::vector<std::string>{shortened.TempPath()});

    ASSERT_EQ(::unlink(mine.TempPath().c_str()), 0);
    EXPECT_FALSE(mine.Commit());
    EXPECT_FALSE(fs::exists(output));
}

// Discard, the destructor and a failed Commit leave the final name as it was and no note.
TEST_F(PendingFileTest, FilesNotCommittedGoWithTheirNotes) {
    const std::string output = Output("clip.mp4");
    {
        platform::PendingFile discarded(output);
        ASSERT_TRUE(discarded.Create());
        discarded.Discard();
        EXPECT_TRUE(discarded.TempPath().empty());
        platform::PendingFile dropped(output);
        ASSERT_TRUE(dropped.Create());
        EXPECT_EQ(Names(NotesFolder()).size(), 1u);
    }
    EXPECT_TRUE(Names(outputs_.path()).empty());
    EXPECT_TRUE(Names(NotesFolder()).empty());

    // A final name that cannot be taken: a folder stands there.
    fs::create_directory(output);
    platform::PendingFile blocked(output);
    ASSERT_TRUE(blocked.Create());
    EXPECT_FALSE(blocked.Commit());
    EXPECT_EQ(Names(outputs_.path()), std::vector<std::string>{"clip.mp4"});
    EXPECT_TRUE(Names(NotesFolder()).empty());

    platform::PendingFile nowhere(Output("missing/clip.mp4"));
    EXPECT_FALSE(nowhere.Create());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(Names(NotesFolder()).empty());
}

// A process that dies with a file pending leaves it; the sweep removes it and its note, leaves a
// live process's pending file alone, and never removes a file that a note names without the dead
// process's mark.
TEST_F(PendingFileTest, SweepRemovesWhatDeadProcessesLeft) {
    const std::string output = Output("cut.mp4");
    ForkedChild child([&] {
        auto* file = new platform::PendingFile(output);  // never destroyed: the process "crashes"
        return file->Create() ? 0 : 1;
    });
    ASSERT_EQ(child.Join(), 0);
    ASSERT_EQ(Names(outputs_.path()).size(), 1u);
    const std::string dead = std::to_string(child.pid());

    platform::PendingFile live(Output("live.mp4"));
    ASSERT_TRUE(live.Create());
    // A forged note of the dead process naming a user's file.
    const std::string user_file = Output("holiday.mp4");
    std::ofstream(user_file) << "precious";
    std::ofstream(NotesFolder() + "/pending-" + dead + "-99") << user_file << "\n";

    EXPECT_EQ(platform::SweepPendingFilesOfDeadProcesses(), 1);
    const std::vector<std::string> left = Names(outputs_.path());
    EXPECT_EQ(left.size(), 2u);
    EXPECT_NE(std::find(left.begin(), left.end(), "holiday.mp4"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), fs::path(live.TempPath()).filename()), left.end());
    EXPECT_EQ(Names(NotesFolder()).size(), 1u);  // the live process's note
    EXPECT_EQ(platform::SweepPendingFilesOfDeadProcesses(), 0);
}

std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    return name;
}

// A power loss (or a log-out) empties the runtime folder; the notes are kept elsewhere, so the
// next start still removes what a job cut short left behind.
TEST_F(PendingFileTest, ANoteSurvivesTheRuntimeFolderBeingEmptied) {
    const std::string output = Output("long_export.mp4");
    ForkedChild job([&] {
        auto* file = new platform::PendingFile(output);  // the power goes: nothing is cleaned up
        return file->Create() ? 0 : 1;
    });
    ASSERT_EQ(job.Join(), 0);
    ASSERT_EQ(Names(outputs_.path()).size(), 1u);
    fs::remove_all(runtime_.path());  // the reboot
    fs::create_directory(runtime_.path());

    EXPECT_EQ(platform::SweepPendingFilesOfDeadProcesses(), 1);
    EXPECT_TRUE(Names(outputs_.path()).empty());
    EXPECT_TRUE(Names(NotesFolder()).empty());
}

// After a reboot a process id may belong to another process: a note of an earlier boot is swept
// all the same. A note written on another machine that shares this home folder is not judged here.
TEST_F(PendingFileTest, TheBootAndTheMachineOfANoteDecide) {
    platform::PendingFile own(Output("own.mp4"));
    ASSERT_TRUE(own.Create());  // makes the notes folder
    const std::string pid = std::to_string(getpid());  // a process that runs now
    struct Case {
        const char* what;
        std::string host;
        std::string boot;
        bool removed;
    };
    const Case cases[] = {
        {"an earlier boot of this machine", HostName(), "00000000-0000-0000-0000-000000000000", true},
        {"this boot", HostName(), Text("/proc/sys/kernel/random/boot_id").substr(0, 36), false},
        {"another machine", HostName() + "-elsewhere", "00000000-0000-0000-0000-000000000000", false},
    };
    int number = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = "." + pid + "-" + std::to_string(number) + ".part";
        const std::string temp = Output(".cut.mp4" + tag + ".mp4");
        std::ofstream(temp) << "partial";
        const std::string note = NotesFolder() + "/pending-" + pid + "-" + std::to_string(number++);
        std::ofstream(note) << temp << "\n" << c.host << "\n" << c.boot << "\n";
        EXPECT_EQ(platform::SweepPendingFilesOfDeadProcesses(), c.removed ? 1 : 0);
        EXPECT_EQ(fs::exists(temp), !c.removed);
        EXPECT_EQ(fs::exists(note), !c.removed);
    }
    EXPECT_TRUE(fs::exists(own.TempPath()));  // this process's own file stays
}

}  // namespace
