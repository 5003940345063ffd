/*
 * Turns the layer's font description into a QFont and keeps the process's private font files in
 * Qt's font database. Nothing is cached here: NearestInstalledWeight asks FamilyWeights, which
 * queries the database again on each call, so fonts added or removed in between count at once.
 */
#include "platform/ui/font.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>

#include "platform/ui/qt_bridge.h"

namespace platform::ui {

QFont ToQFont(const Font& font) {
    QFont q(QString::fromStdString(font.family));
    // Families are tried in order for each character.
    if (!font.script_family.empty())
        q.setFamilies({QString::fromStdString(font.family), QString::fromStdString(font.script_family)});
    q.setStyleName(QString());
    q.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
    // A height of -20 gives a 20 pixel em, and 20 gives 20 * 85 / 100 = 17. Zero sets no size,
    // which leaves Qt's default.
    if (font.height_px < 0) {
        q.setPixelSize(-font.height_px);
    } else if (font.height_px > 0) {
        // A positive height is the cell height; the em is about 0.85 of it for these faces.
        q.setPixelSize(std::max(1, font.height_px * 85 / 100));
    }
    q.setItalic(font.italic);
    q.setUnderline(font.underline);
    q.setStrikeOut(font.strike_out);
    q.setStyleStrategy(font.antialiased ? QFont::PreferAntialias : QFont::NoAntialias);
    q.setHintingPreference(QFont::PreferFullHinting);
    q.setKerning(false);
    return q;
}

int AddFontFile(const std::string& path) {
    if (!QGuiApplication::instance()) return 0;
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
    // Qt numbers fonts from 0 and reports failure as -1; the shift by one keeps 0 free to mean
    // failure. RemoveFontFile undoes it.
    return id < 0 ? 0 : id + 1;
}

bool RemoveFontFile(int handle) {
    if (handle <= 0) return false;
    return QFontDatabase::removeApplicationFont(handle - 1);
}

std::vector<int> FamilyWeights(const std::string& family) {
    std::vector<int> weights;
    const QString name = QString::fromStdString(family);
    for (const QString& style : QFontDatabase::styles(name)) {
        const int weight = QFontDatabase::weight(name, style);
        // Upright and italic styles often share a weight, so duplicates are dropped.
        if (weight > 0 && std::find(weights.begin(), weights.end(), weight) == weights.end()) weights.push_back(weight);
    }
    std::sort(weights.begin(), weights.end());
    return weights;
}

int NearestInstalledWeight(const std::string& family, int weight) {
    const std::vector<int> weights = FamilyWeights(family);
    if (weights.empty()) return weight;
    int best = weights.front();
    for (int w : weights) {
        // The strict comparison on an ascending list keeps the lighter weight on a tie: 550
        // between 400 and 700 gives 400.
        if (std::abs(w - weight) < std::abs(best - weight)) best = w;
    }
    return best;
}

}  // namespace platform::ui
