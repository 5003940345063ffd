// The wave output plays its blocks in order through the chosen sink, hands each back once, keeps
// them while paused and hands every one back on a reset.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/wave_out.h"
#include "platform/audio/wave_sink.h"

namespace {

using platform::WaveBlock;
using platform::WaveFormat;
using platform::WaveOut;

// Two channels of 16 bits make a 4-byte frame, so a second is 48000 * 4 = 192000 bytes and the
// 96000-byte blocks below last half a second each.
constexpr WaveFormat kStereo16{2, 48000, 16};
constexpr auto kTimeout = std::chrono::seconds(20);

// Blocks handed back, in order.
class Returned {
public:
    // The list keeps only the pointers, in the order of the calls. The context is a plain pointer
    // too, so each test declares its Returned before the output, which is then destroyed first.
    static void OnDone(WaveBlock* block, void* context) {
        auto* self = static_cast<Returned*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->blocks_.push_back(block);
        self->changed_.notify_all();
    }
    // Returns as soon as `count` blocks are back, or false after kTimeout. More than `count` also
    // passes, so a block returned twice shows only when the whole list is compared.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kTimeout, [&] { return blocks_.size() >= count; });
    }
    std::vector<WaveBlock*> Blocks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WaveBlock*> blocks_;
};

// A sink that keeps what it was given and plays only while the test lets it.
struct GatedSink : platform::WaveSink {
    // Held jointly by the test and the sink: the output owns the sink, while the test still has to
    // work the gate and read the results. The mutex guards every field.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        std::vector<uint8_t> played;
        int discards = 0;
    };
    explicit GatedSink(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}
    bool Play(const uint8_t* data, size_t size) override {
        std::unique_lock<std::mutex> lock(shared->mutex);
        // The wait gives up the mutex while the gate is shut, which lets another thread take it to
        // set `open`.
        shared->changed.wait(lock, [&] { return shared->open; });
        shared->played.insert(shared->played.end(), data, data + size);
        shared->changed.notify_all();
        return true;
    }
    void Discard() override {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Only counts the call; `played` is kept, so bytes that reached the sink before a reset
        // would still be seen.
        ++shared->discards;
    }
    const char* Name() const override { return "gated"; }
    std::shared_ptr<Shared> shared;
};

std::vector<uint8_t> Ramp(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // The sum wraps at 256: Ramp(4, 90) gives 90, 97, 104, 111. Different seeds make swapped or
    // repeated blocks visible in the joined bytes.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

std::string TempPath(const std::string& name) {
    // The process id keeps test processes running at the same time off each other's files.
    return (std::filesystem::temp_directory_path() / ("wave_out_" + std::to_string(getpid()) + "_" + name)).string();
}

class WaveOutTest : public ::testing::Test {
protected:
    // The factory and the choice are set outside any one output and would carry over into the next
    // test. TearDown also runs after a failed ASSERT.
    void TearDown() override {
        platform::SetWaveSinkFactoryForTesting({});
        platform::SetWaveSinkChoice("");
    }
};

TEST_F(WaveOutTest, TheFileSinkReceivesTheBlocksInOrderAndEachComesBackOnce) {
    const std::string path = TempPath("order.pcm");
    platform::SetWaveSinkChoice("file:" + path);
    Returned returned;
    auto out = WaveOut::Open(kStereo16, &Returned::OnDone, &returned);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->SinkName(), "file");

    // Blocks of uneven sizes, larger and smaller than the device's pieces.
    const std::vector<uint8_t> a = Ramp(96000, 1), b = Ramp(4, 90), c = Ramp(10000, 33);
    WaveBlock blocks[3] = {{a.data(), 96000, 1}, {b.data(), 4, 2}, {c.data(), 10000, 3}};
    for (WaveBlock& block : blocks) ASSERT_TRUE(out->Write(&block));
    ASSERT_TRUE(returned.WaitFor(3));
    // The output goes before the checks, so the file is read once its writer is gone.
    out.reset();

    EXPECT_EQ(returned.Blocks(), (std::vector<WaveBlock*>{&blocks[0], &blocks[1], &blocks[2]}));
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> expected(a);
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(written, expected);
    std::filesystem::remove(path);
}

TEST_F(WaveOutTest, APausedOutputKeepsItsBlocksAndResetHandsEveryOneBack) {
    auto shared = std::make_shared<GatedSink::Shared>();
    platform::SetWaveSinkFactoryForTesting([shared](const WaveFormat&) { return std::make_unique<GatedSink>(shared); });
    Returned returned;
    auto out = WaveOut::Open(kStereo16, &Returned::OnDone, &returned);
    ASSERT_NE(out, nullptr);

    // Pausing comes before the first Write; otherwise a block could start playing before the pause
    // took hold.
    ASSERT_TRUE(out->Pause());
    EXPECT_TRUE(out->IsPaused());
    const std::vector<uint8_t> bytes = Ramp(192000, 5);
    WaveBlock first{bytes.data(), 96000, 1}, second{bytes.data() + 96000, 96000, 2};
    out->Write(&first);
    out->Write(&second);
    // Nothing signals that a block was not played, so the test gives the output time to do it
    // wrongly. A slow machine can hide a fault here but cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        // The lock must end with this scope: Reset leads to Discard, which takes the same mutex,
        // and holding it here would block both.
        std::lock_guard<std::mutex> lock(shared->mutex);
        EXPECT_TRUE(shared->played.empty()) << "a paused output plays nothing";
    }
    EXPECT_TRUE(returned.Blocks().empty());

    out->Reset();
    // Both came back before Reset returned, in order, and the sink dropped what it held.
    EXPECT_EQ(returned.Blocks(), (std::vector<WaveBlock*>{&first, &second}));
    EXPECT_EQ(shared->discards, 1);
    EXPECT_TRUE(out->IsPaused()) << "a reset keeps the paused state";

    // After Restart a new block plays and comes back.
    ASSERT_TRUE(out->Restart());
    WaveBlock third{bytes.data(), 400, 3};
    out->Write(&third);
    // The count includes the two blocks that the reset handed back.
    ASSERT_TRUE(returned.WaitFor(3));
    EXPECT_EQ(returned.Blocks().back(), &third);
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Equality with the first 400 bytes alone also shows that nothing of the two reset blocks
    // reached the sink. The lock is declared after `out`, so it is released before the output is
    // destroyed.
    EXPECT_EQ(shared->played, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 400));
}

TEST_F(WaveOutTest, ResetWhileTheSinkIsPlayingWaitsForThePieceAndReturnsTheBlockOnce) {
    auto shared = std::make_shared<GatedSink::Shared>();
    // Shut before the output exists, so the first Play is sure to block.
    shared->open = false;
    platform::SetWaveSinkFactoryForTesting([shared](const WaveFormat&) { return std::make_unique<GatedSink>(shared); });
    Returned returned;
    auto out = WaveOut::Open(kStereo16, &Returned::OnDone, &returned);
    ASSERT_NE(out, nullptr);
    const std::vector<uint8_t> bytes = Ramp(96000, 9);
    WaveBlock block{bytes.data(), 96000, 1};
    out->Write(&block);
    // Reset occupies this thread, so another one has to open the gate. The delay makes it likely
    // that Reset is already waiting by then. No ASSERT may stand between here and the join, as
    // leaving with the thread unjoined would terminate the program.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->open = true;
        shared->changed.notify_all();
    });
    out->Reset();
    opener.join();
    ASSERT_TRUE(returned.WaitFor(1));
    out.reset();
    EXPECT_EQ(returned.Blocks(), std::vector<WaveBlock*>{&block});
}

TEST_F(WaveOutTest, SinkChoice) {
    Returned returned;
    // The null sink always opens; a bad format or a file that cannot be made opens nothing.
    platform::SetWaveSinkChoice("null");
    auto out = WaveOut::Open(kStereo16, &Returned::OnDone, &returned);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->SinkName(), "null");
    out.reset();

    struct Case { WaveFormat format; const char* choice; };
    // The first four cases each spoil one field of the format and use the null sink, so the
    // refusal can come only from the format. The last has a good format and a path that cannot be
    // created.
    for (const Case& c : {Case{{0, 48000, 16}, "null"}, Case{{2, 0, 16}, "null"}, Case{{2, 48000, 0}, "null"},
                          Case{{2, 48000, 12}, "null"}, Case{kStereo16, "file:/nonexistent-dir/x.pcm"}}) {
        SCOPED_TRACE(c.choice);
        platform::SetWaveSinkChoice(c.choice);
        EXPECT_EQ(WaveOut::Open(c.format, &Returned::OnDone, &returned), nullptr);
    }
    platform::SetWaveSinkChoice("null");
    // Format and sink are both good here, which leaves the null callback as the reason for the
    // refusal.
    EXPECT_EQ(WaveOut::Open(kStereo16, nullptr, nullptr), nullptr);

    // "auto" takes a sound server when one answers, else the null sink: it always opens.
    platform::SetWaveSinkChoice("auto");
    out = WaveOut::Open(kStereo16, &Returned::OnDone, &returned);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(std::string(out->SinkName()) == "pulse" || std::string(out->SinkName()) == "null") << out->SinkName();
    out.reset();

    // The environment chooses when no explicit choice is set.
    platform::SetWaveSinkChoice("");
    const std::string path = TempPath("env.pcm");
    setenv("ORVIKA_AUDIO_SINK", ("file:" + path).c_str(), 1);
    out = WaveOut::Open(kStereo16, &Returned::OnDone, &returned);
    // Removed before the ASSERT, which could leave the test early and let the variable reach later
    // ones.
    unsetenv("ORVIKA_AUDIO_SINK");
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->SinkName(), "file");
    out.reset();
    std::filesystem::remove(path);
}

TEST_F(WaveOutTest, TheNullSinkTakesAsLongAsTheSoundLasts) {
    platform::SetWaveSinkChoice("null");
    Returned returned;
    // One channel of 16 bits at 8000 Hz is 16000 bytes a second, so 3200 bytes last 3200 / 16000 =
    // 0.2 s.
    auto out = WaveOut::Open(WaveFormat{1, 8000, 16}, &Returned::OnDone, &returned);
    ASSERT_NE(out, nullptr);
    // 0.2 s of sound; only the lower bound is checked, a loaded machine may take longer.
    std::vector<uint8_t> bytes(3200);
    WaveBlock block{bytes.data(), 3200, 0};
    // Taken before Write, so no playing time is missed. The 150 ms bound below leaves 50 ms of
    // slack under the nominal 200.
    const auto start = std::chrono::steady_clock::now();
    out->Write(&block);
    ASSERT_TRUE(returned.WaitFor(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

}  // namespace
