/*
 * Sets up the Decode queue with its default layout. The two layouts differ in length, 5 or 2, so
 * Restructure tells them apart by length alone.
 */
#include "common/ipc/decode_mbq.h"

CDecodeMBQ::CDecodeMBQ(uint32_t ownerId) : CMapBufQueBase("Decode", ownerId, kItemSize, kQueLen) {}

int CDecodeMBQ::Restructure(bool large) {
    if (m_pImpl == nullptr) return 0;
    const int16_t length = m_pImpl->getQueSize();
    if (large && length == kQueLen) return m_pImpl->Restructuring(kLargeItemSize, kLargeQueLen) ? 1 : 0;
    if (!large && length == kLargeQueLen) return m_pImpl->Restructuring(kItemSize, kQueLen) ? 1 : 0;
    return length;
}
