/*
 * Gives each button its left edge, counted from the bar's left end for the transport buttons and
 * from its right end for the others.
 */
#include "app/render/play_buttons.h"

int CPlayDXTL::leftInBar(const RECT& bar) const { return bar.left + 5; }
int CPauseDXTL::leftInBar(const RECT& bar) const { return bar.left + 5; }
// With tiles 30 wide, the left group starts at 5, 40, 75, 110 and 145, leaving gaps of 5.
int CRewindDXTL::leftInBar(const RECT& bar) const { return bar.left + tileWidth() + 10; }
int CBeginDXTL::leftInBar(const RECT& bar) const { return bar.left + 2 * tileWidth() + 15; }
int CEndDXTL::leftInBar(const RECT& bar) const { return bar.left + 3 * tileWidth() + 20; }
int CForwardDXTL::leftInBar(const RECT& bar) const { return bar.left + 4 * tileWidth() + 25; }
int CRecordDXTL::leftInBar(const RECT& bar) const { return bar.right - 5 - tileWidth(); }
int CSnapShotDXTL::leftInBar(const RECT& bar) const { return bar.right - 99 - tileWidth(); }
int CPhotoSnapShotDXTL::leftInBar(const RECT& bar) const { return bar.right - 99 - tileWidth(); }
int CTrimDXTL::leftInBar(const RECT& bar) const { return bar.right - 143 - tileWidth(); }
