// What a page image shows, checked against the words a PDF reader finds on
// the printed page: the preview must put ink where the printer put words
// and nowhere else.
#pragma once

#include <QImage>

#include "tests/printing/pdf_words.h"

namespace tallyprint_test {

// Checks that `page` (an image of the whole page at the resolution its
// dots per meter give) has the size of page 1 of `pdf`, that every word of
// that page is drawn in the image across its box, from its first to its
// last glyph and inside its character cell, and that no ink lies outside
// the words' boxes (so nothing stands above, below or beside its place).
void ExpectInkAtWords(const QImage& page, const PdfText& pdf);

}  // namespace tallyprint_test
