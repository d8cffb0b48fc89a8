#include "framework/fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

QString FirstInstalled(std::initializer_list<const char*> families, const char* fallback) {
    const QStringList installed = QFontDatabase::families();
    for (const char* f : families)
        if (installed.contains(QString::fromUtf8(f), Qt::CaseInsensitive))
            return QString::fromUtf8(f);
    return QString::fromUtf8(fallback);
}

}  // namespace

QString MapFontFace(const std::string& face) {
    if (face == "Calibri") return FirstInstalled({"Carlito", "Calibri"}, "Carlito");
    if (face == "Fixedsys" || face == "Terminal")
        return FirstInstalled({"DejaVu Sans Mono", "Liberation Mono"}, "monospace");
    if (face == "宋体" || face == "SimSun" || face == "新宋体")
        return FirstInstalled(
            {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Noto Sans CJK SC", "AR PL UMing CN"},
            "sans-serif");
    if (face == "System" || face == "MS Shell Dlg" || face == "MS Sans Serif")
        return FirstInstalled({"DejaVu Sans", "Liberation Sans"}, "sans-serif");
    return QString::fromStdString(face);
}

QFont DialogFont(const std::string& face, int pointSize) {
    QFont font(MapFontFace(face));
    if (face == "Fixedsys" || face == "Terminal") {
        // The system's fixed font cell is 8 x 15 pixels; a monospace face at
        // 13 pixels comes closest to that cell.
        font.setPixelSize(13);
        font.setStyleHint(QFont::Monospace);
    } else if (face == "System") {
        font.setPixelSize(13);
    } else {
        // Points at the classic 96 dots per inch, whatever the screen says, so
        // that a layout in dialog units comes out the same everywhere.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize * 96.0 / 72.0))));
    }
    return font;
}

BOOL CFont::CreateFont(int height, int /*width*/, int /*escapement*/, int /*orientation*/,
                       int weight, BOOL italic, BOOL underline, BOOL strikeOut, int /*charSet*/,
                       int /*outPrecision*/, int /*clipPrecision*/, int /*quality*/,
                       int pitchAndFamily, const char* faceName) {
    QFont font(MapFontFace(faceName ? faceName : ""));
    if ((pitchAndFamily & 3) == FIXED_PITCH) font.setStyleHint(QFont::Monospace);
    font.setItalic(italic != 0);
    font.setUnderline(underline != 0);
    font.setStrikeOut(strikeOut != 0);
    font.setWeight(weight >= 700 ? QFont::Bold : weight >= 600 ? QFont::DemiBold : QFont::Normal);
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // A positive height is the cell (ascent plus descent); find the em size
        // that gives that cell for this face.
        QFont probe = font;
        probe.setPixelSize(100);
        const int cell = QFontMetrics(probe).height();
        const int em = cell > 0 ? static_cast<int>(std::lround(height * 100.0 / cell)) : height;
        font.setPixelSize(std::max(1, em));
    }
    font_ = font;
    created_ = true;
    return TRUE;
}

BOOL CFont::CreatePointFont(int pointSizeTenths, const char* faceName) {
    font_ = QFont(MapFontFace(faceName ? faceName : ""));
    font_.setPixelSize(
        std::max(1, static_cast<int>(std::lround(pointSizeTenths / 10.0 * 96.0 / 72.0))));
    created_ = true;
    return TRUE;
}
