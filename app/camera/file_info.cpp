/*
 * Copies one file record over another, skipping the copy on self-assignment.
 */
#include "app/camera/file_info.h"

namespace reviewfileinfo {

FileInfo_t& FileInfo_t::Assign(const FileInfo_t& other) {
    if (this != &other) *this = other;
    return *this;
}

}  // namespace reviewfileinfo
