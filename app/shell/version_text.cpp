/*
 * Puts the program's file version into a loaded string; one without "%s" comes back unchanged.
 */
#include "app/shell/version_text.h"

#include "common/base/version_util.h"
#include "resources/string_table.h"

std::string FormatVersionText(uint32_t string_id) {
    std::string text = resources::LoadResString(string_id);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, GetOwnFileVersionString());
    return text;
}
