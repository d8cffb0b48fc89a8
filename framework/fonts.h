// Screen fonts: CFont and the mapping of the faces the program names to
// installed ones.
#pragma once

#include <QFont>
#include <QString>
#include <string>

#include "framework/afx_types.h"

class CFont {
  public:
    // The classic fourteen arguments. height > 0 is the cell height in
    // pixels, height < 0 the character height. The face is mapped to an
    // installed one (MapFontFace).
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BOOL italic,
                    BOOL underline, BOOL strikeOut, int charSet, int outPrecision,
                    int clipPrecision, int quality, int pitchAndFamily, const char* faceName);
    BOOL CreatePointFont(int pointSizeTenths, const char* faceName);
    bool IsCreated() const { return created_; }
    const QFont& Get() const { return font_; }

  private:
    QFont font_;
    bool created_ = false;
};

// Installed face for a face the program names: "Calibri" -> Carlito,
// "Fixedsys" -> a monospace face, "宋体" -> a CJK face, "System" -> a sans
// face. Unknown names pass through.
QString MapFontFace(const std::string& face);
// The dialog font of a template: mapped face at the size that gives base
// units near those of the original ("Fixedsys" 8 x 15 pixels).
QFont DialogFont(const std::string& face, int pointSize);
