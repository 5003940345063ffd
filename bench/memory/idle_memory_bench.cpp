// Memory of an idle suite: the main program started as a user starts it (offscreen), its engine
// connected, the Playback tab open on an empty input folder, nothing played. Counted per process:
// resident memory (VmRSS) without the pages of the suite's shared-memory objects, plus, once for
// both processes, the memory those objects hold in /dev/shm (their allocated blocks, which is what
// posix_fallocate reserves whether or not a page was ever touched).
//
// The peer is the same suite before its frame queues reserved their memory on first use: the
// sources of commit kPeerCommit, built into build-bench/idle-peer (once; ccache makes it cheap
// where the tree was built before), or the programs in $ORVIKA_IDLE_PEER_BIN. Both run in this
// process's run, one after the other, twice each; the smaller figure of each side counts.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/profile/profile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPeerCommit = "969aed40d87a52ac13918cd3ea75628685b92e36";
constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";
constexpr const char* kShownLine = "engine connected, main window shown";
constexpr auto kStartTimeout = std::chrono::seconds(120);
constexpr auto kSettle = std::chrono::seconds(5);
constexpr int kSamples = 5;
constexpr int kRuns = 2;

struct Figures {
    double main_mb = 0;    // resident, main program
    double engine_mb = 0;  // resident, engine
    double shared_mb = 0;
    double Resident() const { return main_mb + engine_mb; }
    double Total() const { return Resident() + shared_mb; }
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The path of a mapping line of /proc/PID/smaps ("addr perms offset dev inode path"), or "".
std::string MappingPath(const std::string& line) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    if (!(fields >> range >> perms >> offset >> device >> inode)) return {};
    std::getline(fields, path);
    path.erase(0, std::min(path.find_first_not_of(' '), path.size()));
    return path;
}

bool IsSuiteSharedMemory(const std::string& path) {
    return path.starts_with("/dev/shm/orvika-" + std::to_string(::getuid()) + "-");
}

// Resident kB of one process without its suite shared-memory pages; adds the objects it maps.
double ResidentKb(pid_t pid, std::set<std::string>* objects) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    double total_kb = 0;
    bool in_suite_object = false;
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            const std::string path = MappingPath(line);
            in_suite_object = IsSuiteSharedMemory(path);
            if (in_suite_object) objects->insert(path.substr(0, path.find(" (deleted)")));
            continue;
        }
        double kb = 0;
        if (!in_suite_object && std::sscanf(line.c_str(), "Rss: %lf kB", &kb) == 1) total_kb += kb;
    }
    return total_kb;
}

Figures Measure(pid_t main_pid, pid_t engine_pid) {
    Figures figures;
    std::set<std::string> objects;
    figures.main_mb = ResidentKb(main_pid, &objects) / 1024.0;
    figures.engine_mb = ResidentKb(engine_pid, &objects) / 1024.0;
    for (const std::string& path : objects) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) figures.shared_mb += static_cast<double>(st.st_blocks) * 512.0 / (1024.0 * 1024.0);
    }
    return figures;
}

std::optional<pid_t> ChildNamed(pid_t parent, const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid_text = entry.path().filename();
        if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadText(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        const size_t open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && comm == name.substr(0, 15)) return static_cast<pid_t>(std::stol(pid_text));
    }
    return std::nullopt;
}

bool LogShowsWindow(const fs::path& documents) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(documents, error)) {
        if (entry.path().extension() == ".txt" && ReadText(entry.path()).find(kShownLine) != std::string::npos) return true;
    }
    return false;
}

// One idle run of the suite in `bin`, in a home of its own. Nothing when it did not come up.
std::optional<Figures> IdleRun(const fs::path& bin) {
    char pattern[] = "/tmp/orvika-idle-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return std::nullopt;
    const fs::path home = pattern;
    const fs::path config = home / "config", runtime = home / "runtime", documents = home / "Documents",
                   input = home / "empty-input";
    for (const fs::path& folder : {config, runtime, documents, input}) fs::create_directories(folder);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    {
        platform::Profile profile;
        profile.SetString(kSettingsKey, "InputPath", input.string() + "/");
        profile.SetDword(kSettingsKey, "DebugLog", 1);
    }

    const pid_t main_pid = ::fork();
    if (main_pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string program = (bin / "OrvikaPCTool").string();
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::optional<Figures> best;
    const auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline && !LogShowsWindow(documents)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::optional<pid_t> engine = ChildNamed(main_pid, "OrvikaServer");
    if (engine && LogShowsWindow(documents)) {
        std::this_thread::sleep_for(kSettle);
        std::vector<Figures> samples;
        for (int i = 0; i < kSamples; ++i) {
            samples.push_back(Measure(main_pid, *engine));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::sort(samples.begin(), samples.end(), [](const Figures& a, const Figures& b) { return a.Total() < b.Total(); });
        best = samples[samples.size() / 2];
    } else {
        std::fprintf(stderr, "idle_memory: %s did not come up\n", bin.c_str());
    }

    ::kill(main_pid, SIGTERM);
    for (int i = 0; i < 200 && ::waitpid(main_pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::kill(main_pid, 0) == 0) {
        ::kill(main_pid, SIGKILL);
        ::waitpid(main_pid, nullptr, 0);
    }
    if (engine) {
        for (int i = 0; i < 100 && ::kill(*engine, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (::kill(*engine, 0) == 0) ::kill(*engine, SIGKILL);
    }
    fs::remove_all(home);
    return best;
}

int Run(const std::string& command) {
    std::fprintf(stderr, "idle_memory: %s\n", command.c_str());
    return std::system(command.c_str());
}

// The peer's programs: $ORVIKA_IDLE_PEER_BIN, else built from kPeerCommit once.
std::optional<fs::path> PeerBin() {
    if (const char* given = std::getenv("ORVIKA_IDLE_PEER_BIN"); given && *given) return fs::path(given);
    const fs::path root = ORVIKA_SOURCE_DIR, place = fs::path(ORVIKA_BENCH_BUILD_DIR) / "idle-peer";
    const fs::path bin = place / "build" / "bin", stamp = place / "commit";
    if (fs::exists(bin / "OrvikaPCTool") && fs::exists(bin / "OrvikaServer") && ReadText(stamp) == kPeerCommit) return bin;
    fs::remove_all(place);
    fs::create_directories(place / "src");
    const std::string src = (place / "src").string(), build = (place / "build").string();
    const char* jobs = std::getenv("ORVIKA_JOBS");
    if (Run("git -C '" + root.string() + "' archive " + kPeerCommit + " | tar -x -C '" + src + "'") != 0 ||
        Run("cmake -S '" + src + "' -B '" + build + "' -G Ninja -DORVIKA_BUILD_TESTS=OFF >/dev/null") != 0 ||
        Run("cmake --build '" + build + "' -j " + std::string(jobs ? jobs : "4") + " --target OrvikaPCTool OrvikaServer >/dev/null") != 0) {
        return std::nullopt;
    }
    std::ofstream(stamp) << kPeerCommit;
    return bin;
}

void Report(const char* name, double ours, double peer) {
    std::printf("%s: ours %.1f MB, peer %.1f MB, ratio %.2f\n", name, ours, peer, ours > 0 ? peer / ours : 0.0);
}

}  // namespace

int main() {
    const std::optional<fs::path> peer_bin = PeerBin();
    if (!peer_bin) {
        std::fprintf(stderr, "idle_memory: the peer (commit %s) could not be built\n", kPeerCommit);
        return 1;
    }
    const fs::path our_bin = ORVIKA_BIN_DIR;
    std::optional<Figures> ours, peer;
    auto keep_smaller = [](std::optional<Figures>& kept, const std::optional<Figures>& run) {
        if (run && (!kept || run->Total() < kept->Total())) kept = run;
    };
    for (int run = 0; run < kRuns; ++run) {
        keep_smaller(ours, IdleRun(our_bin));
        keep_smaller(peer, IdleRun(*peer_bin));
    }
    if (!ours || !peer) return 1;
    std::printf("peer: the suite at commit %.10s, before the queues reserved their memory on first use\n", kPeerCommit);
    Report("idle suite, Playback tab on an empty folder (resident + shared memory)", ours->Total(), peer->Total());
    Report("idle suite, resident memory of both programs", ours->Resident(), peer->Resident());
    Report("idle suite, resident memory of the main program", ours->main_mb, peer->main_mb);
    Report("idle suite, resident memory of the engine", ours->engine_mb, peer->engine_mb);
    Report("idle suite, shared memory allocated", ours->shared_mb, peer->shared_mb);
    return 0;
}
