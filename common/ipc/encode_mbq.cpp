/*
 * Passes the Encode queue's name and fixed layout to the base.
 */
#include "common/ipc/encode_mbq.h"

CEncodeMBQ::CEncodeMBQ(uint32_t ownerId) : CMapBufQueBase("Encode", ownerId, kItemSize, kQueLen) {}
