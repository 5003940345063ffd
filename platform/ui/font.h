#pragma once
// Fonts: a description that a DC turns into a toolkit font when it draws, and the process's
// private font files.
#include <string>
#include <vector>

namespace platform::ui {

// Weights on the 100 to 900 scale (400 regular, 500 medium, 700 bold, 900 black).
struct Font {
    std::string face_name;  // the name the caller asked for (for logs)
    std::string family;     // the family the toolkit looks up, e.g. "Noto Sans CJK JP"
    int weight = 400;
    int height_px = 0;  // negative: character (em) height in pixels; positive: cell height
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    bool antialiased = true;
    // The family that draws the characters `family` has no glyph for (Thai for the CJK faces);
    // empty: the toolkit's own fallback.
    std::string script_family;
};

// Registers a font file (a collection may hold several faces) for this process. Returns a handle
// above 0, or 0 when the file cannot be read or holds no font. UI thread, application created.
int AddFontFile(const std::string& path);
// Removes a font registered with AddFontFile; handle 0 does nothing. True when it was removed.
bool RemoveFontFile(int handle);

// Weights of the installed faces of a family (ascending; empty when the family is unknown).
std::vector<int> FamilyWeights(const std::string& family);
// The installed weight of the family nearest to `weight` (the lighter one on a tie); `weight`
// itself when the family is unknown.
int NearestInstalledWeight(const std::string& family, int weight);

}  // namespace platform::ui
