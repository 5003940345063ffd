#include "platform/base/pending_commit_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/pending_file.h"
#include "tests/platform/base/test_folders.h"

namespace {

// Outputs and the state folder of one test, apart from the user's.
class PendingCommitWatchTest : public ::testing::Test {
protected:
    std::string Output(const std::string& name) const { return outputs_.path() + "/" + name; }

    ScratchFolder outputs_;
    ScratchFolder state_;
    ScopedEnvironment state_environment_{"XDG_STATE_HOME", state_.path()};
};

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A whole file committed by a PendingFile, as the engine writes its outputs.
bool CommitNew(const std::string& finalPath, const std::string& text) {
    platform::PendingFile file(finalPath);
    if (!file.Create()) return false;
    Write(file.TempPath(), text);
    return file.Commit();
}

// What another program does to a file: a sync client or an editor saving through a temporary
// file and a rename; the copy keeps the content and the time, only its identity changes.
void ReplaceWithIdenticalCopy(const std::string& path) {
    const std::string copy = path + ".sync-tmp";
    std::ifstream in(path, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
}

struct Case {
    const char* name;
    std::function<void(const std::string& output)> during;  // what happens while the run is watched
    bool committed;
};

// Only a rename of one of the output's temporary names onto it, standing at the time of the
// question, is a commit; nothing another program does to the earlier file, nor a commit that was
// taken back or came to another name, is.
TEST_F(PendingCommitWatchTest, OnlyTheOutputsOwnPartFileRenamedOntoItIsACommit) {
    const std::vector<Case> cases = {
        {"nothing happens", [](const std::string&) {}, false},
        {"a part file committed", [](const std::string& out) { ASSERT_TRUE(CommitNew(out, "new")); }, true},
        {"the earlier file touched",
         [](const std::string& out) { ASSERT_EQ(::utimensat(AT_FDCWD, out.c_str(), nullptr, 0), 0); }, false},
        {"the earlier file's identity changed, its content and time kept", &ReplaceWithIdenticalCopy, false},
        {"the earlier file rewritten in place", [](const std::string& out) { Write(out, "edited"); }, false},
        {"a part file made and discarded",
         [](const std::string& out) {
             platform::PendingFile file(out);
             ASSERT_TRUE(file.Create());
             file.Discard();
         },
         false},
        {"the part file removed before the commit",
         [](const std::string& out) {
             platform::PendingFile file(out);
             ASSERT_TRUE(file.Create());
             ASSERT_EQ(::unlink(file.TempPath().c_str()), 0);
             ASSERT_FALSE(file.Commit());
         },
         false},
        {"a part file rewritten whole, then committed",
         [](const std::string& out) {
             platform::PendingFile file(out);
             ASSERT_TRUE(file.Create());
             Write(file.TempPath(), "first");
             platform::PendingFile rewrite(file.TempPath());
             ASSERT_TRUE(rewrite.Create());
             Write(rewrite.TempPath(), "first with a box");
             ASSERT_TRUE(rewrite.CommitOverExisting());
             ASSERT_TRUE(file.Commit());
         },
         true},
        {"committed, then replaced by another program",
         [](const std::string& out) {
             ASSERT_TRUE(CommitNew(out, "new"));
             ReplaceWithIdenticalCopy(out);
         },
         false},
        {"committed, then removed", [](const std::string& out) {
             ASSERT_TRUE(CommitNew(out, "new"));
             ASSERT_EQ(::unlink(out.c_str()), 0);
         },
         false},
        {"committed, then renamed away",
         [](const std::string& out) {
             ASSERT_TRUE(CommitNew(out, "new"));
             ASSERT_EQ(std::rename(out.c_str(), (out + ".moved").c_str()), 0);
         },
         false},
        {"committed, removed and made anew by another program",
         [](const std::string& out) {
             ASSERT_TRUE(CommitNew(out, "new"));
             ASSERT_EQ(::unlink(out.c_str()), 0);
             Write(out, "someone else's");
         },
         false},
        {"another output of the folder committed",
         [](const std::string& out) { ASSERT_TRUE(CommitNew(out + ".other.mp4", "new")); }, false},
        {"a file of another name renamed onto the output",
         [](const std::string& out) {
             Write(out + ".download", "downloaded");
             ASSERT_EQ(std::rename((out + ".download").c_str(), out.c_str()), 0);
         },
         false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = Output("movie" + std::to_string(round++) + ".mp4");
        Write(output, "earlier");
        platform::PendingCommitWatch watch;
        ASSERT_TRUE(watch.Start(output));
        c.during(output);
        EXPECT_EQ(watch.Committed(), c.committed);
        // The answer stands when asked again, and after the watch ended.
        EXPECT_EQ(watch.Committed(), c.committed);
        watch.Stop();
        EXPECT_EQ(watch.Committed(), c.committed);
    }
}

// A commit before the watch began is not this watch's, nor is one to a path given without a
// folder that cannot be watched.
TEST_F(PendingCommitWatchTest, WhatTheWatchDidNotSeeIsNoCommit) {
    const std::string output = Output("before.mp4");
    ASSERT_TRUE(CommitNew(output, "an earlier run's"));
    platform::PendingCommitWatch watch;
    ASSERT_TRUE(watch.Start(output));
    EXPECT_FALSE(watch.Committed());

    const std::string missing = Output("no-such-folder/out.mp4");
    platform::PendingCommitWatch unwatched;
    EXPECT_FALSE(unwatched.Start(missing));
    EXPECT_FALSE(unwatched.Watching());
    EXPECT_FALSE(unwatched.Committed());
}

// Asked in steps, the watch follows the name: a commit, then its removal, then a new commit.
TEST_F(PendingCommitWatchTest, TheAnswerFollowsTheNameBetweenQuestions) {
    const std::string output = Output("steps.mp4");
    platform::PendingCommitWatch watch;
    ASSERT_TRUE(watch.Start(output));
    EXPECT_FALSE(watch.Committed());
    ASSERT_TRUE(CommitNew(output, "one"));
    EXPECT_TRUE(watch.Committed());
    ASSERT_EQ(::unlink(output.c_str()), 0);
    EXPECT_FALSE(watch.Committed());
    ASSERT_TRUE(CommitNew(output, "two"));
    EXPECT_TRUE(watch.Committed());
}

// When the kernel's record overflows, what happened to the name cannot be told: no commit, for
// good, even one that came before.
TEST_F(PendingCommitWatchTest, ALostRecordIsNoCommit) {
    const std::string output = Output("busy.mp4");
    platform::PendingCommitWatch watch;
    ASSERT_TRUE(watch.Start(output));
    ASSERT_TRUE(CommitNew(output, "new"));

    int maxQueued = 16384;
    if (std::FILE* limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%d", &maxQueued) != 1) maxQueued = 16384;
        std::fclose(limit);
    }
    // Each rename queues two events.
    const std::string a = Output("a"), b = Output("b");
    Write(a, "x");
    for (int i = 0; i <= maxQueued / 2 + 1; ++i) ASSERT_EQ(std::rename(i % 2 ? b.c_str() : a.c_str(), i % 2 ? a.c_str() : b.c_str()), 0);
    EXPECT_FALSE(watch.Committed());
    ASSERT_TRUE(CommitNew(output, "again"));
    EXPECT_FALSE(watch.Committed());
}

// The folder given up (moved or removed) ends the record.
TEST_F(PendingCommitWatchTest, AFolderThatWentEndsTheRecord) {
    const std::string folder = Output("sub");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string output = folder + "/out.mp4";
    platform::PendingCommitWatch watch;
    ASSERT_TRUE(watch.Start(output));
    ASSERT_TRUE(CommitNew(output, "new"));
    EXPECT_TRUE(watch.Committed());
    ASSERT_EQ(std::rename(folder.c_str(), Output("sub2").c_str()), 0);
    EXPECT_FALSE(watch.Committed());
}

}  // namespace
