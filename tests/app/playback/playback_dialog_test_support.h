#pragma once
// Test side of the playback dialogs: the folder for screenshots, an owner window, running a
// modal dialog with a script that acts once the dialog is up, and the save dialogs' answers.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/file_dialog.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/custom_cb.h"
#include "ui/ui_types.h"
#include "ui/warning_dlg.h"

namespace playback_test {

inline std::string OutputDir() {
    const std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/tests/output/app_playback";
    std::filesystem::create_directories(path);
    return path;
}

// A fresh folder of this process for files the dialogs look at.
inline std::string ScratchFolder(const std::string& name) {
    const std::string path = std::string(ORVIKA_TEST_BINARY_DIR) + "/test_scratch/app_playback_dlgs_" + std::to_string(getpid()) + "/" + name + "/";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Makes an empty file.
inline void Touch(const std::string& path) { std::ofstream file(path); }

// A top-level window at (100, 50), 800 x 600, that owns the dialogs under test.
class OwnerWindow : public platform::ui::Window {
public:
    bool Make() {
        platform::ui::CreateParams params;
        params.kind = platform::ui::WindowKind::TopLevel;
        params.rect = Rect::FromSize(100, 50, 800, 600);
        return CreateEx(params);
    }
};

// A dialog run with DoModal whose script runs once the dialog is up (from a message posted at
// the end of OnInitDialog). The script ends the dialog, or the test hangs.
template <class Dlg>
class Scripted : public Dlg {
public:
    static constexpr uint32_t kScriptMessage = 0xBF00;
    using Dlg::Dlg;
    std::function<void(Scripted&)> script;

    bool OnInitDialog() override {
        const bool result = Dlg::OnInitDialog();
        this->PostMessage(kScriptMessage);
        return result;
    }
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        if (message == kScriptMessage) {
            if (script) script(*this);
            return 0;
        }
        return Dlg::WindowProc(message, wParam, lParam);
    }
};

// A save dialog (CSaveOutputDlg) whose save-file answers come from the test and whose warnings
// are recorded instead of shown.
template <class Base>
class SaveAnswers : public Base {
public:
    using Base::Base;
    std::vector<std::string> answers;  // one per Browse, in order
    std::vector<platform::ui::FileDialogOptions> asked;
    std::vector<WarningParam_t> warnings;

protected:
    std::string runSaveDialog(const platform::ui::FileDialogOptions& options) override {
        asked.push_back(options);
        if (answers.empty()) return {};
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return 0;
    }
};

inline std::vector<std::string> ComboTexts(CCustomCB& box) {
    std::vector<std::string> texts;
    for (int i = 0; i < box.GetCount(); ++i) texts.push_back(box.GetLBText(i));
    return texts;
}

// The client rectangle of a control of `dialog`.
inline Rect ControlRect(platform::ui::Window& dialog, int id) {
    platform::ui::Window* control = dialog.GetDlgItem(id);
    return control ? dialog.ScreenToClient(control->GetWindowRect()) : Rect{};
}

}  // namespace playback_test
