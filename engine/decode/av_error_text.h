#pragma once
#include <string>

// The text FFmpeg gives for one of its error codes ("No such file or directory"), for the log.
std::string AvErrorText(int error);
