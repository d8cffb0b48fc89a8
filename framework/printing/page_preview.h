// The page of a print job shown before it is printed: drawn by the job's own
// layout through the same PainterCanvas the printer's device context uses,
// with the same printer set-up, so every text stands where it will print.
#pragma once

#include <QImage>
#include <functional>

#include "framework/printing/canvas.h"

class QPrinter;

namespace tallyprint {

// The whole page of a job on `printer` (set up by PrinterDC::PrinterForQueue)
// as an image in the printer's dots, white, its resolution set to the
// printer's: `paint` draws on it in the default font with (0, 0) at the top
// left of the printable area, as on the printer. A null image when the page
// has no size.
QImage RenderPagePreview(const QPrinter& printer, const std::function<void(Canvas&)>& paint);

}  // namespace tallyprint
