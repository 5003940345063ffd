#pragma once
#include <cstddef>
#include <string>

// The file-list documents a simulated camera serves over HTTP, as the three generations write
// them, and the misbehaving ones: endless, broken off, malformed.
namespace camera_sim {

enum class ListDialect { kFirstOrThird, kSecond };

// One FILE element of the camera's k-th file ("/DCIM/100ORVKA/V0000k.MP4", k from 0).
std::string FileElement(size_t k, ListDialect dialect = ListDialect::kFirstOrThird);
// The path of the k-th file in FileElement.
std::string FilePath(size_t k);

// A whole list of `count` files: "<LIST>", LISTCOUNT, the FILE elements, "</LIST>".
std::string FileListDocument(size_t count, ListDialect dialect = ListDialect::kFirstOrThird);

// The beginning of a list that goes on without end: "<LIST>" and LISTCOUNT; the camera then sends
// FileElement after FileElement for as long as the connection lasts.
std::string EndlessListHead();

// `complete` whole FILE elements, then an end tag that matches no open element ("</WRONG>").
std::string ListBrokenAfter(size_t complete);

}  // namespace camera_sim
