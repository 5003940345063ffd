/*
 * Builds the parameters of a one-button message box by filling the "%s" marks of a string resource
 * from left to right; the one-name form goes through the list form.
 */
#include "ui/named_warning.h"

#include "common/base/text_util.h"
#include "resources/string_table.h"

WarningParam_t NamedWarning(uint32_t text_id, const std::string& name) {
    return NamedWarning(text_id, std::vector<std::string>{name});
}

WarningParam_t NamedWarning(uint32_t text_id, const std::vector<std::string>& names) {
    std::string text = resources::LoadResString(text_id);
    size_t from = 0;
    for (const std::string& name : names) {
        const size_t mark = text.find("%s", from);
        // Surplus names are dropped; with too few names the remaining marks stay in the text.
        if (mark == std::string::npos) break;
        const std::string shown = DisplayText(name);
        text.replace(mark, 2, shown);
        from = mark + shown.size();  // a "%s" inside a name stays as it is
    }
    WarningParam_t param;
    param.caption = resources::LoadResString(1225);
    param.message = text;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1062);
    return param;
}
