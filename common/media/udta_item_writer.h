#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/media/image_info.h"

// Builds a list of camera items for a "udta" box: each {uint32 big-endian size including the
// 8-byte header, four-character tag, data}, one after another without padding.
class CUdtaItemWriter {
public:
    // tag: exactly four bytes ("\xa9inf" is 0xA9 'i' 'n' 'f').
    void AddRaw(std::string_view tag, const void* data, size_t bytes);
    void AddText(std::string_view tag, std::string_view text);  // text + NUL
    void AddU16(std::string_view tag, uint16_t value);
    void AddI32(std::string_view tag, int32_t value);
    void AddRational(std::string_view tag, const qivutil::Rational_t& value);
    void AddGravity(std::string_view tag, const qivutil::Gravity_t& gravity);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

namespace qivutil {

struct FileVersion_t {
    int major = 0, minor = 0, build = 0, revision = 0;
};

// The camera items of an engine output, in the order the reader expects: "\xa9fmt", "\xa9inf",
// "m cm", "m vr", "Lvlm", the six lens rationals, "iadj" and "sver". jobType 1 gives view mode 1,
// type 2 mode 0 with VR type 1 (equirectangular), other types mode 2. 187 bytes plus the three
// texts (each at most 63 characters, so the list stays within 376 bytes).
std::vector<uint8_t> MakeCameraMetaItems(const ImageInfo_t& source, int32_t jobType, int32_t iadj,
                                         const FileVersion_t& version);

}  // namespace qivutil
