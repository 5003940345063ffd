/*
 * Builds file-list XML as plain strings. FileElement makes the entry for one index and the list
 * builders repeat it, so the same index gives the same file in each document. Nothing is kept
 * between calls.
 */
#include "tools/camera_sim/file_list_documents.h"

#include <cstdio>

namespace camera_sim {

// The index is padded to at least five digits: 7 gives V00007.MP4, 123456 keeps all six. Even a
// 20-digit index fits the buffer.
std::string FilePath(size_t k) {
    char path[64];
    std::snprintf(path, sizeof(path), "/DCIM/100ORVKA/V%05zu.MP4", k);
    return path;
}

// Size and DCFINDEX follow from the index, so entries can be told apart: index 7 has size 1000007
// and DCFINDEX 8.
std::string FileElement(size_t k, ListDialect dialect) {
    std::string element = "<FILE><FPATH>" + FilePath(k) + "</FPATH><SIZE>" + std::to_string(1000000 + k) +
                          "</SIZE><TIMECODE>1493526628</TIMECODE><DCFINDEX>" + std::to_string(k + 1) +
                          "</DCFINDEX><DURATION>12000</DURATION><VIEWMODE>1</VIEWMODE><IMGTYPE>2</IMGTYPE>"
                          "<WIDTH>3840</WIDTH><HEIGHT>1920</HEIGHT><HASAUDIO>1</HASAUDIO>";
    if (dialect == ListDialect::kSecond) {
        element += "<NAME>V" + std::to_string(k) + ".MP4</NAME><THMPATH><![CDATA[/THM/V" + std::to_string(k) +
                   ".JPG]]></THMPATH>";
    }
    return element + "</FILE>\n";
}

std::string FileListDocument(size_t count, ListDialect dialect) {
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LIST><LISTCOUNT>" + std::to_string(count) +
                           "</LISTCOUNT>\n";
    for (size_t k = 0; k < count; ++k) document += FileElement(k, dialect);
    return document + "</LIST>\n";
}

std::string EndlessListHead() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LIST><LISTCOUNT>1</LISTCOUNT>\n";
}

std::string ListBrokenAfter(size_t complete) {
    std::string document = "<LIST>";
    for (size_t k = 0; k < complete; ++k) document += FileElement(k);
    return document + "</WRONG></LIST>";
}

}  // namespace camera_sim
