#pragma once
// The check of the Merge dialog's list: every row is compared with the first usable one (the
// reference) and gets a status saying why it cannot be merged with it.
#include <cstdint>
#include <vector>

#include "common/media/image_info.h"

// Statuses of a row; the list paints rows of any status but 0 and 8 in red.
enum MergeFileStatus : int {
    kMergeUsable = 0,      // the reference, or a file that matches it
    kMergeUnreadable = 1,  // unreadable, no known camera, frame rate 0 (join), no photo (create)
    kMergeOtherModel = 2,
    kMergeResolution = 3,
    kMergeFrameRate = 4,   // joining only
    kMergeAudio = 5,       // joining only
    kMergeEis = 6,         // square picture whose EIS values differ
    kMergeViewKind = 7,    // creating only
    kMergeUnexamined = 8,  // added, not yet checked
};

struct MergeCheckResult_t {
    std::vector<int> status;  // one per row, in list order
    int reference = -1;       // the reference row; -1 when no row passes the basic test
    bool okEnabled = false;   // the list can be merged
};

// Checks the rows (each the media information of one row's file; null counts as unreadable).
// OK is enabled when every row after the reference matches it and the list holds more than one
// row; a join needs two usable rows besides, as it cannot join a single file.
MergeCheckResult_t CheckMergeFiles(bool joinMode, const std::vector<const qivutil::ImageInfo_t*>& rows);

// The string identifier of a status's text in the row's second column; 0 for no text.
uint32_t MergeStatusTextId(bool joinMode, int status);
