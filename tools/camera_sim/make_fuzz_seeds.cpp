// Writes the seeds of the camera fuzz targets from the simulator's own packets and documents:
//   camera_fuzz_seeds <corpus folder>   (the folder holds one subfolder per target)
// A packet seed is one byte choosing the size of the pieces the reader gets (byte + 1), then the
// camera's side of a connection; an HTTP seed is one byte choosing the body cap (255: the picture
// cap, else byte * 64), then the camera's answer. Run it again when the simulator's packets or
// documents change.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/camera/camera_protocol.h"
#include "app/camera/packet_layout.h"
#include "tools/camera_sim/camera_simulator.h"
#include "platform/image/jpeg_encoder.h"
#include "tools/camera_sim/file_list_documents.h"
#include "tools/camera_sim/live_view_server.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Element = CameraSimulator::Element;

// HandshakeStream, NoticesStream and BurstStream grow their result with this, packet after packet
// with no separator, as the bytes of one connection. `more` must not be `stream` itself, since the
// insertion may move the storage its iterators point into.
void Append(Bytes& stream, const Bytes& more) { stream.insert(stream.end(), more.begin(), more.end()); }

// What the simulator answers to a handshake of the given generation's first request.
Bytes HandshakeStream() {
    // Each status byte holds its own offset (0 to 223, so the cast loses nothing), which makes a
    // field read from the wrong place show up as a wrong value.
    std::vector<uint8_t> status(224);
    for (size_t i = 0; i < status.size(); ++i) status[i] = static_cast<uint8_t>(i);
    // The last arguments, 10, 28 and 35, are numbers that MovieVrParameters in
    // on_simulated_camera.cpp also passes as info ids.
    const std::vector<Element> parameters = {CameraSimulator::Bytes(32, 0x10, 10), CameraSimulator::Bytes(4, 0x28, 28),
                                             CameraSimulator::Bytes(32, 0x23, 35)};
    Bytes stream;
    // The order here is the order of the answers in the seed, because each request's answers are
    // appended before the next request is made.
    const uint32_t requests[] = {CameraCmd::SEND_APP_STATUS, CameraCmd::GET_DSC_STATUS, CameraCmd::GET_DSC_PARAM,
                                 CameraCmd::GET_DSC_KEY, CameraCmd::SEND_DATE_TIME, CameraCmd::SET_PRIVATE_PROFILE};
    for (const uint32_t command : requests) {
        // A new packet for each command keeps the data set for SEND_APP_STATUS out of the requests
        // that follow it.
        CameraSimulator::Packet request;
        request.header.command = command;
        request.header.type = SynAck::SYN_REQUEST;
        // These four bytes are the little-endian 32-bit word 2. SimulatedCamera::Answer treats a
        // SEND_APP_STATUS request with another first word as a mode change and does not pass it to
        // HandshakeAnswers.
        if (command == CameraCmd::SEND_APP_STATUS) request.data = {2, 0, 0, 0};
        for (const Bytes& answer : CameraSimulator::HandshakeAnswers(request, status, parameters, "KEY-0123456789"))
            Append(stream, answer);
    }
    return stream;
}

// Puts packets of different commands, types and element counts on one connection: the heartbeat
// and the last packet are given no elements, the parameter change three. A reader that carries
// something over from one packet to the next therefore meets a different shape each time.
Bytes NoticesStream() {
    Bytes stream;
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::SYN_HEARTBEAT));
    Append(stream, CameraSimulator::StatusNoticeBytes(10, 0x5A));
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::NOTIFY_DSC_SYSTEM_MSG, SynAck::SYN_NOTIFY, 0,
                                                {CameraSimulator::Words({0, 0x90000029u})}));
    Append(stream, CameraSimulator::PacketBytes(CameraCmd::NOTIFY_DSC_PARA_CHANGE, SynAck::SYN_NOTIFY, 0,
                                                {CameraSimulator::Words({35}), CameraSimulator::Bytes(32, 4, 35),
                                                 CameraSimulator::Bytes(4, 6, 28)}));
    // The fifth word is 4 here; SimulatedCamera::Answer puts kLiveViewSize1440x720 in the same
    // place of its LIVE_STREAM answer.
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
    // Forty notices in a row, each made with its own number. The cast keeps the value, as k stays
    // below 256; a count above 256 would make the second argument start again at 0.
    for (uint32_t k = 0; k < 40; ++k) Append(stream, CameraSimulator::StatusNoticeBytes(k, static_cast<uint8_t>(k)));
    return stream;
}

// The misbehaving endings: a header equal to the footer, a bad footer, lengths beyond any packet,
// a body broken off.
std::vector<std::pair<std::string, Bytes>> MalformedStreams() {
    std::vector<std::pair<std::string, Bytes>> streams;
    Bytes footer_header = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // The eight footer bytes are filled up with zeros to 64, so the reader gets a full block to
    // take as a header instead of a stream that merely stops early.
    footer_header.resize(64, 0);
    streams.emplace_back("footer_as_header", footer_header);
    Bytes bad_footer = CameraSimulator::PacketBytes(CameraCmd::CAPTURE, SynAck::ACK_ACTION);
    // The footer ends the packet, so changing the last byte spoils the footer alone and leaves the
    // header and its lengths as PacketBytes made them.
    bad_footer.back() = 1;
    streams.emplace_back("bad_footer", bad_footer);
    // The braces zero the fields not set below, so the seed does not depend on what was in memory.
    PacketHeader_t header{};
    header.command = CameraCmd::GET_DSC_PARAM;
    header.type = SynAck::ACK_SUCCESS;
    // Close enough to the 32-bit limit that a sum with it wraps: 0xFFFFFFF0 + 64 is 0x30 in 32
    // bits, a total of 48 that looks harmless.
    header.dataLength = 0xFFFFFFF0u;
    // Multiplied by an element size of 16, or a multiple of it, this count is 0 in 32 bits
    // (0x10000000 * 16 = 2^32).
    header.elementCount = 0x10000000u;
    const auto* raw = reinterpret_cast<const uint8_t*>(&header);
    // Nothing follows the header, so the body it announces never comes.
    streams.emplace_back("oversized_lengths", Bytes(raw, raw + sizeof(header)));
    Bytes cut = CameraSimulator::StatusNoticeBytes(3);
    // Keeps the first 188 bytes. This is a cut only while the notice is longer than that; resize
    // would fill a shorter one with zeros, and the seed would no longer break off.
    cut.resize(64 + 24 + 100);
    streams.emplace_back("body_cut_short", cut);
    return streams;
}

bool Write(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps each CR, LF and NUL as it is; text mode on Windows would write an LF as CR
    // LF and so change lengths and framing. A seed of the same name from an earlier run is
    // replaced.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // If the file could not be opened, the write above does nothing and the stream is still in its
    // failed state here, so the caller gets false.
    return static_cast<bool>(out);
}

bool WritePacketSeed(const std::filesystem::path& folder, const std::string& name, uint8_t piece_byte,
                     const Bytes& stream) {
    // The count-and-character constructor gives one byte even for a piece byte of 0. The cast
    // keeps the bits, so 255 is written as 0xFF.
    std::string bytes(1, static_cast<char>(piece_byte));
    bytes.append(stream.begin(), stream.end());
    return Write(folder / name, bytes);
}

// The head of an answer: the status line, `headers` (each ending with CR LF), the blank line.
std::string Head(int status, const std::string& headers) {
    // The reason depends only on the number, so 304 is sent as "304 OK". With empty `headers` the
    // status line is followed directly by the blank line; a header passed without its CR LF would
    // run into that blank line and leave the head open.
    return "HTTP/1.1 " + std::to_string(status) + (status < 400 ? " OK" : " Error") + "\r\n" + headers + "\r\n";
}

std::string WithLength(int status, const std::string& body, const std::string& headers = "") {
    // The length is taken from the body, so it is right by construction; the seeds with a wrong
    // length use Head and write it by hand. The caller's headers come first: for "info" and none
    // of them, the head has Content-Length: 4 and then Connection: close.
    return Head(status, headers + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n") + body;
}

// The body in chunks of `piece` bytes, the first with an extension, and a trailer after the last.
std::string Chunked(const std::string& body, size_t piece) {
    std::string out;
    // `piece` must not be 0, or `at` never advances. 128 bytes in pieces of 50 give the size lines
    // "32;name=value", "32" and "1c" (50, 50 and 28 in hexadecimal). An empty body gives just the
    // last chunk and the trailer.
    for (size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        char size[32];
        std::snprintf(size, sizeof(size), "%zx", part.size());
        out += std::string(size) + (at == 0 ? ";name=value" : "") + "\r\n" + part + "\r\n";
    }
    return out + "0\r\nX-Trailer: 1\r\n\r\n";
}

std::string SmallJpeg() {
    // One flat colour in 8 x 8 pixels of four bytes keeps the picture small, and with it the seeds
    // that carry it.
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x60);
    std::vector<uint8_t> jpeg;
    platform::CJpegEncoder::Encode(pixels.data(), 8, 8, 8 * 4, 75, {}, jpeg);
    return std::string(jpeg.begin(), jpeg.end());
}

// The second generation's picture port: a multipart stream whose part carries its picture length
// in "Content-length", a blank line and a 12-byte frame header before the picture.
std::string PicturePortPart(const std::string& picture, const std::string& length_text) {
    // The length is passed as text so that a seed can claim "-4" or "999999999" over a real
    // picture. It counts the picture without the 12-byte frame header. That header has a CR LF
    // inside it, so a reader must skip it by count and not by looking for a line end. The explicit
    // 12 is the full length of the literal.
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-length: " + length_text + "\r\n\r\n" +
           std::string("\x7F\x7F\r\n\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F", 12) + picture + "\r\n";
}

// The answers of the camera's web servers: lists, pictures and control answers as the simulator's
// documents make them, each way of ending a body, and the malformed ones.
std::vector<std::pair<std::string, std::string>> HttpAnswers() {
    const std::string cap(1, '\xFF');  // the picture cap
    const std::string list = camera_sim::FileListDocument(3);
    const std::string jpeg = SmallJpeg();
    // The boundary named here has to match the "--frame" that PicturePortPart and the handwritten
    // parts begin with.
    const std::string multipart_head = Head(200, "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n");
    const std::string chunked_head = Head(200, "Transfer-Encoding: chunked\r\n");
    // Exactly the cap that a first byte of 1 chooses (1 * 64), so one added "!" makes 65 bytes and
    // goes just beyond it.
    const std::string body64(64, 'b');
    // Each name becomes a file name in main, so it must be unique or the later seed replaces the
    // earlier. The two "beyond_256" rows count from "--frame": with 240 pad bytes the pad ends at
    // 256 and the blank line comes after it; with 200 the blank line ends at 239, and the 40 bytes
    // after it run on to 279. The overflowing length and chunk size do not fit 64 bits, while
    // 7fffffffffffffff is the largest signed 64-bit value.
    std::vector<std::pair<std::string, std::string>> answers = {
        // Well-formed, with the picture cap.
        {"list_length", cap + WithLength(200, list, "Content-Type: text/xml\r\n")},
        {"list_second_length", cap + WithLength(200, camera_sim::FileListDocument(2, camera_sim::ListDialect::kSecond))},
        {"list_chunked", cap + chunked_head + Chunked(list, 37)},
        {"list_until_close", cap + Head(200, "Connection: close\r\n") + list},
        {"list_broken_chunked", cap + chunked_head + Chunked(camera_sim::ListBrokenAfter(1), 64)},
        {"picture_length", cap + WithLength(200, jpeg, "Content-Type: image/jpeg\r\n")},
        {"picture_length_http10", cap + "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg},
        {"picture_port_multipart", cap + multipart_head + PicturePortPart(jpeg, std::to_string(jpeg.size())) +
                                       PicturePortPart(jpeg, std::to_string(jpeg.size()))},
        {"live_view_second_form", cap + multipart_head +
                                      LiveViewServer::SecondFormPart(std::vector<uint8_t>(jpeg.begin(), jpeg.end()), "Content-length")},
        {"live_view_first_form", cap + multipart_head + LiveViewServer::FirstFormPart(std::vector<uint8_t>(40, 0xD8))},
        {"control_info", cap + WithLength(200, "info")},
        {"control_empty", cap + WithLength(200, "")},
        {"no_content", cap + Head(204, "")},
        {"not_modified", cap + Head(304, "Content-Length: 10\r\n")},
        {"not_found", cap + WithLength(404, "<html>not found</html>")},
        {"error_chunked", cap + Head(503, "Transfer-Encoding: chunked\r\n") + Chunked("busy", 2)},
        {"status_without_reason", cap + "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok"},
        {"header_case_and_blanks", cap + "HTTP/1.1 200 OK\r\ncontent-length:\t5 \r\nX-Empty:\r\n\r\nhello"},
        // Bodies at and beyond a small cap.
        {"cap_exact_length", '\x01' + WithLength(200, body64)},
        {"cap_exceeded_length", '\x01' + WithLength(200, body64 + "!")},
        {"cap_exceeded_chunked", '\x01' + chunked_head + Chunked(body64 + body64, 50)},
        {"cap_exceeded_until_close", '\x01' + Head(200, "") + body64 + "!"},
        {"cap_zero_empty_body", '\x00' + WithLength(200, "")},
        // Cut off.
        {"empty", cap},
        {"cut_in_status_line", cap + std::string("HTTP/1.1 20")},
        {"cut_in_headers", cap + std::string("HTTP/1.1 200 OK\r\nContent-Le")},
        {"cut_in_body_length", cap + Head(200, "Content-Length: 100\r\n") + "only ten b"},
        {"cut_in_chunk", cap + chunked_head + "10\r\nfive!"},
        {"cut_after_chunk", cap + chunked_head + "5\r\nhello"},
        {"cut_in_chunk_line", cap + chunked_head + "5\r\nhello\r\n1"},
        {"cut_in_multipart_head", cap + multipart_head + "--frame\r\nContent-length: 3"},
        // Malformed.
        {"huge_content_length", cap + Head(200, "Content-Length: 999999999999\r\n") + "x"},
        {"overflowing_content_length", cap + Head(200, "Content-Length: 99999999999999999999999\r\n") + "xyz"},
        {"negative_content_length", cap + Head(200, "Content-Length: -5\r\n") + "xyz"},
        {"two_content_lengths", cap + Head(200, "Content-Length: 2\r\nContent-Length: 5\r\n") + "hello"},
        {"length_and_chunked", cap + Head(200, "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") + Chunked("hello", 5)},
        {"other_transfer_coding", cap + Head(200, "Transfer-Encoding: gzip, chunked\r\n") + Chunked("hello", 5)},
        {"bad_chunk_size", cap + chunked_head + "zz\r\nhello\r\n0\r\n\r\n"},
        {"negative_chunk_size", cap + chunked_head + "-1\r\nhello\r\n0\r\n\r\n"},
        {"overflowing_chunk_size", cap + chunked_head + "fffffffffffffffffff\r\nhello\r\n0\r\n\r\n"},
        {"chunk_larger_than_data", cap + chunked_head + "7fffffffffffffff\r\nhello\r\n"},
        {"chunk_without_crlf_after", cap + chunked_head + "5\r\nhelloXX3\r\nabc\r\n0\r\n\r\n"},
        {"header_without_colon", cap + Head(200, "Content-Length 5\r\nJunk\r\n") + "hello"},
        {"folded_header", cap + Head(200, "X-Long: a\r\n b\r\nContent-Length: 1\r\n") + "z"},
        {"lf_only_lines", cap + std::string("HTTP/1.1 200 OK\nContent-Length: 2\n\nok")},
        {"bare_cr_in_header", cap + Head(200, "Content-Length: 2\rX: y\r\n") + "ok"},
        {"nul_in_header", cap + Head(200, std::string("X-A: a") + '\0' + "b\r\nContent-Length: 2\r\n") + "ok"},
        {"negative_status", cap + std::string("HTTP/1.1 -12 Odd\r\nContent-Length: 2\r\n\r\nok")},
        {"four_digit_status", cap + std::string("HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\nok")},
        {"not_http", cap + std::string("ICY 200 OK\r\n\r\nstream")},
        {"interim_then_final", cap + std::string("HTTP/1.1 100 Continue\r\n\r\n") + WithLength(200, "final")},
        {"blank_line_only", cap + std::string("\r\n\r\n")},
        {"multipart_without_length", cap + multipart_head + "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg},
        {"multipart_huge_length", cap + multipart_head + PicturePortPart(jpeg, "999999999")},
        {"multipart_negative_length", cap + multipart_head + PicturePortPart(jpeg, "-4")},
        {"multipart_blank_beyond_256", cap + multipart_head + "--frame\r\nX-Pad: " + std::string(240, 'p') +
                                           "\r\nContent-length: 4\r\n\r\n" + std::string(12, 'h') + "pict"},
        {"multipart_frame_header_beyond_256", cap + multipart_head + "--frame\r\nX-Pad: " + std::string(200, 'p') +
                                                  "\r\nContent-length: 4\r\n\r\n" + std::string(40, 'h') + "pict"},
    };
    return answers;
}

}  // namespace

// Returns 0 when every write succeeded, 1 when one failed and 2 when the arguments are wrong.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    const std::filesystem::path packets = corpus / "camera_packet_fuzz";
    const std::filesystem::path lists = corpus / "file_list_fuzz";
    // Creates missing parents too and accepts a folder that is already there, leaving its other
    // files alone. It must come before the writes, as opening a file does not create its folder; a
    // failure throws.
    std::filesystem::create_directories(packets);
    std::filesystem::create_directories(lists);

    bool ok = true;
    // Whole pieces, one byte at a time, and pieces of 7 bytes that split every header.
    const struct {
        const char* suffix;
        // One less than the piece size: 255 gives 256 bytes, the largest a byte can choose, 0
        // gives 1 and 6 gives 7.
        uint8_t piece_byte;
    } pieces[] = {{"whole", 255}, {"bytewise", 0}, {"split7", 6}};
    const std::pair<const char*, Bytes> streams[] = {
        {"handshake", HandshakeStream()}, {"notices", NoticesStream()}, {"burst", BurstStream()}};
    for (const auto& [name, stream] : streams) {
        // Three streams in three piece sizes make nine files, such as "burst_split7". Unlike &&,
        // &= still calls the function after a failure, so one bad write does not keep the other
        // seeds from being tried.
        for (const auto& piece : pieces) ok &= WritePacketSeed(packets, std::string(name) + "_" + piece.suffix, piece.piece_byte, stream);
    }
    // These go out in the largest pieces only.
    for (const auto& [name, stream] : MalformedStreams()) ok &= WritePacketSeed(packets, name, 255, stream);

    using camera_sim::ListDialect;
    // The list seeds are the bare document, with no choosing byte in front.
    ok &= Write(lists / "list_first_third", camera_sim::FileListDocument(5));
    ok &= Write(lists / "list_second", camera_sim::FileListDocument(5, ListDialect::kSecond));
    ok &= Write(lists / "list_empty", camera_sim::FileListDocument(0));
    ok &= Write(lists / "list_broken", camera_sim::ListBrokenAfter(3));
    std::string endless = camera_sim::EndlessListHead();
    // Nothing is appended after the eighth element, so the document stops there without an end.
    for (size_t k = 0; k < 8; ++k) endless += camera_sim::FileElement(k);
    ok &= Write(lists / "list_endless_cut", endless);
    const std::filesystem::path answers = corpus / "camera_http_fuzz";
    std::filesystem::create_directories(answers);
    // The choosing byte is already the first byte of each answer, so Write is enough here.
    for (const auto& [name, answer] : HttpAnswers()) ok &= Write(answers / name, answer);
    if (!ok) std::fprintf(stderr, "could not write the seeds under %s\n", corpus.c_str());
    return ok ? 0 : 1;
}
