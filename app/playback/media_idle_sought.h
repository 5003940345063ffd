#pragma once
#include "app/playback/media_status.h"

// "IdleSought": nothing plays and the picture is a sought (or paused-on) frame.
class CMediaStatusManager::CMediaIdleSought : public CMediaStatusManager::CMediaStatus {
public:
    using CMediaStatus::CMediaStatus;
    const char* GetName() const override { return "IdleSought"; }
    int32_t Play() override;
    int32_t Play4TT() override;
    int32_t Played() override;
    int32_t Stop() override;
    int32_t Stopped() override;
    int32_t Seek(const SeekPos_t& target) override;
    int32_t Sought(const SeekResult_t& reply) override;
    void GetCurrentFrame() override { getCurrentFrameRequest(); }
    void RequestCurrentFrame() override { getCurrentFrameRequest(); }

protected:
    int32_t m_nPending = 0;  // the stop's seek to the start, or a tracking start, was asked
};
