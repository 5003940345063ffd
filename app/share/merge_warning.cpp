#include "app/share/merge_warning.h"

#include "resources/string_table.h"

WarningParam_t MergeWarning(uint32_t caption, uint32_t message) {
    WarningParam_t param;
    param.icon = 545;
    param.caption = caption != 0 ? resources::LoadResString(caption) : std::string();
    param.message = resources::LoadResString(message);
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1065);
    return param;
}
