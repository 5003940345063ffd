#pragma once
#include "app/playback/media_status.h"

// "IdleLast": the last frame of the range was shown.
class CMediaStatusManager::CMediaIdleLast : public CMediaStatusManager::CMediaStatus {
public:
    using CMediaStatus::CMediaStatus;
    const char* GetName() const override { return "IdleLast"; }
    int32_t Play() override;
    int32_t Played() override;
    int32_t Stop() override;
    int32_t Stopped() override;
    int32_t Seek(const SeekPos_t& target) override;
    int32_t Sought(const SeekResult_t& reply) override;
    void GetCurrentFrame() override { getCurrentFrameRequest(); }
    void RequestCurrentFrame() override { getCurrentFrameRequest(); }

private:
    int32_t m_nPending = 0;  // the stop's seek to the start was asked
    int32_t m_nPhase = 0;    // 0 none, 1 seek to the start for a play, 2 seek for a request
};
