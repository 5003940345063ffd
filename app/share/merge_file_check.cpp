/*
 * Decides whether the files of a merge list fit together. The first row to pass the basic test
 * becomes the reference, and each later row is compared with it, never with its neighbour. The
 * resulting statuses drive both the OK button and, through MergeStatusTextId, the text of each
 * row.
 */
#include "app/share/merge_file_check.h"

#include <cstring>

namespace {

bool PassesBasicTest(bool joinMode, const qivutil::ImageInfo_t* info) {
    if (info == nullptr || info->modelKnown == 0) return false;
    return joinMode ? info->frameRate != 0.0f : info->codecKind == 0;
}

// The first difference found is the one reported, so the order of the tests sets their priority: a
// file differing in both model and size gets kMergeOtherModel.
int Compare(bool joinMode, const qivutil::ImageInfo_t& reference, const qivutil::ImageInfo_t* info) {
    if (!PassesBasicTest(joinMode, info)) return kMergeUnreadable;
    if (std::strncmp(reference.model, info->model, sizeof(info->model)) != 0) return kMergeOtherModel;
    if (reference.width != info->width || reference.height != info->height) return kMergeResolution;
    if (joinMode) {
        if (reference.frameRate != info->frameRate) return kMergeFrameRate;
        if (reference.audioChannels != info->audioChannels) return kMergeAudio;
    } else if (reference.viewKind != info->viewKind) {
        return kMergeViewKind;
    }
    const bool square = info->width == info->height;
    if (square && (reference.eis[0] != info->eis[0] || reference.eis[1] != info->eis[1])) return kMergeEis;
    return kMergeUsable;
}

}  // namespace

MergeCheckResult_t CheckMergeFiles(bool joinMode, const std::vector<const qivutil::ImageInfo_t*>& rows) {
    MergeCheckResult_t result;
    // Rows before the reference are never compared and keep this initial status.
    result.status.assign(rows.size(), kMergeUnreadable);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (PassesBasicTest(joinMode, rows[i])) {
            result.reference = static_cast<int>(i);
            break;
        }
    }
    if (result.reference < 0) return result;

    const qivutil::ImageInfo_t& reference = *rows[static_cast<size_t>(result.reference)];
    result.status[static_cast<size_t>(result.reference)] = kMergeUsable;
    bool allMatch = true;
    for (size_t i = static_cast<size_t>(result.reference) + 1; i < rows.size(); ++i) {
        result.status[i] = Compare(joinMode, reference, rows[i]);
        allMatch = allMatch && result.status[i] == kMergeUsable;
    }
    const size_t usable = rows.size() - static_cast<size_t>(result.reference);
    // Unreadable rows ahead of the reference do not clear allMatch. With a null row followed by
    // one good row, the reference is 1 and usable is 1: creating is enabled, joining is not.
    result.okEnabled = allMatch && rows.size() > 1 && (!joinMode || usable >= 2);
    return result;
}

uint32_t MergeStatusTextId(bool joinMode, int status) {
    switch (status) {
    case kMergeUnreadable: return 1231;
    case kMergeOtherModel: return joinMode ? 1231 : 1237;
    case kMergeResolution: return 1232;
    case kMergeFrameRate: return 1233;
    case kMergeAudio: return 1234;
    case kMergeEis: return 1235;
    case kMergeViewKind: return 1278;
    default: return 0;
    }
}
