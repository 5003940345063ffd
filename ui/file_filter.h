#pragma once
// Filters of the file dialogs, named in the interface language ("MP4 files (*.mp4)").
#include <cstdint>
#include <string>
#include <string_view>

// A filter named by the string-table text `name_id`: "<name> (<patterns>)".
std::string FileFilter(uint32_t name_id, std::string_view patterns);
// Every file: "All files (*)".
std::string AllFilesFilter();
// The filter of one kind of file the programs write and read ("mp4", "jpg", "vrpj", any case),
// then every file: "MP4 files (*.mp4);;All files (*)". Another extension is named by its pattern.
std::string FileFilterFor(std::string_view extension);
// The photos and movies the programs read, each kind, then every file:
// "Supported files (*.mp4 *.jpg);;MP4 files (*.mp4);;JPEG files (*.jpg);;All files (*)".
std::string MediaFileFilters();
