#pragma once
// The uploader's push button: the hover picture while the pointer is over it, the normal one
// otherwise, and a one-line centred caption in the uploader's style 0: grey when disabled, white
// while hovered, black otherwise.
#include "ui/bmp_button.h"

class CUploaderBmpButton : public CBmpButton {
public:
    void DrawItem(const platform::ui::DrawItemInfo& info) override;
};
