#pragma once
// An embedded browser in a child window of the window layer (the role of an HTML view control).
//
// The view is a child window; inside it sits the browser's own child window that fills the
// view's client area. Everything runs on the UI thread. Pages are kept in memory only: no
// cookie, cache or history of the browser reaches the disk, and nothing outlives the process.
//
// As root the browser runs only with its sandbox switched off by the user
// (QTWEBENGINE_DISABLE_SANDBOX=1 or --no-sandbox in QTWEBENGINE_CHROMIUM_FLAGS); otherwise
// Create fails instead of the browser ending the program.
#include <memory>
#include <string>

#include "platform/ui/window.h"

namespace platform::web {

class HtmlView : public platform::ui::Window {
public:
    HtmlView();
    ~HtmlView() override;

    // Creates the view as a child of `parent` at `rect` (parent client coordinates) with its
    // browser. False when the window or the browser cannot be made; the view then has no window.
    bool Create(platform::ui::Window* parent, const platform::ui::Rect& rect, int control_id, bool visible = true);

    // Starts loading `url`; the end of the load arrives as OnDocumentComplete. No effect without
    // a window.
    void Navigate(const std::string& url);
    // The address of the current document and its title ("" without a window).
    std::string GetLocationURL() const;
    std::string GetLocationName() const;

    // The browser's own window inside the view, or null without a window. Messages delivered to
    // it pass through the view's PreTranslateMessage; a WM_CLOSE never destroys it.
    platform::ui::Window* GetBrowserWindow() const;

    // Subclasses that override WindowProc pass the messages they do not handle on to this one.
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Called first for every message delivered to the view or to its browser window; true when
    // it was handled and goes no further. A page asking to close its window (a script's
    // window.close()) arrives as a WM_CLOSE posted to the browser window.
    virtual bool PreTranslateMessage(uint32_t message, WPARAM wParam, LPARAM lParam) { return false; }

protected:
    // The title of the top-level document changed (before a document has a title, the browser
    // gives its address as the title).
    virtual void OnTitleChange(const std::string& title) {}
    // A top-level load ended, with the address it ended at (after redirects). A load that failed
    // ends too, with the address that failed; a load replaced by another one reports nothing.
    virtual void OnDocumentComplete(const std::string& url) {}

    // A WM_CLOSE reaching the view is a request to its owner: the view is not destroyed by it.
    LRESULT ClassProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Browser;
    friend struct Browser;
    void releaseBrowser();
    std::unique_ptr<Browser> browser_;
};

}  // namespace platform::web
