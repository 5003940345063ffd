// Writes the seeds of the camera fuzz targets from the simulator's own packets and documents:
//   camera_fuzz_seeds <corpus folder>   (the folder holds one subfolder per target)
// A packet seed is one byte choosing the size of the pieces the reader gets (byte + 1), then the
// camera's side of a connection. Run it again when the simulator's packets change.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/camera/camera_protocol.h"
#include "app/camera/packet_layout.h"
#include "tools/camera_sim/camera_simulator.h"
#include "tools/camera_sim/file_list_documents.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Element = CameraSimulator::Element;

void Append(Bytes& stream, const Bytes& more) { stream.insert(stream.end(), more.begin(), more.end()); }

// What the simulator answers to a handshake of the given generation's first request.
Bytes HandshakeStream() {
    std::vector<uint8_t> status(224);
    for (size_t i = 0; i < status.size(); ++i) status[i] = static_cast<uint8_t>(i);
    const std::vector<Element> parameters = {CameraSimulator::Bytes(32, 0x10, 10), CameraSimulator::Bytes(4, 0x28, 28),
                                             CameraSimulator::Bytes(32, 0x23, 35)};
    Bytes stream;
    const uint32_t requests[] = {CameraCmd::SEND_APP_STATUS, CameraCmd::GET_DSC_STATUS, CameraCmd::GET_DSC_PARAM,
                                 CameraCmd::GET_DSC_KEY, CameraCmd::SEND_DATE_TIME, CameraCmd::SET_PRIVATE_PROFILE};
    for (const uint32_t command : requests) {
        CameraSimulator::Packet request;
        request.header.command = command;
        request.header.type = SynAck::SYN_REQUEST;
        if (command == CameraCmd::SEND_APP_STATUS) request.data = {2, 0, 0, 0};
        for (const Bytes& answer : CameraSimulator::HandshakeAnswers(request, status, parameters, "KEY-0123456789"))
            Append(stream, answer);
    }
    return stream;
}

Bytes NoticesStream() {
    Bytes stream;
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::SYN_HEARTBEAT));
    Append(stream, CameraSimulator::StatusNoticeBytes(10, 0x5A));
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::NOTIFY_DSC_SYSTEM_MSG, SynAck::SYN_NOTIFY, 0,
                                                {CameraSimulator::Words({0, 0x90000029u})}));
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::NOTIFY_DSC_PARA_CHANGE, SynAck::SYN_NOTIFY, 0,
                                                {CameraSimulator::Words({35}), CameraSimulator::Bytes(32, 4, 35),
                                                 CameraSimulator::Bytes(4, 6, 28)}));
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::LIVE_STREAM, SynAck::ACK_SUCCESS, 0,
                                                {CameraSimulator::Words({1, 0, 0, 0, 4, 0, 0, 0})}));
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::MOVIE_RECORD, SynAck::ACK_REC_READY, 0,
                                                {CameraSimulator::Words({1, 0}), CameraSimulator::Words({7, 0, 0, 0, 4, 0, 0, 0})}));
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::GET_PRIVATE_PROFILE, SynAck::ACK_SUCCESS, 0,
                                                {CameraSimulator::Bytes(228, 0x41)}));
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::CAPTURE, SynAck::ACK_CAP_READY));
    return stream;
}

Bytes BurstStream() {
    Bytes stream;
    for (uint32_t k = 0; k < 40; ++k) Append(stream, CameraSimulator::StatusNoticeBytes(k, static_cast<uint8_t>(k)));
    return stream;
}

// The misbehaving endings: a header equal to the footer, a bad footer, lengths beyond any packet,
// a body broken off.
std::vector<std::pair<std::string, Bytes>> MalformedStreams() {
    std::vector<std::pair<std::string, Bytes>> streams;
    Bytes footer_header = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    footer_header.resize(64, 0);
    streams.emplace_back("footer_as_header", footer_header);
    Bytes bad_footer = CameraSimulator::PacketBytes(CameraCmd::CAPTURE, SynAck::ACK_ACTION);
    bad_footer.back() = 1;
    streams.emplace_back("bad_footer", bad_footer);
    PacketHeader_t header{};
    header.command = CameraCmd::GET_DSC_PARAM;
    header.type = SynAck::ACK_SUCCESS;
    header.dataLength = 0xFFFFFFF0u;
    header.elementCount = 0x10000000u;
    const auto* raw = reinterpret_cast<const uint8_t*>(&header);
    streams.emplace_back("oversized_lengths", Bytes(raw, raw + sizeof(header)));
    Bytes cut = CameraSimulator::StatusNoticeBytes(3);
    cut.resize(64 + 24 + 100);
    streams.emplace_back("body_cut_short", cut);
    return streams;
}

bool Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WritePacketSeed(const std::filesystem::path& folder, const std::string& name, uint8_t piece_byte,
                     const Bytes& stream) {
    std::string bytes(1, static_cast<char>(piece_byte));
    bytes.append(stream.begin(), stream.end());
    return Write(folder / name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    const std::filesystem::path packets = corpus / "camera_packet_fuzz";
    const std::filesystem::path lists = corpus / "file_list_fuzz";
    std::filesystem::create_directories(packets);
    std::filesystem::create_directories(lists);

    bool ok = true;
    // Whole pieces, one byte at a time, and pieces of 7 bytes that split every header.
    const struct {
        const char* suffix;
        uint8_t piece_byte;
    } pieces[] = {{"whole", 255}, {"bytewise", 0}, {"split7", 6}};
    const std::pair<const char*, Bytes> streams[] = {
        {"handshake", HandshakeStream()}, {"notices", NoticesStream()}, {"burst", BurstStream()}};
    for (const auto& [name, stream] : streams) {
        for (const auto& piece : pieces) ok &= WritePacketSeed(packets, std::string(name) + "_" + piece.suffix, piece.piece_byte, stream);
    }
    for (const auto& [name, stream] : MalformedStreams()) ok &= WritePacketSeed(packets, name, 255, stream);

    using camera_sim::ListDialect;
    ok &= Write(lists / "list_first_third", camera_sim::FileListDocument(5));
    ok &= Write(lists / "list_second", camera_sim::FileListDocument(5, ListDialect::kSecond));
    ok &= Write(lists / "list_empty", camera_sim::FileListDocument(0));
    ok &= Write(lists / "list_broken", camera_sim::ListBrokenAfter(3));
    std::string endless = camera_sim::EndlessListHead();
    for (size_t k = 0; k < 8; ++k) endless += camera_sim::FileElement(k);
    ok &= Write(lists / "list_endless_cut", endless);
    if (!ok) std::fprintf(stderr, "could not write the seeds under %s\n", corpus.c_str());
    return ok ? 0 : 1;
}
