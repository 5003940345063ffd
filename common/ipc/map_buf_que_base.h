#pragma once
#include <cstdint>
#include <string>

#include "common/ipc/map_buf_que_impl.h"

// The front end that callers hold. Each kind of queue (and owner identifier) has one
// CMapBufQueImpl per process, shared by all its front ends: the first builds and creates it, the
// last one deletes it. Without a queue (creation failed) every operation answers as for a missing
// mapping: null items, sizes and counts 0. Front ends may be built and destroyed on any thread.
class CMapBufQueBase {
public:
    virtual ~CMapBufQueBase();
    CMapBufQueBase(const CMapBufQueBase&) = delete;
    CMapBufQueBase& operator=(const CMapBufQueBase&) = delete;

    virtual uint8_t* BeginEnque();
    // See CMapBufQueImpl::BeginEnqueSized and ReleaseMemory.
    uint8_t* BeginEnqueSized(uint32_t bytes);
    bool ReleaseMemory();
    virtual void EndEnque(bool commit);
    virtual uint8_t* BeginDeque(uint32_t* itemSize = nullptr);
    virtual void EndDeque();
    virtual void Flush();
    virtual uint32_t getItemSize();
    virtual int16_t getQueSize();
    virtual int16_t getItemNum();
    virtual bool isEmpty();
    virtual bool isFull();
    virtual bool WaitEnqueReady(int count);
    virtual bool WaitDequeReady(int count);

    // The shared implementation; null when the queue could not be created.
    CMapBufQueImpl* impl() const { return m_pImpl; }
    // When the queue could not be created because one of its objects was not private to this
    // user (another user's, or open to others): that object and why.
    const std::optional<platform::SharedObjectRefusal>& refusal() const { return m_refusal; }

protected:
    CMapBufQueBase(const char* kind, uint32_t ownerId, uint32_t itemSize, int16_t queLen);
    CMapBufQueImpl* m_pImpl = nullptr;
    std::optional<platform::SharedObjectRefusal> m_refusal;

private:
    std::string m_kind;
    uint32_t m_ownerId;
};
