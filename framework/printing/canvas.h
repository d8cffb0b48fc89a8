// A surface that texts are drawn on, in printer dots: what a layout needs of
// a printer. Every device context is one, so a layout drawn on a Canvas goes
// to the printer or to a recording context alike; the layouts themselves
// belong to the program.
#pragma once

#include <string>

namespace tallyprint {

class Canvas {
  public:
    virtual ~Canvas() = default;

    // Selects the large font: the default GUI font's face, weight 700, a
    // character cell 100 dots high. Until then the default font is used.
    virtual void UseLargeFont() = 0;

    // Draws UTF-8 text with the top-left corner of its character cell at
    // (x, y), in dots from the top left of the printable area.
    virtual void DrawText(int x, int y, const std::string& utf8) = 0;
};

}  // namespace tallyprint
