#pragma once
// The system's file and folder choosers, run modally over an owner window.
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
};

// Each releases any mouse capture before its loop runs; a request to end the program cancels it
// (modal_loops.h).
// Chosen paths (UTF-8, absolute); empty when the user cancelled.
std::vector<std::string> ShowOpenFileDialog(Window* owner, const FileDialogOptions& options);
std::string ShowSaveFileDialog(Window* owner, const FileDialogOptions& options);
std::string ShowFolderDialog(Window* owner, const FileDialogOptions& options);

}  // namespace platform::ui
