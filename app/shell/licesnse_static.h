#pragma once
// The "License" label of the About box: underlined blue text that opens the licence viewer for
// its file when clicked. UI thread only.
#include <string>

#include "ui/ui_types.h"

class CLicesnseStatic : public platform::ui::Window {
public:
    explicit CLicesnseStatic(std::string path) : m_strPath(std::move(path)) {}
    ~CLicesnseStatic() override;

    bool Create(const std::string& text, uint32_t style, const Rect& rect, platform::ui::Window* parent, int id);
    const std::string& GetPath() const { return m_strPath; }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    void onPaint();
    std::string m_strPath;
};
