/*
 * Binds each playback button to its click code, its normal, hover and disabled picture ids, and a
 * left edge computed by leftInBar. Loading, placing and press handling come from CPlayButtonBase,
 * which passes the code to the click callback.
 */
#pragma once
// The eleven buttons of the playback bar. Play and Pause share a place, and so do Record and
// RecStop and the two snapshot buttons; the bar never shows two of a pair at once.
#include "app/render/play_button_base.h"

class CBeginDXTL : public CPlayButtonBase {
public:
    // Code 0 is a real button code, so a callback must not read it as "no button". The last 0
    // means there is no disabled picture.
    CBeginDXTL() : CPlayButtonBase("Begin", 0, 348, 349, 0) {}
protected:
    int leftInBar(const RECT& bar) const override;
};

class CRewindDXTL : public CPlayButtonBase {
public:
    CRewindDXTL() : CPlayButtonBase("Rewind", 1, 363, 364, 0) {}
protected:
    int leftInBar(const RECT& bar) const override;
};

class CPlayDXTL : public CPlayButtonBase {
public:
    CPlayDXTL() : CPlayButtonBase("Play", 2, 360, 361, 0) {}
protected:
    int leftInBar(const RECT& bar) const override;
};

class CPauseDXTL : public CPlayButtonBase {
public:
    CPauseDXTL() : CPlayButtonBase("Pause", 3, 357, 358, 0) {}
protected:
    int leftInBar(const RECT& bar) const override;
};

class CForwardDXTL : public CPlayButtonBase {
public:
    CForwardDXTL() : CPlayButtonBase("Forward", 4, 354, 355, 0) {}
protected:
    int leftInBar(const RECT& bar) const override;
};

class CEndDXTL : public CPlayButtonBase {
public:
    CEndDXTL() : CPlayButtonBase("End", 5, 351, 352, 0) {}
protected:
    int leftInBar(const RECT& bar) const override;
};

class CRecordDXTL : public CPlayButtonBase {
public:
    // Unlike the transport buttons, this one also has a disabled picture, 368.
    CRecordDXTL() : CPlayButtonBase("Record", 6, 369, 370, 368) {}
protected:
    // Lets a derived button bring its own code and pictures while keeping this button's place.
    CRecordDXTL(const char* name, int code, int normalId, int hoverId, int disabledId)
        : CPlayButtonBase(name, code, normalId, hoverId, disabledId) {}
    int leftInBar(const RECT& bar) const override;
};

// Inherits leftInBar, so it lies exactly where Record does; only the code and the pictures differ.
class CRecStopDXTL : public CRecordDXTL {
public:
    CRecStopDXTL() : CRecordDXTL("RecStop", 7, 372, 373, 371) {}
};

class CSnapShotDXTL : public CPlayButtonBase {
public:
    CSnapShotDXTL() : CPlayButtonBase("SnapShot", 8, 366, 367, 0) {}
protected:
    int leftInBar(const RECT& bar) const override;
};

class CPhotoSnapShotDXTL : public CPlayButtonBase {
public:
    // Shares code 8 with CSnapShotDXTL, so the callback gets the same code from both and cannot
    // tell by it which one was pressed.
    CPhotoSnapShotDXTL() : CPlayButtonBase("PhotoSnapShot", 8, 581, 583, 0) {}
protected:
    int leftInBar(const RECT& bar) const override;
};

class CTrimDXTL : public CPlayButtonBase {
public:
    // Code 9 is the last button code; 10 belongs to the seek bar.
    CTrimDXTL() : CPlayButtonBase("Trim", 9, 579, 580, 0) {}
protected:
    int leftInBar(const RECT& bar) const override;
};
