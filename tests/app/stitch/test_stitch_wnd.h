#pragma once
// The stitch page with its questions and choosers scripted: warnings are recorded and answered,
// the source dialog is created modelessly and handed to a test step, the project file dialogs
// answer given paths, and InputPath is the test's folder.
#include <functional>
#include <string>
#include <vector>

#include "app/stitch/stitch_open_video_dlg.h"
#include "app/stitch/stitch_wnd.h"

namespace stitch_test {

class TestStitchWnd : public CStitchWnd {
public:
    using CStitchWnd::CStitchWnd;

    // Warnings shown, and the answer to give (0 is the first button: "No", "Close").
    std::vector<WarningParam_t> warnings;
    intptr_t warningAnswer = 0;
    // The source dialog, created and initialised; the step returns the dialog's result. Without a
    // step the dialog is cancelled.
    std::function<intptr_t(CStitchOpenVideoDlg&)> sourceStep;
    int sourceDialogs = 0;
    std::string openProjectAnswer;
    std::string saveProjectAnswer;
    std::vector<std::string> saveProposals;  // the names the save dialog proposed
    std::string folder;                      // InputPath
    std::function<StitchExportDialogs_t()> exportSteps;
    // The preview's drags and zooms, as the render thread was asked for them.
    float draggedX = 0.0f, draggedY = 0.0f;
    int drags = 0;
    std::vector<float> zooms;

    // The engine's answers to the opening of a pair that the page has handled.
    int inputsReplies = 0;

    using CStitchWnd::OnDropFiles;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CStitchWnd::WindowProc(message, wParam, lParam);
        if (message == WM_STITCH_INPUTS_REPLY) ++inputsReplies;
        return result;
    }

protected:
    intptr_t runSourceDialog(CStitchOpenVideoDlg& dialog) override {
        ++sourceDialogs;
        if (!dialog.Create()) return -1;
        const intptr_t result = sourceStep ? sourceStep(dialog) : IDCANCEL;
        if (dialog.IsWindow()) dialog.DestroyWindow();
        return result;
    }
    intptr_t showWarning(const WarningParam_t& param) override {
        warnings.push_back(param);
        return warningAnswer;
    }
    std::string runOpenProjectDialog(const std::string&) override { return openProjectAnswer; }
    std::string runSaveProjectDialog(const std::string&, const std::string& fileName) override {
        saveProposals.push_back(fileName);
        return saveProjectAnswer;
    }
    std::string inputPath() override { return folder; }
    void dragPreview(float dx, float dy) override {
        draggedX += dx;
        draggedY += dy;
        ++drags;
        CStitchWnd::dragPreview(dx, dy);
    }
    void zoomPreview(float step) override {
        zooms.push_back(step);
        CStitchWnd::zoomPreview(step);
    }
    StitchExportDialogs_t exportDialogs() override { return exportSteps ? exportSteps() : CStitchWnd::exportDialogs(); }
};

}  // namespace stitch_test
