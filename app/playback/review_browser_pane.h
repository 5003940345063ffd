#pragma once
// The browser half of the Playback page as the page drives it. The thumbnail browser derives from
// it and hosts the thumbnail list (CThmListCtrl) and its worker (CThumbThread); this base is an
// empty dark pane that lists nothing, so the page works before the browser exists. UI thread.
#include <optional>
#include <string>

#include "ui/ui_types.h"

class CReviewBrowserPane : public platform::ui::Window {
public:
    CReviewBrowserPane() = default;
    ~CReviewBrowserPane() override = default;

    // Drops pending thumbnail results and marks the pane closed. True.
    virtual bool Close() { return true; }
    // A file was written: list it (again) and ask for its thumbnail.
    virtual void OnFileCreated(const std::string& path) {}
    // Removes the entry of that path; without a path reads the whole list again.
    virtual void OnFileDeleted(const std::optional<std::string>& path) {}
    // 0 files on disk, 1 files on the camera.
    virtual void SetSourceKind(int kind) {}
    // The path of the entry before (next false; from 0 wrapping to the last) or after the entry
    // *index (wrapping to 0), storing the new index there; nothing when there is no such entry.
    virtual std::optional<std::string> GetNeighbourFile(int* index, bool next) { return std::nullopt; }
    // Cancels the pane's pending camera thumbnail requests.
    virtual void CancelCameraLoads() {}

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;
};
