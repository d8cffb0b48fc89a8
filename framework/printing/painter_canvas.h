// Label texts drawn with a QPainter on any device measured in printer dots:
// the printer's job and the on-screen preview of that job draw through this
// one class, so the preview places every text where the printer does.
#pragma once

#include <string>

#include "framework/printing/canvas.h"

class QFont;
class QPaintDevice;
class QPainter;

namespace tallyprint {

class PainterCanvas : public Canvas {
  public:
    // Draws with `painter`, which is active on `device`; fonts are measured
    // against `device`, so a font given in points takes the device's own
    // resolution. Neither is owned.
    PainterCanvas(QPainter& painter, QPaintDevice& device);

    // Selects the default font: the system's general font at its own point
    // size, scaled to the device's resolution.
    void UseDefaultFont();
    // Selects the large font (LargeFont below).
    void UseLargeFont() override;
    // Draws UTF-8 text with the top-left corner of its first character cell
    // at (x, y) dots. Bytes that are not UTF-8 print as U+FFFD.
    void DrawText(int x, int y, const std::string& utf8) override;

    // The large font: the face of the system's default GUI font, weight 700
    // (bold), its character cell (ascent + descent) 100 dots high. Qt sizes
    // a font by its em, Windows-style heights count the whole cell; the
    // pixel size is chosen so that the cell, not the em, is 100 dots high.
    static QFont LargeFont();

  private:
    QPainter& painter_;
    QPaintDevice& device_;
};

}  // namespace tallyprint
