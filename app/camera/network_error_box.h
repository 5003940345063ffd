#pragma once
#include <memory>
#include <string>

#include "platform/ui/window.h"

struct WarningParam_t;

// Shows the camera's network failures to the user: the failure's text in a message box with an
// OK button, owned by the main window. The HTTP workers of the camera report their failures on
// their own threads (CHttpProtocolBase::ReportNetworkError); this hands each text to the UI thread.
// While a box is open further texts are only logged, so that a camera out of reach does not pile
// up boxes, and a worker never waits for the user.
//
// The program makes one on the UI thread once the main window exists; it reports through the box
// until it is destroyed (also on the UI thread).
class CNetworkErrorBox : public platform::ui::Window {
public:
    explicit CNetworkErrorBox(platform::ui::Window* owner);
    ~CNetworkErrorBox() override;
    CNetworkErrorBox(const CNetworkErrorBox&) = delete;
    CNetworkErrorBox& operator=(const CNetworkErrorBox&) = delete;

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // The box for a text: icon 545, caption string 1225 ("Error"), one button string 1062 ("OK").
    static WarningParam_t BoxFor(const std::string& text);

protected:
    // Shows the box and returns when the user closed it (a modal CWarningDlg).
    virtual void showBox(const WarningParam_t& param);

private:
    struct Shared;
    void showPending();

    platform::ui::Window* owner_;
    std::shared_ptr<Shared> shared_;
};
