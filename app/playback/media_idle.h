#pragma once
#include "app/playback/media_status.h"

// "Idle": a file is open and nothing plays (also after a stop).
class CMediaStatusManager::CMediaIdle : public CMediaStatusManager::CMediaStatus {
public:
    using CMediaStatus::CMediaStatus;
    const char* GetName() const override { return "Idle"; }
    int32_t Play() override;
    int32_t Play4TT() override;
    int32_t Played() override;
    int32_t Stop() override;
    int32_t Stopped() override;
    int32_t Seek(const SeekPos_t& target) override;
    int32_t Sought(const SeekResult_t& reply) override;
    void GetCurrentFrame() override { getCurrentFrameRequest(); }
    void RequestCurrentFrame() override { getCurrentFrameRequest(); }

private:
    int32_t m_nPending = 0;  // a tracking start was asked
};
