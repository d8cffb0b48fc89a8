// Conversions between the program's UTF-8 texts and the UTF-16 that the
// binary workbook format stores.
#pragma once

#include <cstddef>
#include <string>

namespace automation {

// The text with every byte sequence that is not well-formed UTF-8 replaced by
// U+FFFD, so writers never emit broken XML or unpaired surrogates.
std::string SanitizeUtf8(const std::string& text);

// UTF-16 code units of a text (malformed bytes count as U+FFFD).
std::u16string Utf8ToUtf16(const std::string& text);

// True when the text holds a character that a name in an Office Open XML
// file cannot carry: a control character below U+0020 (XML 1.0 has no way
// to write most of them, and tabs and line breaks in an attribute come back
// as spaces) or one of the noncharacters U+FFFE and U+FFFF.
bool HasCharacterUnfitForNames(const std::string& text);

// True when text[i] starts U+FFFE or U+FFFF (EF BF BE, EF BF BF), the two
// characters of the Basic Multilingual Plane that XML 1.0 excludes.
bool IsXmlNoncharacterAt(const std::string& text, std::size_t i);

// Length in UTF-16 code units, the unit the spreadsheet program counts
// characters in (sheet name and cell text limits).
std::size_t Utf16Length(const std::string& text);

// A text for a cell of an Office Open XML workbook. XML cannot carry the
// control characters other than tab, LF and CR, nor U+FFFE and U+FFFF: they
// are escaped (not dropped) in the form the spreadsheet program and
// LibreOffice decode back, "_xHHHH_" (U+0001 is "_x0001_"); an "_" that
// would start such a form in the text itself is written "_x005F_", so
// every text reads back as it was. Malformed UTF-8 (lone surrogates among
// it) becomes U+FFFD. The result holds no control character that
// libxlsxwriter would escape again.
std::string XlsxCellText(const std::string& text);

// A sheet name (or font name) for an Office Open XML workbook: names are
// attributes, which know no escape form, so the characters XML cannot carry
// become "_" (one character for one, the length stays); malformed UTF-8
// becomes U+FFFD.
std::string XlsxNameText(const std::string& text);

}  // namespace automation
