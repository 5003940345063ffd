// OrvikaPCTool on the network of a simulated camera, for trying the camera's pages by hand. The
// program runs unchanged; only what it takes from the computer's surroundings is pointed at 127.0.0.1:
// the Wi-Fi network it has joined (scripted), the camera's discovery answer, the camera's command
// port (a simulated third-generation VR camera) and its web server (the simulator's own, with a
// file list, thumbnails and a live-view picture, or a peer of one's own with --http-port).
//
//   orvika_on_simulated_camera [--not-joined] [--http-port PORT] [--no-live-view-answer]
//                              [--files N] [-- program arguments]
//
// Lines on standard input drive the surroundings while the program runs:
//   join | leave       the computer joins or leaves the camera's network
//   drop               the camera closes its connection (the link connects again)
//   busy N             the camera answers the next N mode changes with ACK_BUSY
//   status STILLS SECONDS   the camera reports what it has room for
//   cutlist            the camera's next file-list answer breaks off inside its last record
//                      (sent, as all its answers, without a length: only the closing tells its end)
//   htmllist           the camera's next file-list answer is a web page instead of a list
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/camera/cam_http_stream.h"
#include "app/camera/camera_protocol.h"
#include "app/camera/server_searcher.h"
#include "platform/image/jpeg_encoder.h"
#include "platform/net/testing/network_observer_script.h"
#include "tools/camera_sim/camera_simulator.h"
#include "tools/camera_sim/discovery_responder.h"
#include "tools/camera_sim/file_list_documents.h"
#include "tools/camera_sim/live_view_server.h"

int RunOrvikaPCTool(int argc, char** argv);

namespace {

constexpr const char* kSsid = "ORVIKA_SIM_0001";
constexpr uint32_t kLiveViewSize1440x720 = 14;

struct Options {
    bool joined = true;
    uint16_t http_port = 0;  // 0: the simulator's web server
    bool live_view_answer = true;
    size_t files = 6;
    std::vector<char*> program_args;
};

// A picture of width x height: a grid over hue bands, so that a view's turn shows.
std::vector<uint8_t> TestPicture(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            const bool line = x % (width / 16) < 3 || y % (height / 8) < 3;
            p[0] = line ? 255 : static_cast<uint8_t>(255 * y / height);
            p[1] = line ? 255 : static_cast<uint8_t>(255 * x / width);
            p[2] = line ? 255 : static_cast<uint8_t>(255 - 255 * x / width);
            p[3] = 255;
        }
    }
    std::vector<uint8_t> jpeg;
    platform::CJpegEncoder::Encode(pixels.data(), width, height, static_cast<size_t>(width) * 4,
                                   platform::CJpegEncoder::kDefaultQuality, {}, jpeg);
    return jpeg;
}

// Element of 32-bit words with an info id.
CameraSimulator::Element Words(std::initializer_list<uint32_t> words, uint32_t info_id) {
    return CameraSimulator::Words(words, info_id);
}

// A third-generation VR camera in movie mode, as the Wi-Fi page reads its parameters: movie sizes
// 1072x1072 (bit 40) and 1440 (bit 32), still sizes bits 27 and 15, VR, Magic Flat.
std::vector<CameraSimulator::Element> MovieVrParameters() {
    CameraSimulator::Element movie{11, std::vector<uint8_t>(48, 0)};
    const uint64_t supported = (uint64_t{1} << 40) | (uint64_t{1} << 32), current = uint64_t{1} << 40;
    std::memcpy(&movie.bytes[8], &supported, 8);
    std::memcpy(&movie.bytes[16], &current, 8);
    return {Words({0, 0, 0x40, 0, 0, 0, 0, 0}, 18), movie, Words({0, (1u << 27) | (1u << 15), 1u << 27, 0, 0, 0, 0, 0}, 10),
            Words({0, 0, 1, 0, 0, 0, 0, 0}, 35), Words({0x80000003u}, 28)};
}

std::vector<uint8_t> StatusElement(uint32_t stills, uint32_t seconds) {
    std::vector<uint8_t> status(224, 0);
    std::memcpy(&status[32], &seconds, 4);
    std::memcpy(&status[36], &stills, 4);
    return status;
}

// The camera's command port: the handshake, mode changes (busy while asked to be), the live-view
// request, parameters and status.
class SimulatedCamera {
public:
    explicit SimulatedCamera(bool live_view_answer) {
        if (!live_view_answer) camera_.SetUnanswered({CameraCmd::LIVE_STREAM});
        camera_.SetResponder([this](CameraSimulator& camera, const CameraSimulator::Packet& packet) { Answer(camera, packet); });
        acceptor_ = std::thread([this] {
            while (!stopping_) {
                if (camera_.Accept(1000)) std::fprintf(stderr, "camera: connection %d\n", camera_.ConnectionCount());
            }
        });
    }
    ~SimulatedCamera() {
        stopping_ = true;
        acceptor_.join();
    }
    uint16_t Port() const { return camera_.Port(); }
    void Drop() { camera_.CloseConnection(); }
    void AnswerBusy(int count) { busy_answers_ = count; }
    void ReportStatus(uint32_t stills, uint32_t seconds) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            status_ = StatusElement(stills, seconds);
        }
        CameraSimulator::Element element;
        element.bytes = Status();
        camera_.Send(CameraCmd::NOTIFY_DSC_STATUS, SynAck::SYN_NOTIFY, 0, {Words({0, 0}, 0), element});
    }

private:
    std::vector<uint8_t> Status() {
        std::lock_guard<std::mutex> guard(lock_);
        return status_;
    }
    void Answer(CameraSimulator& camera, const CameraSimulator::Packet& packet) {
        if (packet.header.type != SynAck::SYN_REQUEST && packet.header.type != SynAck::ACK_SUCCESS) return;
        const uint32_t command = packet.header.command;
        if (command == CameraCmd::SEND_APP_STATUS && packet.Word(0) != 2) {
            if (busy_answers_ > 0) {
                --busy_answers_;
                std::fprintf(stderr, "camera: mode 0x%X answered busy\n", packet.Word(0));
                camera.Send(command, SynAck::ACK_BUSY);
            } else {
                std::fprintf(stderr, "camera: mode 0x%X\n", packet.Word(0));
                camera.Send(command, SynAck::ACK_SESSION_OK);
            }
            return;
        }
        if (command == CameraCmd::LIVE_STREAM) {
            camera.Send(command, SynAck::ACK_SUCCESS, 0, {Words({1, 0, 0, 0, kLiveViewSize1440x720, 0, 0, 0}, 0)});
            return;
        }
        for (const std::vector<uint8_t>& answer : CameraSimulator::HandshakeAnswers(packet, Status(), MovieVrParameters(), "SIM-KEY"))
            camera.SendRaw(answer.data(), answer.size());
    }

    CameraSimulator camera_;
    std::mutex lock_;
    std::vector<uint8_t> status_ = StatusElement(321, 5400);
    std::atomic<int> busy_answers_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
};

// What the camera's web server answers to the next file-list request.
enum class ListAnswer { kWhole, kCut, kWebPage };

// The file list of `files` files as `answer` asks for it.
std::string ListBody(size_t files, ListAnswer answer) {
    const std::string list = camera_sim::FileListDocument(files);
    switch (answer) {
        case ListAnswer::kCut: {
            // Two bytes into the file name of the last record, as a connection lost there leaves it.
            const size_t name = list.rfind("/V");
            return list.substr(0, name != std::string::npos ? name + 3 : list.size() / 2);
        }
        case ListAnswer::kWebPage:
            return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Camera</title></head>"
                   "<body><p>Please wait.</body></html>\n";
        case ListAnswer::kWhole: break;
    }
    return list;
}

// The camera's web server: its file list (the next one as `next_list` asks, then whole again), the
// files' thumbnails and screennails, and one live-view picture on a stream that stays open.
LiveViewServer::Route WebServer(size_t files, std::atomic<ListAnswer>& next_list) {
    const std::string thumbnail = [] { const auto p = TestPicture(320, 160); return std::string(p.begin(), p.end()); }();
    const std::vector<uint8_t> live = TestPicture(1440, 720);
    return [=, &next_list](const LiveViewServer::Request& request) {
        const std::string& target = request.target;
        if (target.find("cmd=filelist") != std::string::npos)
            return LiveViewServer::Reply{200, ListBody(files, next_list.exchange(ListAnswer::kWhole)), LiveViewServer::End::Close};
        if (target.find("type=start_audio") != std::string::npos) return LiveViewServer::Reply{404, {}, LiveViewServer::End::Close};
        if (target.find("type=start") != std::string::npos)
            return LiveViewServer::Reply{200, LiveViewServer::SecondFormPart(live), LiveViewServer::End::Repeat};
        if (target.find("cmd=get") != std::string::npos) return LiveViewServer::Reply{200, thumbnail, LiveViewServer::End::Close};
        return LiveViewServer::Reply{200, {}, LiveViewServer::End::Close};
    };
}

bool ParseOptions(int argc, char** argv, Options& options) {
    options.program_args.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--not-joined") {
            options.joined = false;
        } else if (arg == "--http-port" && i + 1 < argc) {
            options.http_port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (arg == "--no-live-view-answer") {
            options.live_view_answer = false;
        } else if (arg == "--files" && i + 1 < argc) {
            options.files = static_cast<size_t>(std::atoi(argv[++i]));
        } else if (arg == "--") {
            for (++i; i < argc; ++i) options.program_args.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return false;
        }
    }
    options.program_args.push_back(nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;

    platform::NetworkObserverScript network;
    platform::SetNetworkObserverFactoryForTesting([&network] { return network.Open(); });
    if (options.joined) network.Join(kSsid);

    SimulatedCamera camera(options.live_view_answer);
    const uint16_t reply_port = DiscoveryResponder::FreeUdpPort();
    DiscoveryResponder discovery(reply_port);
    discovery.SetReplies({DiscoveryResponder::CameraReply("DVMk3", camera.Port())});
    CServerSearcher::SetReplyPortForTesting(reply_port);
    CServerSearcher::SetTargetMapForTesting([&discovery](std::string& address, uint16_t& port) {
        address = "127.0.0.1";
        port = discovery.QueryPort();
    });

    std::atomic<ListAnswer> next_list{ListAnswer::kWhole};
    LiveViewServer web;
    web.SetRoute(WebServer(options.files, next_list));
    const uint16_t http_port = options.http_port != 0 ? options.http_port : web.Port();
    CCamHttpStream::SetAddressMapForTesting([http_port](const std::string&, uint16_t) {
        return std::make_pair(std::string("127.0.0.1"), http_port);
    });
    std::fprintf(stderr, "camera: command port %u, web server %u%s\n", camera.Port(), http_port,
                 options.joined ? ", joined" : "");

    // Commands from standard input; the thread is left behind when the program ends.
    std::thread([&network, &camera, &next_list] {
        std::string line;
        while (std::getline(std::cin, line)) {
            char word[16] = {};
            unsigned a = 0, b = 0;
            const int n = std::sscanf(line.c_str(), "%15s %u %u", word, &a, &b);
            const std::string command = n >= 1 ? word : "";
            if (command == "join") network.Join(kSsid);
            else if (command == "leave") network.Leave();
            else if (command == "drop") camera.Drop();
            else if (command == "busy" && n >= 2) camera.AnswerBusy(static_cast<int>(a));
            else if (command == "status" && n >= 3) camera.ReportStatus(a, b);
            else if (command == "cutlist") next_list = ListAnswer::kCut;
            else if (command == "htmllist") next_list = ListAnswer::kWebPage;
            else if (!command.empty()) std::fprintf(stderr, "unknown command %s\n", command.c_str());
        }
    }).detach();

    const int code = RunOrvikaPCTool(static_cast<int>(options.program_args.size() - 1), options.program_args.data());
    std::_Exit(code);  // the command thread may still wait for input
}
