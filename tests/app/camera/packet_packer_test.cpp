/*
 * Checks the byte layout of camera packets by serializing them and reading words at fixed offsets.
 * A packet is a 64-byte header, one 24-byte descriptor for each element, the elements' data end to
 * end, and an 8-byte footer of four 0xFF and four zero bytes. Adding an element therefore moves
 * the data start and updates the element count and data length in the header. The last tests cover
 * the version parser and the lookup of command and type names.
 */
#include "app/camera/packet_packer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/camera/camera_protocol.h"

namespace {

// Copies instead of casting, so the offset need not be aligned. The caller must keep offset + 4
// within the packet, as there is no check here.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

TEST(PacketPackerTest, HeartbeatAnswerIsExactly72KnownBytes) {
    const CPacketPacker packet(CameraCmd::GET_MOBILE_HEARTBEAT, SynAck::ACK_RESPONSE, 0);
    // Words are little-endian: 0x2E is protocol version 46, D2 07 at offset 8 is the command and
    // 01 10 00 80 at offset 12 is the type 0x80001001.
    std::vector<uint8_t> expected = {0x2E, 0, 0, 0, 0, 0, 0, 0, 0xD2, 0x07, 0, 0, 0x01, 0x10, 0, 0x80,
                                     0,    0, 0, 0, 1, 0, 0, 0, 0,    0,    0, 0, 0,    0,    0, 0};
    // Zeros fill the header up to 64 bytes, and the 8-byte footer makes 72.
    expected.resize(64, 0);
    expected.insert(expected.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    EXPECT_EQ(packet.Serialize(), expected);
}

TEST(PacketPackerTest, DescriptorsCarryRunningOffsetsAndData) {
    std::vector<uint8_t> first(8, 0x11);
    std::vector<uint8_t> second(224, 0x22);
    CPacketPacker packet(CameraCmd::SET_DSC_PARAM, SynAck::SYN_REQUEST, 35);
    packet.AddElement(first.data(), 8, 7);
    packet.AddElement(second.data(), 224, 35);
    const std::vector<uint8_t> bytes = packet.Serialize();
    // 64 for the header, 48 for two descriptors, 8 + 224 of data and 8 for the footer: 352 bytes.
    ASSERT_EQ(bytes.size(), 64u + 2 * 24 + 232 + 8);
    EXPECT_EQ(WordAt(bytes, 4), 232u);   // data length
    EXPECT_EQ(WordAt(bytes, 16), 35u);   // info id
    EXPECT_EQ(WordAt(bytes, 28), 2u);    // element count
    // {offset, size, info id, 0, 0 0}
    EXPECT_EQ(WordAt(bytes, 64), 0u);
    EXPECT_EQ(WordAt(bytes, 68), 8u);
    EXPECT_EQ(WordAt(bytes, 72), 7u);
    // Offsets count from the start of the data area, not of the packet, so the second element
    // begins at 8, right behind the first.
    EXPECT_EQ(WordAt(bytes, 88), 8u);
    EXPECT_EQ(WordAt(bytes, 92), 224u);
    EXPECT_EQ(WordAt(bytes, 96), 35u);
    for (size_t i : {76, 80, 84, 100, 104, 108}) EXPECT_EQ(WordAt(bytes, i), 0u) << i;
    // The data starts at 64 + 2 * 24 = 112. The first element takes 112 to 119, the second 120 to
    // 343, and the footer follows at 344.
    EXPECT_EQ(bytes[112], 0x11);
    EXPECT_EQ(bytes[119], 0x11);
    EXPECT_EQ(bytes[120], 0x22);
    EXPECT_EQ(bytes[343], 0x22);
    EXPECT_EQ(WordAt(bytes, 344), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(bytes, 348), 0u);
}

TEST(PacketPackerTest, OneElementOf48BytesIs144Bytes) {
    const uint8_t element[48] = {};
    CPacketPacker packet(CameraCmd::SEND_APP_STATUS, SynAck::SYN_REQUEST, 0);
    packet.AddElement(element, 48, 0);
    const std::vector<uint8_t> bytes = packet.Serialize();
    // 64 + 24 + 48 + 8.
    EXPECT_EQ(bytes.size(), 144u);
    EXPECT_EQ(WordAt(bytes, 4), 48u);
    EXPECT_EQ(WordAt(bytes, 28), 1u);
    EXPECT_EQ(WordAt(bytes, 20), 1u);  // ct
    EXPECT_EQ(WordAt(bytes, 24), 0u);  // idx
    for (size_t i = 32; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(PacketPackerTest, TwentyFirstElementChangesNothing) {
    const uint8_t element[4] = {1, 2, 3, 4};
    CPacketPacker packet(CameraCmd::DEL_FILE, SynAck::SYN_REQUEST, 0);
    for (int i = 0; i < 20; ++i) packet.AddElement(element, 4, static_cast<uint32_t>(i));
    const std::vector<uint8_t> twenty = packet.Serialize();
    // Twenty elements are the limit. One more is ignored without an error, so neither the header
    // counts nor the data may change.
    packet.AddElement(element, 4, 99);
    EXPECT_EQ(packet.Serialize(), twenty);
    EXPECT_EQ(packet.ElementCount(), 20);
    EXPECT_EQ(packet.Header().elementCount, 20u);
}

TEST(PacketPackerTest, ProtocolVersionParsesThreeParts) {
    EXPECT_EQ(CPacketPacker::getProtocolVersion(), 46u);
    // The first part goes into the top byte, the second into the next and the third into the low
    // end: 1 << 24 | 2 << 16 | 3.
    EXPECT_EQ(CPacketPacker::getProtocolVersion("1.2.3"), 0x01020003u);
    // Text without three parts gives 0xFFFFFFFF, which serves as the error value.
    EXPECT_EQ(CPacketPacker::getProtocolVersion("0.46"), 0xFFFFFFFFu);
    EXPECT_EQ(CPacketPacker::getProtocolVersion(""), 0xFFFFFFFFu);
}

TEST(PacketPackerTest, NamesOfCommandsAndTypes) {
    const struct {
        uint32_t value;
        bool command;
        const char* name;
    } cases[] = {
        {1234, true, "unknown:000004D2"},
        {CameraCmd::GET_UPDATE_FW_INFOR, true, "GET_UPDATE_FW_INFOR"},
        {CameraCmd::NOTIFY_DSC_STATUS, true, "NOTIFY_DSC_STATUS"},
        {CameraCmd::MAX, true, "MAX"},
        {0x80005004u, false, "ACK_LENS_PARKING"},
        {SynAck::ACK_NOT_SUPORT, false, "ACK_NOT_SUPORT"},
        {SynAck::ACK_MAX, false, "ACK_MAX"},
        {0x80001007u, false, "unknown:80001007"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Commands and types have separate lookups, so the flag picks one. An unknown value is
        // printed as eight hex digits: 1234 becomes 000004D2.
        EXPECT_EQ(c.command ? commandName(c.value) : synAckName(c.value), c.name);
    }
}

}  // namespace
