#include "tests/printing/page_ink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tallyprint_test {
namespace {

// Darker than this is ink; anti-aliased glyph edges fade out above it.
constexpr int kInkGray = 160;

bool IsInk(QRgb pixel) { return qGray(pixel) < kInkGray; }

}  // namespace

void ExpectInkAtWords(const QImage& page, const PdfText& pdf) {
    ASSERT_FALSE(page.isNull());
    const int dotsPerInch = static_cast<int>(std::lround(page.dotsPerMeterX() * 0.0254));
    const double dots = dotsPerInch / 72.0;  // per PDF point
    EXPECT_NEAR(page.width(), pdf.pageWidth * dots, 1.5);
    EXPECT_NEAR(page.height(), pdf.pageHeight * dots, 1.5);

    const QImage image = page.convertToFormat(QImage::Format_RGB32);
    std::vector<bool> covered(static_cast<std::size_t>(image.width()) * image.height(), false);
    for (const PdfWord& word : pdf.words) {
        if (word.page != 1) continue;
        SCOPED_TRACE(word.text);
        const double left = word.xMin * dots, right = word.xMax * dots;
        const double top = word.yMin * dots, bottom = word.yMax * dots;
        // A glyph's side bearing keeps its ink a little inside the word's
        // advance; rounding to whole dots and PDF units adds a dot or two.
        // Up and down the glyphs stay inside their cell, which at 600 dpi
        // nearly touches the next line's.
        const double slack = 0.2 * (bottom - top) + 3;
        constexpr double kRounding = 2.5;
        const int x0 = std::max(0, static_cast<int>(left - slack));
        const int x1 = std::min(image.width() - 1, static_cast<int>(right + slack));
        const int y0 = std::max(0, static_cast<int>(std::floor(top - kRounding)));
        const int y1 =
            std::min(image.height() - 1, static_cast<int>(std::ceil(bottom + kRounding)));
        int inkLeft = image.width(), inkRight = -1, inkTop = image.height(), inkBottom = -1;
        for (int y = y0; y <= y1; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = x0; x <= x1; ++x) {
                covered[static_cast<std::size_t>(y) * image.width() + x] = true;
                if (!IsInk(line[x])) continue;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
        ASSERT_GE(inkRight, 0) << "no ink where the printed page has the word";
        EXPECT_NEAR(inkLeft, left, slack);
        EXPECT_NEAR(inkRight, right, slack);
        // Every glyph has ink in the upper half of the cell and reaches
        // down to its base line region: a text drawn a line too high or
        // too low would leave the cell all but empty.
        EXPECT_LT(inkTop, top + 0.5 * (bottom - top));
        EXPECT_GT(inkBottom, top + 0.5 * (bottom - top));
    }

    int stray = 0;
    QPoint first;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (IsInk(line[x]) && !covered[static_cast<std::size_t>(y) * image.width() + x]) {
                if (stray++ == 0) first = QPoint(x, y);
            }
        }
    }
    EXPECT_EQ(stray, 0) << "ink outside every printed word, first at dot " << first.x() << ","
                        << first.y();
}

}  // namespace tallyprint_test
