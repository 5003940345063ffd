#pragma once
#include "app/camera/start_rec.h"

// Starts recording on a first- or second-generation camera: the second element is taken whole and
// its words at 16, 20 and 24 set to -1, 0 and -1.
class CStartRecOld : public CStartRec {
public:
    CStartRecOld(CSocketWrapper* socket, WiFiCmdRecCB_t<LVParam_t> fn, void* user);

protected:
    LVParam_t readRecord(const CPacketRX::ReceiveACK_t& answer) override;
};
