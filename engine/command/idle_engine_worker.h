#pragma once
#include "common/base/thread_base.h"

// A worker of the read loop that owns no request yet: it frees every ENG_REQUEST copy it is
// handed and answers nothing. Stands in for the film-strip ("FilmStrip") and trim ("TrimThread")
// threads until they exist, so that the read loop hands each request to three workers as usual.
class CIdleEngineWorker : public CThreadBase {
public:
    explicit CIdleEngineWorker(const char* name);  // name: a constant string
    ~CIdleEngineWorker() override;

protected:
    uint32_t threadProc(void* parameter) override;
};
