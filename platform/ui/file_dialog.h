#pragma once
// The system's file and folder choosers, run modally over an owner window.
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class Window;

struct FileDialogOptions {
    std::string title;
    std::string folder;          // starting folder; empty for the last one used
    std::string file_name;       // proposed name (save dialogs)
    // Filters as "Movies (*.mp4 *.mov)"; several separated by ";;". Empty: all files.
    std::string filter;
    bool multiple = false;       // open dialogs: several files may be chosen
    // Save dialogs: added (without the dot) to a name typed without an extension, before the
    // dialog checks the name or asks whether to replace an existing file.
    std::string default_extension;
    // Save dialogs: a path the user may not choose (the file a job reads). While it answers true
    // for the chosen path, the dialog shows `refusal_text` under `refusal_caption` and stays open;
    // it never asks whether to replace that file.
    std::function<bool(const std::string& path)> refuse;
    std::string refusal_caption;
    std::string refusal_text;
};

// The toolkit's own dialogs, in the interface language (toolkit_language.h), with their detail
// columns as wide as what they show. Each releases any mouse capture before its loop runs; a
// request to end the program cancels it (modal_loops.h).
// Chosen paths (UTF-8, absolute); empty when the user cancelled.
std::vector<std::string> ShowOpenFileDialog(Window* owner, const FileDialogOptions& options);
std::string ShowSaveFileDialog(Window* owner, const FileDialogOptions& options);
std::string ShowFolderDialog(Window* owner, const FileDialogOptions& options);

}  // namespace platform::ui
