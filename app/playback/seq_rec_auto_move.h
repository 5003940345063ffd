#pragma once
// The AutoMove point under its former name, for code written against it.
#include "app/playback/seq_rec.h"

using CSeqRecAutoMove = CSeqRec::AutoMove;
