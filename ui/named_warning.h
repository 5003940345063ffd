#pragma once
// A one-button message box whose text names an object, a folder or a file: the string `text_id`
// with `name` in its "%s" (shown as a user reads it), under the caption "Error".
#include <cstdint>
#include <string>
#include <vector>

#include "ui/warning_dlg.h"

WarningParam_t NamedWarning(uint32_t text_id, const std::string& name);
// The same for a text with several "%s": `names` fill them in order.
WarningParam_t NamedWarning(uint32_t text_id, const std::vector<std::string>& names);
