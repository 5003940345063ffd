#pragma once
// Test media for the decoder tests: clips made with the ffmpeg command-line tool from its lavfi
// sources, cached in the build folder, and reference frames and sound decoded by the same tool.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_media {

inline std::string Dir() {
    static const std::string dir = [] {
        std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/test_media/engine";
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// Standard output of a shell command (binary-safe).
inline std::vector<uint8_t> RunBytes(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
    pclose(pipe);
    return out;
}

inline std::string Run(const std::string& command) {
    const std::vector<uint8_t> bytes = RunBytes(command);
    return std::string(bytes.begin(), bytes.end());
}

// A clip made once by `ffmpeg <args> <file>` (written under a temporary name, then renamed, so
// test processes running side by side never see half a file).
inline std::string Clip(const std::string& name, const std::string& args) {
    const std::string path = Dir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string extension = std::filesystem::path(name).extension().string();
    const std::string temporary = Dir() + "/tmp" + std::to_string(getpid()) + "_" + name;
    const std::string command =
        "ffmpeg -nostdin -v error -y " + args + " -f " +
        (extension == ".mp4" ? std::string("mp4") : extension == ".mkv" ? std::string("matroska")
         : extension == ".avi" ? std::string("avi") : extension == ".ts" ? std::string("mpegts")
         : extension == ".nut" ? std::string("nut") : std::string("mp4")) +
        " '" + temporary + "'";
    if (std::system(command.c_str()) != 0) return path;  // the open will fail and say so
    std::filesystem::rename(temporary, path);
    return path;
}

// MP4 clips made by one run of the ffmpeg tool, which costs far less than a run per clip: `inputs`
// are the run's input arguments, each output a file name and its own arguments (maps, codecs). Only
// clips not made before are made, each under a temporary name and renamed as Clip does. Returns
// the clips' paths in the order given.
inline std::vector<std::string> ClipsOfOneRun(const std::string& inputs,
                                              const std::vector<std::pair<std::string, std::string>>& outputs) {
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, std::string>> missing;  // temporary name, final name
    std::string command = "ffmpeg -nostdin -v error -y " + inputs;
    for (const auto& [name, args] : outputs) {
        paths.push_back(Dir() + "/" + name);
        if (std::filesystem::exists(paths.back())) continue;
        missing.emplace_back(Dir() + "/tmp" + std::to_string(getpid()) + "_" + name, paths.back());
        command += " " + args + " -f mp4 '" + missing.back().first + "'";
    }
    if (missing.empty() || std::system(command.c_str()) != 0) return paths;  // the opens will fail and say so
    for (const auto& [temporary, path] : missing) std::filesystem::rename(temporary, path);
    return paths;
}

constexpr const char* kVideo = "-f lavfi -i testsrc2=s=160x120:r=25";

// 101 frames at 25 fps with a 48 kHz stereo tone; H.264 with B-frames and a key frame every 10.
inline std::string H264Stereo() {
    return Clip("h264_stereo.mp4", std::string(kVideo) + ":d=4.04 -f lavfi -i sine=f=440:r=48000:d=4.04 "
                "-c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2");
}
inline std::string H264Silent() {
    return Clip("h264_silent.mp4", std::string(kVideo) + ":d=2 -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p");
}
// MPEG-4 Part 2 with mono 44.1 kHz sound.
inline std::string Mpeg4Mono() {
    return Clip("mpeg4_mono.mp4", std::string(kVideo) + ":d=2 -f lavfi -i sine=r=44100:d=2 -c:v mpeg4 -g 12 "
                "-c:a aac -ac 1");
}
// The same in AVI, whose sound time base (256/11025) is not the sample rate.
inline std::string Mpeg4MonoAvi() {
    return Clip("mpeg4_mono.avi", std::string(kVideo) + ":d=2 -f lavfi -i sine=r=44100:d=2 -c:v mpeg4 -g 12 "
                "-c:a aac -ac 1");
}
inline std::string Mpeg4Silent() {
    return Clip("mpeg4_silent.mp4", std::string(kVideo) + ":d=2 -c:v mpeg4 -g 12");
}
inline std::string H264Full422() {
    return Clip("h264_full422.mp4", std::string(kVideo) + ":d=1 -c:v libx264 -g 10 -pix_fmt yuvj422p");
}
// Matroska gives no frame count and no stream duration; it also carries a subtitle track.
inline std::string H264Subtitled() {
    const std::string srt = Dir() + "/subtitle.srt";
    if (!std::filesystem::exists(srt)) std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,500\nhello\n\n";
    return Clip("h264_subtitled.mkv", std::string(kVideo) + ":d=2 -i '" + srt +
                "' -map 0:v -map 1:s -c:v libx264 -g 10 -bf 0 -c:s srt");
}
// Transport stream: starts at 1.4 s and has no frame count.
inline std::string H264Transport() {
    return Clip("h264_transport.ts", std::string(kVideo) + ":d=2 -c:v libx264 -g 10 -bf 0");
}
// An MP4 whose first stamp is 3 s.
inline std::string H264LateStart() {
    return Clip("h264_late_start.mp4", std::string(kVideo) + ":d=2 -c:v libx264 -g 10 -bf 2 -output_ts_offset 3");
}

// Tight planes (no padding) of frame n of a file, converted by the ffmpeg tool to `pix_fmt`.
inline std::vector<uint8_t> ReferenceFrame(const std::string& path, int64_t n, const std::string& pix_fmt) {
    return RunBytes("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -vf 'select=eq(n\\," + std::to_string(n) +
                    ")' -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt " + pix_fmt + " -");
}

// All frames of a file as tight planes, in display order.
inline std::vector<uint8_t> ReferenceFrames(const std::string& path, const std::string& pix_fmt) {
    return RunBytes("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt " +
                    pix_fmt + " -");
}

// The file's first sound stream as interleaved signed 16-bit samples.
inline std::vector<int16_t> ReferenceSound(const std::string& path) {
    const std::vector<uint8_t> bytes =
        RunBytes("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -f s16le -acodec pcm_s16le -");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// "key=value" lines of ffprobe for the first video stream (frames counted by decoding).
inline std::map<std::string, std::string> ProbeVideo(const std::string& path) {
    const std::string text = Run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                 "stream=width,height,r_frame_rate,avg_frame_rate,nb_read_frames,duration_ts,nb_frames,"
                                 "start_pts "
                                 "-of default=nw=1 '" + path + "'");
    std::map<std::string, std::string> facts;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) facts[line.substr(0, equals)] = line.substr(equals + 1);
        begin = end + 1;
    }
    return facts;
}

// 101 frames at 25 fps with a 48 kHz stereo tone and a mov_text subtitle track; H.264 without
// B-frames.
inline std::string H264StereoSubtitled() {
    const std::string srt = Dir() + "/subtitle_mp4.srt";
    if (!std::filesystem::exists(srt)) std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:02,000\nhello\n\n";
    return Clip("h264_stereo_subtitled.mp4", std::string(kVideo) + ":d=4.04 -f lavfi -i sine=f=440:r=48000:d=4.04 -i '" +
                srt + "' -map 0:v -map 1:a -map 2:s -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p -c:a aac -ac 2 "
                "-c:s mov_text");
}

// A still picture: one frame of `source` (a lavfi source with its size) written as a JPEG.
inline std::string StillJpeg(const std::string& name, const std::string& source) {
    const std::string path = Dir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string temporary = Dir() + "/tmp" + std::to_string(getpid()) + "_" + name;
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i " + source +
                                " -frames:v 1 -pix_fmt yuvj420p -f image2 -c:v mjpeg '" + temporary + "'";
    if (std::system(command.c_str()) != 0) return path;
    std::filesystem::rename(temporary, path);
    return path;
}

}  // namespace test_media

// Clips of the job tests (trim, join, video from pictures).
namespace test_media {

// As H264Stereo, with a shot date in its movie header.
inline std::string H264StereoDated() {
    return Clip("h264_stereo_dated.mp4", std::string(kVideo) + ":d=4.04 -f lavfi -i sine=f=440:r=48000:d=4.04 "
                "-c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2 -metadata creation_time=2021-05-06T07:08:09Z");
}
// H264Stereo with its index first, cut at 60 % of its bytes, as a copy or download that stopped:
// the index promises pictures and sound the file no longer holds, and one packet is cut in two.
inline std::string H264StereoCutShort() {
    const std::string path = Dir() + "/h264_stereo_cut_short.mp4";
    if (std::filesystem::exists(path)) return path;
    const std::string whole =
        Clip("h264_stereo_index_first.mp4", "-i '" + H264Stereo() + "' -c copy -movflags +faststart");
    const std::string temporary = Dir() + "/tmp" + std::to_string(getpid()) + "_h264_stereo_cut_short.mp4";
    std::filesystem::copy_file(whole, temporary, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(temporary, std::filesystem::file_size(whole) * 6 / 10);
    std::filesystem::rename(temporary, path);
    return path;
}
// Two seconds of silent pictures at 25 frames per second, a key frame every 10, for joining with
// H264StampsJumpingBy.
inline std::string H264SilentForFragments() {
    return Clip("h264_silent_for_fragments.mp4", std::string(kVideo) + ":d=2 -c:v libx264 -g 10 -bf 0 "
                "-pix_fmt yuv420p -threads 1");
}
// H264SilentForFragments stored in fragments (one per key frame), whose fragments from the second
// on are moved `stamp` ticks later, as a damaged or crafted file may have it: each fragment's start
// (the 64-bit base decoding time of its "tfdt" box) is rewritten.
inline std::string H264StampsJumpingBy(int64_t stamp) {
    const std::string path = Dir() + "/h264_stamps_jumping_by_" + std::to_string(stamp) + ".mp4";
    if (std::filesystem::exists(path)) return path;
    const std::string fragmented = Clip("h264_silent_fragmented.mp4", "-i '" + H264SilentForFragments() +
                                        "' -c copy -movflags frag_keyframe+empty_moov");
    std::ifstream in(fragmented, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto be32 = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        return value;
    };
    // Boxes in [begin, end): fragments ("moof") hold track fragments ("traf") holding "tfdt".
    int fragments = 0;
    const auto walk = [&](auto&& self, size_t begin, size_t end) -> void {
        for (size_t at = begin; at + 8 <= end;) {
            const size_t size = be32(at);
            if (size < 8 || at + size > end) return;
            const std::string type = bytes.substr(at + 4, 4);
            if (type == "moof" && ++fragments > 1) self(self, at + 8, at + size);
            if (type == "traf") self(self, at + 8, at + size);
            if (type == "tfdt" && size >= 20 && bytes[at + 8] == 1) {
                uint64_t start = 0;
                for (size_t i = 0; i < 8; ++i) start = start << 8 | static_cast<uint8_t>(bytes[at + 12 + i]);
                start += static_cast<uint64_t>(stamp);
                for (size_t i = 0; i < 8; ++i) bytes[at + 12 + i] = static_cast<char>(start >> (56 - 8 * i));
            }
            at += size;
        }
    };
    walk(walk, 0, bytes.size());
    const std::string temporary = Dir() + "/tmp" + std::to_string(getpid()) + "_stamps.mp4";
    std::ofstream(temporary, std::ios::binary) << bytes;
    std::filesystem::rename(temporary, path);
    return path;
}
// Two seconds of the same kind as H264Stereo (another tone), for joining.
inline std::string H264StereoShort() {
    return Clip("h264_stereo_short.mp4", std::string(kVideo) + ":d=2 -f lavfi -i sine=f=880:r=48000:d=2 "
                "-c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2");
}
// As H264StereoShort at 30 frames per second.
inline std::string H264Stereo30() {
    return Clip("h264_stereo_30.mp4", "-f lavfi -i testsrc2=s=160x120:r=30:d=2 -f lavfi -i sine=f=880:r=48000:d=2 "
                "-c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2");
}
// Sound first, then the picture, a second sound track and a subtitle track.
inline std::string H264SoundFirstExtraTracks() {
    const std::string srt = Dir() + "/subtitle.srt";
    if (!std::filesystem::exists(srt)) std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,500\nhello\n\n";
    return Clip("h264_sound_first.mp4", "-f lavfi -i sine=f=440:r=48000:d=2 " + std::string(kVideo) +
                ":d=2 -f lavfi -i sine=f=220:r=22050:d=2 -i '" + srt + "' -map 0:a -map 1:v -map 2:a -map 3:s "
                "-c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2 -c:s mov_text");
}
// A still picture of the given size made by the ffmpeg tool (".jpg" or ".png" by the name).
inline std::string Picture(const std::string& name, int width, int height) {
    const std::string path = Dir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::string temporary = Dir() + "/tmp" + std::to_string(getpid()) + "_" + name;
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + std::to_string(width) + "x" +
                                std::to_string(height) + " -frames:v 1 -update 1 '" + temporary + "'";
    if (std::system(command.c_str()) != 0) return path;
    std::filesystem::rename(temporary, path);
    return path;
}

// A copy at `path` of the JPEG `jpeg` that ends right after its header (its last segment, the
// start of the scan, included): a picture whose data never came, as a copy that stopped early
// leaves it. Made once; written under a temporary name, then renamed.
inline std::string JpegCutAfterHeader(const std::string& jpeg, const std::string& path) {
    if (std::filesystem::exists(path)) return path;
    std::ifstream in(jpeg, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 2; at + 4 <= bytes.size(); ++at) {
        if (static_cast<uint8_t>(bytes[at]) != 0xFF || static_cast<uint8_t>(bytes[at + 1]) != 0xDA) continue;
        const size_t length = static_cast<size_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
                              static_cast<uint8_t>(bytes[at + 3]);
        const std::string temporary = path + ".tmp" + std::to_string(getpid());
        std::ofstream(temporary, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(at + 2 + length));
        std::filesystem::rename(temporary, path);
        break;
    }
    return path;
}

// Two 7680 x 3840 frames, whose 4:2:0 planes alone need more than a Decode item holds; a stereo
// tone under them.
inline std::string H264Huge() {
    return Clip("h264_huge.mp4", "-f lavfi -i color=c=blue:s=7680x3840:r=25:d=0.08 -f lavfi -i "
                "sine=f=440:r=48000:d=0.08 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2");
}

// Two 7680 x 4320 (8K) frames: the pictures of such a movie do not fit a Decode item.
inline std::string H264EightK() {
    return Clip("h264_8k.mp4", "-f lavfi -i color=c=green:s=7680x4320:r=25:d=0.08 -c:v libx264 -preset ultrafast "
                "-pix_fmt yuv420p");
}

}  // namespace test_media

// Clips of the film-strip and stitch tests: square lens pictures and pairs with a known sound offset.
namespace test_media {

// 60 frames at 29.97 frames per second (H.264 with B-frames).
inline std::string H264Ntsc() {
    return Clip("h264_ntsc.mp4", "-f lavfi -i testsrc2=s=160x120:r=30000/1001:d=2.002 -c:v libx264 -g 10 -bf 2 "
                "-pix_fmt yuv420p");
}
// 5 frames at one frame per second.
inline std::string H264OneFps() {
    return Clip("h264_one_fps.mp4", "-f lavfi -i testsrc2=s=160x120:r=1:d=5 -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p");
}
// A square lens recording: 50 frames at 25 fps, B-frames, the given size and layout, no sound.
inline std::string Lens(int size, const std::string& pix_fmt) {
    const std::string side = std::to_string(size);
    return Clip("lens_" + side + "_" + pix_fmt + ".mp4", "-f lavfi -i testsrc2=s=" + side + "x" + side +
                ":r=25:d=2 -c:v libx264 -preset ultrafast -g 10 -bf 2 -pix_fmt " + pix_fmt);
}
// 500 frames (20 s) of a 128 x 128 lens, no sound: a source longer than any encoder's delay.
inline std::string LensLong() {
    return Clip("lens_128_long.mp4", "-f lavfi -i testsrc2=s=128x128:r=25:d=20 -c:v libx264 -preset ultrafast "
                "-g 25 -pix_fmt yuv420p");
}
// Two frames of a 3840 x 3840 lens in 4:2:0: a pair of them does not fit a Decode item.
inline std::string LensHuge() {
    return Clip("lens_huge.mp4", "-f lavfi -i color=c=red:s=3840x3840:r=25:d=0.08 -c:v libx264 -preset ultrafast "
                "-pix_fmt yuv420p");
}
// Twenty seconds of pink noise whose loudness jumps at random every 1024 samples: its envelope
// never repeats, so it lines up at one lag only.
inline std::string SyncMasterSound() {
    return Clip("sync_master.nut", "-f lavfi -i anoisesrc=d=20:c=pink:r=48000:a=0.5:seed=7 "
                "-af \"volume='if(gt(random(0),0.6),1,0.05)':eval=frame\" -c:a pcm_s16le");
}
// A 30 fps lens recording carrying the master sound from `start_s` on, in `channels` channels.
inline std::string SyncLens(const std::string& name, const std::string& start_s, int channels) {
    const std::string master = SyncMasterSound();
    return Clip(name, "-f lavfi -i testsrc2=s=64x64:r=30:d=20 -ss " + start_s + " -i '" + master +
                "' -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac " +
                std::to_string(channels));
}
// A pair whose second file's sound starts 10 frames (0.333333 s at 30 fps) later in the master.
inline std::string SyncLensEarly(int channels) {
    return SyncLens("sync_early_" + std::to_string(channels) + ".mp4", "0", channels);
}
inline std::string SyncLensLate(int channels) {
    return SyncLens("sync_late_" + std::to_string(channels) + ".mp4", "0.333333", channels);
}

// 180 frames at 120 fps: a chunk of its film strip holds more thumbnails than a cache row.
inline std::string H264Fast() {
    return Clip("h264_fast.mp4", "-f lavfi -i testsrc2=s=160x120:r=120:d=1.5 -c:v libx264 -g 30 -bf 2 -pix_fmt yuv420p");
}

}  // namespace test_media

// Clips of the kinds phones and cameras write: edit lists, a variable frame rate, turned pictures
// and 10-bit HEVC.
namespace test_media {

inline bool HasEncoder(const std::string& name) {
    return Run("ffmpeg -hide_banner -encoders 2>/dev/null").find(" " + name + " ") != std::string::npos;
}

// 240 pictures at 60 fps (H.264 with B-frames, key frames every 2 s) with a stereo tone.
// H264EditListed is a cut of it made without re-encoding (`-ss 1.5 -c copy`, as trims are made):
// the copy starts at the key frame before 1.5 s and an edit list hides the 90 pictures before it,
// leaving 150 of 240 samples.
inline std::string H264Sixty() {
    return Clip("h264_60fps_4s.mp4", "-f lavfi -i testsrc2=s=160x120:r=60:d=4 -f lavfi -i sine=f=440:r=48000:d=4 "
                "-c:v libx264 -g 120 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2");
}
inline std::string H264EditListed() { return Clip("h264_edit_listed.mp4", "-ss 1.5 -i '" + H264Sixty() + "' -c copy"); }

// A generated MP4 file read into memory, to be saved with some of its boxes changed as a damaged or
// crafted file has them. Only files whose movie box follows their media (as the ffmpeg tool writes
// them) are taken, so that a box that grows moves no chunk of media.
class Mp4Crafting {
public:
    static constexpr size_t npos = std::string::npos;

    explicit Mp4Crafting(const std::string& source) {
        std::ifstream in(source, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const size_t mdat = Find("mdat", 0, bytes_.size());
        moov_ = Find("moov", 0, bytes_.size());
        if (mdat == npos || moov_ < mdat) moov_ = npos;
    }

    // The box "trak" of track `track` (0 the first), or npos.
    size_t Track(int track) const { return moov_ == npos ? npos : Find("trak", moov_ + 8, End(moov_), track); }
    // The `skip`-th box of `type` directly inside `box`, or npos.
    size_t Child(size_t box, const char* type, int skip = 0) const {
        return box == npos ? npos : Find(type, box + 8, End(box), skip);
    }
    size_t End(size_t box) const { return box + Be(box, 4); }
    uint64_t Be(size_t at, size_t width) const {
        uint64_t value = 0;
        for (size_t i = 0; i < width && at + i < bytes_.size(); ++i) value = value << 8 | static_cast<uint8_t>(bytes_[at + i]);
        return value;
    }
    void SetBe(size_t at, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) bytes_[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
    }
    // Puts `box` (a whole box) in the place of the box `old` of track `track`, whose "trak" and
    // "moov" grow or shrink with it.
    void Replace(int track, size_t old, const std::string& box) {
        const size_t oldBytes = Be(old, 4), trak = Track(track);
        bytes_.replace(old, oldBytes, box);
        SetBe(trak, Be(trak, 4) + box.size() - oldBytes, 4);
        SetBe(moov_, Be(moov_, 4) + box.size() - oldBytes, 4);
    }
    // Saves the bytes as `name` in the media folder (under a temporary name first, as Clip does).
    std::string SaveAs(const std::string& name) const {
        const std::string path = Dir() + "/" + name;
        const std::string temporary = Dir() + "/tmp" + std::to_string(getpid()) + "_" + name;
        std::ofstream(temporary, std::ios::binary) << bytes_;
        std::filesystem::rename(temporary, path);
        return path;
    }

private:
    size_t Find(const char* type, size_t begin, size_t end, int skip = 0) const {
        for (size_t at = begin; at + 8 <= end;) {
            const size_t size = Be(at, 4);
            if (size < 8 || at + size > end) break;
            if (bytes_.compare(at + 4, 4, type) == 0 && skip-- == 0) return at;
            at += size;
        }
        return npos;
    }

    std::string bytes_;
    size_t moov_ = npos;
};

// `source` saved as `name` with the edit list of its track `track` (0 the first) replaced by one
// edit that shows the track's media from `mediaTime` (the track's ticks) on, as long as its first
// edit lasted: a `mediaTime` past the track's end hides all of the track. The edit is a 64-bit
// entry, so it reaches INT64_MAX. `source` needs an edit list in that track (the ffmpeg tool writes
// one for every track); without one nothing is saved and the open of `name` fails.
inline std::string WithEditFrom(const std::string& source, int track, int64_t mediaTime, const std::string& name) {
    const std::string path = Dir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    Mp4Crafting file(source);
    const size_t edts = file.Child(file.Track(track), "edts");
    const size_t elst = file.Child(edts, "elst");
    if (elst == Mp4Crafting::npos || file.Be(elst + 12, 4) == 0) return path;
    const uint64_t segment = file.Be(elst + 8, 1) == 1 ? file.Be(elst + 16, 8) : file.Be(elst + 16, 4);
    std::string edit(44, '\0');
    const auto put = [&](size_t at, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) edit[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
    };
    put(0, 44, 4);
    edit.replace(4, 4, "edts");
    put(8, 36, 4);
    edit.replace(12, 4, "elst");
    put(16, 0x01000000, 4);  // version 1, no flags
    put(20, 1, 4);           // one entry
    put(24, segment, 8);
    put(32, static_cast<uint64_t>(mediaTime), 8);
    put(40, 0x00010000, 4);  // at rate 1
    file.Replace(track, edts, edit);
    return file.SaveAs(name);
}

// H264Sixty with an edit list that starts past the end (INT64_MAX) of its pictures, which it thus
// never shows, or of its sound, all of which it thus hides.
inline std::string H264NoPictureShown() {
    return WithEditFrom(H264Sixty(), 0, INT64_MAX, "h264_60fps_no_picture_shown.mp4");
}
inline std::string H264NoSoundShown() { return WithEditFrom(H264Sixty(), 1, INT64_MAX, "h264_60fps_no_sound_shown.mp4"); }

// Where the media of track `track` (0 the first) of `source` ends: the sum of its sample durations,
// in the track's ticks; 0 without such a track.
inline int64_t StoredTicks(const std::string& source, int track) {
    const Mp4Crafting file(source);
    const size_t stts =
        file.Child(file.Child(file.Child(file.Child(file.Track(track), "mdia"), "minf"), "stbl"), "stts");
    if (stts == Mp4Crafting::npos) return 0;
    int64_t ticks = 0;
    for (uint64_t i = 0, entries = file.Be(stts + 12, 4); i < entries; ++i)
        ticks += static_cast<int64_t>(file.Be(stts + 16 + 8 * i, 4) * file.Be(stts + 20 + 8 * i, 4));
    return ticks;
}

// H264Sixty with the edit list of its sound starting `fromEnd` ticks (of 1/48000 s) after the end of
// the sound it stores: at its end for 0, inside its last sample for a negative number. FFmpeg's
// reader keeps that last sample as if the edit started inside it.
inline std::string H264SoundEditFromItsEnd(int64_t fromEnd) {
    return WithEditFrom(H264Sixty(), 1, StoredTicks(H264Sixty(), 1) + fromEnd,
                        "h264_60fps_sound_edit_from_end" + std::to_string(fromEnd) + ".mp4");
}

// `source` saved as `name` with its track `track` (0 the first) holding no sample: its sample
// tables list none, while its sample entry still describes the codec.
inline std::string WithEmptyTrack(const std::string& source, int track, const std::string& name) {
    const std::string path = Dir() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    Mp4Crafting file(source);
    const size_t stbl = file.Child(file.Child(file.Child(file.Track(track), "mdia"), "minf"), "stbl");
    if (stbl == Mp4Crafting::npos) return path;
    // The entry count of each table (after the version and flags; the sample sizes' count follows
    // their common size).
    for (const char* table : {"stts", "stss", "ctts", "stsc", "stco", "co64"}) {
        const size_t box = file.Child(stbl, table);
        if (box != Mp4Crafting::npos) file.SetBe(box + 12, 0, 4);
    }
    const size_t sizes = file.Child(stbl, "stsz");
    if (sizes == Mp4Crafting::npos) return path;
    file.SetBe(sizes + 16, 0, 4);
    return file.SaveAs(name);
}

// 90 pictures at a variable rate: 30 at 30 fps, 30 at 60 fps, then 30 at 15 fps. Phones record so
// in poor light; `bframes` as their encoders choose.
inline std::string H264VariableRate(int bframes) {
    const std::string b = std::to_string(bframes);
    return Clip("h264_vfr_bf" + b + ".mp4",
                "-f lavfi -i testsrc2=s=160x120:r=60:d=1.5 -vf \"setpts='if(lt(N\\,30)\\,N/30\\,"
                "if(lt(N\\,60)\\,1+(N-30)/60\\,1.5+(N-60)/15))/TB'\" -fps_mode vfr -c:v libx264 -g 30 -bf " + b +
                " -pix_fmt yuv420p");
}

// 25 pictures of 160 x 96 with a tone, marked to be shown turned by `degrees`: the display matrix
// that the ffmpeg tool writes for `-metadata:s:v rotate=` on a stream copy, as phones mark
// portrait video.
inline std::string H264Turned(int degrees) {
    const std::string source = Clip("h264_160x96.mp4", "-f lavfi -i testsrc2=s=160x96:r=25:d=1 -f lavfi -i "
                                    "sine=f=440:r=48000:d=1 -c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2");
    const std::string turn = std::to_string(degrees);
    return Clip("h264_turned_" + turn + ".mp4", "-i '" + source + "' -map 0 -c copy -metadata:s:v:0 rotate=" + turn);
}

// HEVC Main 10 (yuv420p10le, limited range) with a tone, 50 pictures at 25 fps, key frames every
// 10, its sample entry tagged `tag` ("hvc1" as phones write it, or "hev1"). Needs libx265.
inline std::string Hevc10Bit(const std::string& tag) {
    return Clip("hevc10_" + tag + ".mp4", "-f lavfi -i testsrc2=s=160x96:r=25:d=2 -f lavfi -i sine=f=440:r=48000:d=2 "
                "-c:v libx265 -x265-params keyint=10:min-keyint=10:log-level=error -pix_fmt yuv420p10le -tag:v " + tag +
                " -c:a aac -ac 2");
}

// HEVC as libx265 writes it by default (open groups of pictures, B-frames), 120 pictures at 30 fps
// with a key frame every 60: the key frame in the middle is decoded, and indexed, several pictures
// before it is shown, and the pictures shown just ahead of it need the group before. Needs libx265.
inline std::string HevcOpenGop() {
    return Clip("hevc_open_gop.mp4", "-f lavfi -i testsrc=s=160x96:r=30:d=4 -c:v libx265 -x265-params "
                "keyint=60:log-level=error -pix_fmt yuv420p");
}

}  // namespace test_media
