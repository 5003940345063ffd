#pragma once
#include <cstdint>

// count x num / den, truncated, for a fraction that lies within [0, 1] (0 <= num <= den, den > 0),
// computed without overflow. False, with *out untouched, for any other fraction (a zero or
// negative denominator, a negative numerator, a position beyond its total) or a negative count.
bool FractionOfCount(int64_t count, int64_t num, int64_t den, int64_t* out);
