#pragma once
#include "app/playback/media_idle_sought.h"

// "PausedForTT": a tracking run was paused (or lost its target); Play4TT continues the same run.
class CMediaStatusManager::CMediaPaused4TT : public CMediaStatusManager::CMediaIdleSought {
public:
    using CMediaIdleSought::CMediaIdleSought;
    const char* GetName() const override { return "PausedForTT"; }
    int32_t Stop() override;
    int32_t Sought(const SeekResult_t& reply) override;
};
