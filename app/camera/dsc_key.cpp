/*
 * Turns the fixed key field into a string without reading past its 80 bytes.
 */
#include "app/camera/dsc_key.h"

#include <cstring>

std::string DscKey_t::Text() const { return std::string(text, strnlen(text, sizeof(text))); }
