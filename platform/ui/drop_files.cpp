/*
 * Packs dropped paths and the drop point into a heap record whose address travels as an integer
 * handle; the queries treat a zero handle as an empty drop.
 */
#include "platform/ui/drop_files.h"

namespace platform::ui {
namespace {

struct DropRecord {
    std::vector<std::string> paths;
    Point client;
};

const DropRecord* Record(HDROP drop) { return reinterpret_cast<const DropRecord*>(drop); }

}  // namespace

HDROP MakeDrop(const std::vector<std::string>& paths, Point client) {
    return reinterpret_cast<HDROP>(new DropRecord{paths, client});
}

uint32_t DragQueryFileCount(HDROP drop) { return drop ? static_cast<uint32_t>(Record(drop)->paths.size()) : 0; }

std::string DragQueryFile(HDROP drop, uint32_t index) {
    if (!drop || index >= Record(drop)->paths.size()) return {};
    return Record(drop)->paths[index];
}

Point DragQueryPoint(HDROP drop) { return drop ? Record(drop)->client : Point{}; }

// Call it once per handle, after the last query: the handle is the record's address and dangles
// afterwards. Zero does nothing.
void DragFinish(HDROP drop) { delete reinterpret_cast<DropRecord*>(drop); }

}  // namespace platform::ui
