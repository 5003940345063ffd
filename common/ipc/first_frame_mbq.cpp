/*
 * Passes the 1stFrame queue's name and one-item layout to the base.
 */
#include "common/ipc/first_frame_mbq.h"

CFirstFrameMBQ::CFirstFrameMBQ(uint32_t ownerId) : CMapBufQueBase("1stFrame", ownerId, kItemSize, kQueLen) {}
