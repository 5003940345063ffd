#pragma once
// The Wi-Fi Control page's record, stop and photo buttons in the live view. The three share one
// place, centred at the bottom of the view, and the page shows one of them at a time. They differ
// only in their name and pictures, so the two others are this class with other constants.
#include "app/render/tile_holder.h"

class CWiFiRecDXTL : public CDxTileHolder {
public:
    CWiFiRecDXTL() : CWiFiRecDXTL("Rec", Pictures{369, 370, 368}, "CWiFiRecDXTL::Create") {}

    // Tile of the normal, hover and disabled pictures (the normal one gives the size), then laid
    // out. FALSE without an owner window or when the holder already has a tile.
    BOOL Create(CHolderOwner* owner) override;
    // left = (client width - w) / 2, bottom = client height - 20. Does nothing without an owner
    // window, and returns TRUE either way.
    BOOL Layout() override;
    BOOL OnMouseMove(const platform::ui::Point* pt) override { return trackHover(pt); }
    // A hit shows the hover picture before the owner's callback runs.
    BOOL OnClick(const platform::ui::Point* pt, HolderClickCB callback, void* context) override;

protected:
    struct Pictures {
        int normal;
        int hover;
        int disabled;
    };
    CWiFiRecDXTL(const char* name, Pictures pictures, const char* createFunction)
        : CDxTileHolder(name), m_pictures(pictures), m_createFunction(createFunction) {}

private:
    Pictures m_pictures;
    const char* m_createFunction;
};

class CWiFiRecStopDXTL : public CWiFiRecDXTL {
public:
    CWiFiRecStopDXTL() : CWiFiRecDXTL("RecStop", Pictures{372, 373, 371}, "CWiFiRecStopDXTL::Create") {}
};

class CWiFiPhotoDXTL : public CWiFiRecDXTL {
public:
    CWiFiPhotoDXTL() : CWiFiRecDXTL("Photo", Pictures{366, 367, 365}, "CWiFiPhotoDXTL::Create") {}
};
