#include "framework/printing/painter_canvas.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>

namespace tallyprint {
namespace {

constexpr int kLargeFontCellHeight = 100;  // dots
constexpr int kLargeFontWeight = 700;

double CellHeightOf(const QFont& font) {
    // A font sized in pixels measures the same on every device.
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent();
}

}  // namespace

PainterCanvas::PainterCanvas(QPainter& painter, QPaintDevice& device)
    : painter_(painter), device_(device) {}

void PainterCanvas::UseDefaultFont() {
    // Sized in points, so QPainter scales it to the device's resolution.
    painter_.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

void PainterCanvas::UseLargeFont() { painter_.setFont(LargeFont()); }

QFont PainterCanvas::LargeFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(static_cast<QFont::Weight>(kLargeFontWeight));
    // Start from the ratio of cell to em at a trial size, then step to the
    // largest pixel size whose cell still fits the height.
    font.setPixelSize(kLargeFontCellHeight);
    const double trialCell = CellHeightOf(font);
    int pixels = kLargeFontCellHeight;
    if (trialCell > 0) {
        pixels = static_cast<int>(kLargeFontCellHeight * kLargeFontCellHeight / trialCell);
    }
    if (pixels < 1) {
        pixels = 1;
    }
    font.setPixelSize(pixels);
    while (pixels > 1 && CellHeightOf(font) > kLargeFontCellHeight) {
        font.setPixelSize(--pixels);
    }
    for (;;) {
        QFont larger = font;
        larger.setPixelSize(pixels + 1);
        if (CellHeightOf(larger) > kLargeFontCellHeight) {
            break;
        }
        font = larger;
        ++pixels;
    }
    return font;
}

void PainterCanvas::DrawText(int x, int y, const std::string& utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
    // QPainter places text on its base line; the cell's top lies one ascent
    // above it.
    const QFontMetricsF metrics(painter_.font(), &device_);
    painter_.drawText(QPointF(x, y + metrics.ascent()), text);
}

}  // namespace tallyprint
