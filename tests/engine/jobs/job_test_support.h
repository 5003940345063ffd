#pragma once
// Drives the job workers as the engine's read loop does, and stands in for "PipeWrite".
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/base/text_util.h"
#include "common/base/thread_base.h"
#include "common/ipc/pipe_job_bodies.h"
#include "common/ipc/pipe_msg.h"
#include "tests/engine/fake_pipe_write.h"
#include "tests/engine/test_media.h"

namespace jobtest {

inline constexpr uint32_t kEngRequest = 0x8001;  // ENG_REQUEST and ENG_REPLY

using engine_test::FakePipeWrite;

inline PipeMsg_t* NewRequest(int32_t id, int32_t seq, const void* body = nullptr, size_t bytes = 0) {
    auto* record = new PipeMsg_t;
    std::memset(record, 0, sizeof *record);
    record->id = id;
    record->seq = seq;
    if (body != nullptr) std::memcpy(record->body, body, bytes);
    return record;
}

// Hands a request to a worker as the read loop does (SendMsg); the worker frees it.
inline bool SendRequest(CThreadBase& worker, PipeMsg_t* record) {
    if (worker.SendMsg(kEngRequest, reinterpret_cast<uintptr_t>(record))) return true;
    delete record;
    return false;
}

template <typename T>
T BodyOf(const PipeMsg_t& record) {
    T body;
    std::memcpy(&body, record.body, sizeof body);
    return body;
}

inline std::vector<PipeMsg_t> WithId(const std::vector<PipeMsg_t>& records, int32_t id) {
    std::vector<PipeMsg_t> out;
    for (const PipeMsg_t& record : records) {
        if (record.id == id) out.push_back(record);
    }
    return out;
}

// A fresh folder for outputs, removed afterwards.
class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvika-jobs-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    size_t FileCount() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_)) ++count;
        return count;
    }

private:
    std::string path_;
};

// One packet as ffprobe lists it.
struct ProbedPacket {
    int stream = -1;
    int64_t pts = 0, dts = 0, duration = 0, size = 0;
    bool key = false;
    bool discard = false;
    std::string hash;  // of the packet's data; empty when ffprobe gives none (packets with side data)
    bool operator==(const ProbedPacket& other) const {
        return stream == other.stream && pts == other.pts && dts == other.dts && size == other.size &&
               key == other.key;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ProbedPacket& p) {
    return out << "{s" << p.stream << " pts " << p.pts << " dts " << p.dts << " size " << p.size
               << (p.key ? " K" : "") << "}";
}

inline std::vector<ProbedPacket> ProbePackets(const std::string& path) {
    const std::string text = test_media::Run(
        "ffprobe -v error -show_data_hash adler32 -show_entries packet=stream_index,pts,dts,duration,size,flags,data_hash "
        "-of compact=p=0 '" + path + "'");
    std::vector<ProbedPacket> packets;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        ProbedPacket p;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            const size_t eq = field.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            const auto number = [&] { return value == "N/A" ? 0 : std::stoll(value); };
            if (key == "stream_index") p.stream = static_cast<int>(number());
            else if (key == "pts") p.pts = number();
            else if (key == "dts") p.dts = number();
            else if (key == "duration") p.duration = number();
            else if (key == "size") p.size = number();
            else if (key == "data_hash") p.hash = value;
            else if (key == "flags") {
                p.key = value.find('K') != std::string::npos;
                p.discard = value.find('D') != std::string::npos;
            }
        }
        if (p.stream >= 0) packets.push_back(p);
    }
    return packets;
}

inline std::vector<ProbedPacket> OfStream(const std::vector<ProbedPacket>& packets, int stream) {
    std::vector<ProbedPacket> out;
    for (const ProbedPacket& p : packets) {
        if (p.stream == stream) out.push_back(p);
    }
    return out;
}

// What FFmpeg's own decode of a file complains about; empty for a clean file. One decoding thread:
// the test clips are small, and threads that wait for each other crawl on a loaded machine.
inline std::string DecodeErrors(const std::string& path) {
    return test_media::Run("ffmpeg -nostdin -v error -threads 1 -i '" + path + "' -f null - 2>&1");
}

// "key=value" lines of ffprobe for -show_entries `entries`.
inline std::map<std::string, std::string> Probe(const std::string& path, const std::string& entries) {
    const std::string text = test_media::Run("ffprobe -v error -show_entries " + entries + " -of default=nw=1 '" +
                                             path + "'");
    std::map<std::string, std::string> facts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !facts.count(line.substr(0, eq))) facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

inline bool FileHasBytes(const std::string& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find(needle) != std::string::npos;
}

// The whole contents of a file (empty when it cannot be read).
inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Other names of `file` (a file in `folder`, by name) that a user may give as a job's output: its
// own path, with "." and ".." parts, a symbolic link to it and a hard link to it (both made here).
inline std::vector<std::pair<std::string, std::string>> SpellingsOf(const Folder& folder, const std::string& name) {
    std::filesystem::create_directories(folder / "sub");
    const std::string file = folder / name;
    const std::string link = folder / ("link_to_" + name);
    const std::string hard = folder / ("hard_" + name);
    if (!std::filesystem::exists(link)) std::filesystem::create_symlink(file, link);
    if (!std::filesystem::exists(hard)) std::filesystem::create_hard_link(file, hard);
    return {{"the same path", file},
            {"another spelling", folder.path() + "/sub/.././" + name},
            {"a symbolic link", link},
            {"a hard link", hard}};
}

}  // namespace jobtest
