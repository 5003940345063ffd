#pragma once
// The Playback page. Until the viewer and browser panes come, the page is an empty dark area
// that keeps track of what the strip told it.
#include "app/shell/tab_child_wnd.h"

class CReviewWnd : public CTabChildWnd {
public:
    CReviewWnd() = default;

    bool Close() override;
    void Activate(bool shown) override;
    void OnFileCreated(const std::string& path) override;
    void OnResize(int cx, int cy) override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    bool IsActive() const { return m_bActive; }
    int GetCloseCount() const { return m_nCloseCount; }
    const std::string& GetLastCreatedFile() const { return m_strLastCreated; }

private:
    bool m_bActive = false;
    int m_nCloseCount = 0;
    std::string m_strLastCreated;
};
