#include "ui/named_warning.h"

#include "common/base/text_util.h"
#include "resources/string_table.h"

WarningParam_t NamedWarning(uint32_t text_id, const std::string& name) {
    std::string text = resources::LoadResString(text_id);
    if (const size_t mark = text.find("%s"); mark != std::string::npos) text.replace(mark, 2, DisplayText(name));
    WarningParam_t param;
    param.caption = resources::LoadResString(1225);
    param.message = text;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1062);
    return param;
}
