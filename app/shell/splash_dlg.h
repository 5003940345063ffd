#pragma once
// The splash shown once at start: the splash picture with the version, closing itself 1500 ms
// after it appeared (also when the picture is missing).
#include "platform/ui/dialog.h"
#include "ui/ui_types.h"

class CSplashDlg : public platform::ui::Dialog {
public:
    static constexpr uint32_t kTimerId = 1;
    static constexpr uint32_t kShowTimeMs = 1500;
    static constexpr int kPicturePng = 518;

    CSplashDlg() : Dialog(nullptr, platform::ui::WindowType::Splash) {}
    ~CSplashDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void onPaint();
    CImage m_image;
};
