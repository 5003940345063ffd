/*
 * Builds the 84-byte EXIF maker note in two steps, first as a filled struct and then as a plain
 * byte copy for the JPEG writer, after asking the render thread whether an effect is active.
 */
#include "app/stitch/maker_note.h"

#include <cstring>

#include "app/render/render_messages.h"
#include "app/render/render_thread.h"

MakerNote_t MakeMakerNote(uint16_t viewKindA, uint16_t viewKindB, bool effectActive) {
    MakerNote_t note{};
    note.byteOrder[0] = 'I';
    note.byteOrder[1] = 'I';
    note.magic = 42;
    note.countOffset = 8;
    note.entryCount = 4;
    note.entries[0] = {0x030F, 3, 1, {}};
    // Copied in the machine's own byte order, so the "II" mark holds only on a little-endian
    // machine.
    std::memcpy(note.entries[0].value, &viewKindA, 2);
    note.entries[1] = {0x0310, 3, 1, {}};
    std::memcpy(note.entries[1].value, &viewKindB, 2);
    note.entries[2] = {0x0317, 1, 1, {0, 0, 0, static_cast<uint8_t>(effectActive ? 1 : 0)}};
    // The value field holds an offset here, 60, and three rationals of 8 bytes end exactly at byte
    // 84.
    const uint32_t rationals = offsetof(MakerNote_t, gravity);
    note.entries[3] = {0x030D, 10, 3, {}};
    std::memcpy(note.entries[3].value, &rationals, 4);
    const int32_t gravity[6] = {0, 1, -1, 1, 0, 1};
    std::memcpy(note.gravity, gravity, sizeof gravity);
    return note;
}

std::unique_ptr<MakerNoteBuf_t> MakeMakerNoteBuf(const MakerNote_t& note) {
    auto buffer = std::make_unique<MakerNoteBuf_t>();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&note);
    buffer->block.assign(bytes, bytes + sizeof note);
    return buffer;
}

std::unique_ptr<MakerNoteBuf_t> BuildMakerNote() {
    int32_t active = 0;
    CRenderThread::Send(RTM_IS_EFFECT_ACTIVE, &active);
    return MakeMakerNoteBuf(MakeMakerNote(0, 1, active != 0));
}
