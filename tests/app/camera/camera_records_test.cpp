/*
 * Builds camera answers with CPacketPacker, strips them to what the reader would keep, and checks
 * what the parsers write into the fixed-layout records, mostly byte by byte. Each parsing test
 * follows one path: pack elements, serialise, wrap the bytes in a ReceivedPacket, parse into a
 * record. Expected offsets are written as plain numbers, so moving a field in a record breaks
 * these tests. The remaining tests check the slot table, the two status conversions and the Wi-Fi
 * profile mapping without a packet.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/camera/camera_protocol.h"
#include "app/camera/dsc_params.h"
#include "app/camera/dsc_status.h"
#include "app/camera/packet_packer.h"
#include "app/camera/private_profile_element.h"
#include "app/camera/wifi_ino_parser_base.h"
#include "camera_test_util.h"

namespace {

// A received packet as the reader keeps it: the serialised packet without its footer.
std::vector<uint8_t> Received(const CPacketPacker& packet) {
    std::vector<uint8_t> bytes = packet.Serialize();
    // The footer is the last 8 bytes. The subtraction is unsigned, so the serialised packet must
    // hold at least 8 bytes.
    bytes.resize(bytes.size() - 8);
    return bytes;
}

TEST(DscParamsTest, SlotsTileTheRecordWithoutOverlap) {
    // One entry per record byte, holding the info id that claimed it. Ids start at 1, so 0 can
    // mean unclaimed.
    std::vector<int> owner(sizeof(DscParams_t), 0);
    for (uint32_t id = 1; id <= 38; ++id) {
        const DscParamSlot slot = DscParamSlotOf(id);
        // An empty slot is the answer for an unknown id; without this check the inner loop would
        // pass over it silently.
        ASSERT_GT(slot.size, 0u) << id;
        for (uint32_t i = slot.offset; i < slot.offset + slot.size; ++i) {
            ASSERT_EQ(owner[i], 0) << "info id " << id << " overlaps " << owner[i] << " at " << i;
            owner[i] = static_cast<int>(id);
        }
    }
    // Only the info id word and the four bytes at 612 belong to no slot.
    for (size_t i = 0; i < owner.size(); ++i) {
        const bool free_byte = i < 4 || (i >= 612 && i < 616);
        EXPECT_EQ(owner[i] == 0, free_byte) << i;
    }
    // The ids on either side of the valid range 1 to 38 must give an empty slot.
    EXPECT_EQ(DscParamSlotOf(0).size, 0u);
    EXPECT_EQ(DscParamSlotOf(39).size, 0u);
}

TEST(CameraParserTest, ParameterAnswerFillsSlotsByInfoId) {
    LogCapture log;
    const std::vector<uint8_t> info10(32, 0x10);
    const std::vector<uint8_t> info28(4, 0x28);
    const std::vector<uint8_t> unknown(8, 0x40);
    CPacketPacker packet(CameraCmd::GET_DSC_PARAM, SynAck::ACK_SUCCESS, 5);
    packet.AddElement(info10.data(), 32, 10);
    // Id 40 lies beyond the last slot and sits between two known ids, so the parser must carry on
    // after an element it cannot place.
    packet.AddElement(unknown.data(), 8, 40);
    packet.AddElement(info28.data(), 4, 28);
    const std::vector<uint8_t> bytes = Received(packet);
    const ReceivedPacket received(bytes.data(), bytes.size());
    DscParams_t record{};
    ASSERT_TRUE(parseDscParams(&received, &record));
    EXPECT_EQ(record.infoId, 5u);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 4; i < sizeof(record); ++i) {
        // Info 10 fills 32 bytes from 356 and info 28 fills 4 bytes from 1628. The rest must stay
        // zero, so a stray 0x40 from the unknown element would show up. The loop starts at 4
        // because the first word is the info id.
        const uint8_t expected = (i >= 356 && i <= 387) ? 0x10 : (i >= 1628 && i <= 1631) ? 0x28 : 0;
        ASSERT_EQ(raw[i], expected) << i;
    }
    // The log prints hexadecimal: 0x28 is 40, the unknown element. Info id 28 would read 0x1C.
    EXPECT_EQ(log.Count("Unknown InfoID:0x00000028\n"), 1u);
}

TEST(CameraParserTest, WrongCommandOrCountLeavesOutputsEmpty) {
    const std::vector<uint8_t> element(224, 7);
    CPacketPacker status_twice(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0);
    status_twice.AddElement(element.data(), 224, 0);
    status_twice.AddElement(element.data(), 224, 0);
    std::vector<uint8_t> bytes = Received(status_twice);
    ReceivedPacket received(bytes.data(), bytes.size());
    DscStatusElement_t status{};
    // A non-zero fill proves that the parser clears the output itself even when it refuses the
    // packet.
    std::memset(&status, 0xEE, sizeof(status));
    EXPECT_FALSE(parseDscStatus(&received, &status));
    for (uint8_t b : status.bytes) ASSERT_EQ(b, 0);

    CPacketPacker key_packet(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0);
    key_packet.AddElement(element.data(), 80, 0);
    bytes = Received(key_packet);
    received = ReceivedPacket(bytes.data(), bytes.size());
    DscKey_t key{};
    EXPECT_FALSE(parseDscKey(&received, &key));  // a key of another command's answer
    DscParams_t params{};
    EXPECT_FALSE(parseDscParams(&received, &params));
    EXPECT_EQ(params.infoId, kDscParamsAll);
    // A null packet is refused, not dereferenced.
    EXPECT_FALSE(parseDscParams(nullptr, &params));
}

// Descriptors come from the camera: none may make the parser read outside what was received.
TEST(CameraParserTest, ElementsOutsideTheDataAreaAreSkipped) {
    LogCapture log;
    const std::vector<uint8_t> short_element(8, 0x35);  // the info-35 slot needs 32
    const std::vector<uint8_t> info28(4, 0x28);
    CPacketPacker packet(CameraCmd::GET_DSC_PARAM, SynAck::ACK_SUCCESS, 0);
    packet.AddElement(info28.data(), 4, 28);
    packet.AddElement(short_element.data(), 8, 35);
    std::vector<uint8_t> bytes = Received(packet);
    ElementDescriptor_t far{};
    // Close to the 32-bit limit: 0xFFFFFFF0 plus the 64 bytes before the descriptors wraps to
    // 0x30, so a range check made on a wrapped 32-bit sum would accept it.
    far.offset = 0xFFFFFFF0u;
    far.size = 4;
    far.infoId = 29;
    // A third descriptor announced by the header but cut off by the end of the packet.
    PacketHeader_t header{};
    std::memcpy(&header, bytes.data(), sizeof(header));
    header.elementCount = 40;
    // The false count goes into a copy, because the original bytes are parsed again below with
    // their true count of two.
    std::vector<uint8_t> truncated = bytes;
    std::memcpy(truncated.data(), &header, sizeof(header));
    for (auto* data : {&bytes, &truncated}) {
        const ReceivedPacket received(data->data(), data->size());
        DscParams_t record{};
        parseDscParams(&received, &record);
        // Eight bytes offered for a 32-byte slot are dropped whole, not copied in part, so even
        // the slot's first word stays zero.
        EXPECT_EQ(record.Word(DscParamOffset::kInfo35Current), 0u);
    }
    // A descriptor pointing far beyond the data.
    std::memcpy(bytes.data() + 64 + 24, &far, sizeof(far));
    const ReceivedPacket received(bytes.data(), bytes.size());
    DscParams_t record{};
    // The far descriptor has replaced the one for info 35. A bad descriptor costs only its own
    // element: the parse succeeds and info 28 still arrives.
    ASSERT_TRUE(parseDscParams(&received, &record));
    EXPECT_EQ(record.Word(DscParamOffset::kInfo28UnfoldMode), 0x28282828u);
    EXPECT_EQ(record.Word(DscParamSlotOf(29).offset), 0u);
    // The count runs over all three parses above, since they share one log.
    EXPECT_GE(log.Count("Element out of range"), 2u);

    // A status element shorter than 224 bytes is not read.
    CPacketPacker status(CameraCmd::GET_DSC_STATUS, SynAck::ACK_SUCCESS, 0);
    status.AddElement(short_element.data(), 8, 0);
    bytes = Received(status);
    const ReceivedPacket short_status(bytes.data(), bytes.size());
    DscStatusElement_t element{};
    EXPECT_FALSE(parseDscStatus(&short_status, &element));
}

TEST(CameraParserTest, StatusConversions) {
    DscStatusElement_t element{};
    // Each byte holds its index plus one, so a copied byte tells where it came from and cannot be
    // mistaken for an untouched zero.
    for (size_t i = 0; i < sizeof(element.bytes); ++i) element.bytes[i] = static_cast<uint8_t>(i + 1);
    const uint32_t w72 = 5, w76 = 6, w80 = 7;
    std::memcpy(element.bytes + 72, &w72, 4);
    std::memcpy(element.bytes + 76, &w76, 4);
    std::memcpy(element.bytes + 80, &w80, 4);
    DscStatus_t ordinary{};
    DscStatus_t old{};
    CopyDscStatus(element, &ordinary);
    CopyOldDscStatus(element, &old);
    EXPECT_EQ(ordinary.word72, 5u);
    EXPECT_EQ(ordinary.word76, 6u);
    EXPECT_EQ(ordinary.word80, 7u);
    // The old conversion ignores the 5, 6 and 7 in the element and puts fixed values in these
    // three words.
    EXPECT_EQ(old.word72, 0xFFFFFFFFu);
    EXPECT_EQ(old.word76, 0u);
    EXPECT_EQ(old.word80, 0xFFFFFFFFu);
    for (const DscStatus_t* status : {&ordinary, &old}) {
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(status);
        for (size_t i = 0; i < sizeof(DscStatus_t); ++i) {
            // Bytes 52 to 55, 60 to 63, 84 to 87 and everything from 116 on are not copied by
            // either conversion and keep the zero they started with.
            const bool not_taken = (i >= 52 && i < 56) || (i >= 60 && i < 64) || (i >= 84 && i < 88) || i >= 116;
            const bool replaced = status == &old && i >= 72 && i < 84;
            if (not_taken) {
                ASSERT_EQ(raw[i], 0) << i;
            } else if (!replaced && !(i >= 72 && i < 84)) {
                ASSERT_EQ(raw[i], element.bytes[i]) << i;
            }
        }
    }
    // The bytes 0x21 to 0x24 stand at indexes 32 to 35, so this field is the little-endian word at
    // offset 32.
    EXPECT_EQ(ordinary.remainRecTime, 0x24232221u);
}

TEST(PrivateProfileElementTest, TextsAndTimeOutMapBothWays) {
    Profile_t profile{};
    std::memset(profile.ssid, 'S', sizeof(profile.ssid));  // no zero byte: cut to 31
    std::strcpy(profile.passPhrase, "secret");
    profile.timeoutIndex = 2;
    const PrivateProfileElement_t element = PrivateProfileElement_t::FromProfile(profile, 2);
    EXPECT_EQ(element.timeoutSeconds, 300u);
    // The second argument of FromProfile ends up in word160; it equals the time-out index here
    // only by the choice of values.
    EXPECT_EQ(element.word160, 2u);
    EXPECT_EQ(std::string(element.ssid), std::string(31, 'S'));
    EXPECT_STREQ(element.passPhrase, "secret");

    const struct {
        uint32_t seconds;
        int index;
    } cases[] = {{0, 0}, {180, 1}, {300, 2}, {600, 3}, {450, -1}};
    // Seconds map back only on an exact match: 450 lies between two known time-outs and gives -1,
    // not the nearest index.
    for (const auto& c : cases) {
        PrivateProfileElement_t from_camera{};
        from_camera.timeoutSeconds = c.seconds;
        // With no zero byte in the field, reading must stop at its end; 63 characters remain,
        // leaving room for the terminator.
        std::memset(from_camera.passPhrase, 'p', sizeof(from_camera.passPhrase));
        const Profile_t read = from_camera.ToProfile();
        EXPECT_EQ(read.timeoutIndex, c.index) << c.seconds;
        EXPECT_EQ(std::string(read.passPhrase), std::string(63, 'p'));
    }
}

}  // namespace
