/*
 * Decodes UTF-8 one code point at a time with DecodeOne, which never fails: each malformed byte
 * becomes U+FFFD. The other functions rebuild or measure the decoded text. SanitizeUtf8 and the
 * two Xlsx functions re-encode it through AppendUtf8, Utf8ToUtf16 splits code points above U+FFFF
 * into surrogate pairs, and Utf16Length counts the units that split would give. NotInXml and
 * EscapeFormAt decide which characters XlsxCellText writes as "_xHHHH_". SanitizeUtf8 and
 * Utf16Length skip decoding when IsAscii finds no byte of 0x80 or above, because such text is
 * already well-formed and takes one unit per byte.
 */
#include "automation/utf.h"

#include <cstdint>
#include <cstdio>

namespace automation {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[*pos], advancing *pos past it; malformed
// input (bad lead, truncated, overlong, surrogate, beyond U+10FFFF) yields
// U+FFFD and advances by one byte.
char32_t DecodeOne(const std::string& text, std::size_t* pos) {
    // Reads each byte as unsigned, so the comparisons against 0x80 and the masks below work
    // whether char is signed or not.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::size_t i = *pos;
    // Precondition: *pos is below text.size(). Every caller loops only while that holds.
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        *pos = i + 1;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // The lead byte's high bits give the sequence length, and its low bits the top bits of the
    // code point. minimum is the smallest value that needs that many bytes, so an overlong form
    // such as C0 AF, which decodes to 0x2F (below 0x80), is rejected further down.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        *pos = i + 1;
        // A continuation byte (10xxxxxx) or a byte from F8 to FF cannot start a sequence.
        return kReplacement;
    }
    // A sequence cut off by the end of the text. Only its lead is consumed, so the bytes after it
    // are decoded afresh.
    if (i + length > text.size()) {
        *pos = i + 1;
        return kReplacement;
    }
    // Each continuation byte adds six bits. For E2 82 AC: cp starts at 2, becomes 0x82, then
    // 0x20AC.
    for (int k = 1; k < length; ++k) {
        const std::uint8_t next = byte(i + k);
        // A byte that is not a continuation ends the sequence early. Only the lead becomes U+FFFD,
        // and that byte starts the next decode.
        if ((next & 0xC0) != 0x80) {
            *pos = i + 1;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, values above U+10FFFF (such as from F4 90 80 80) and UTF-16
    // surrogates (ED A0 80 gives U+D800).
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *pos = i + 1;
        return kReplacement;
    }
    *pos = i + length;
    return cp;
}

// Writes the shortest encoding. Its inputs come from DecodeOne or are '_', so they never exceed
// U+10FFFF and are never surrogates.
void AppendUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Characters XML 1.0 cannot carry (after decoding, so no surrogates are
// left): the controls other than tab, LF and CR, and U+FFFE and U+FFFF.
bool NotInXml(char32_t cp) {
    return (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) || cp == 0xFFFE || cp == 0xFFFF;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether text holds "_xHHHH" at pos. With the "_" after it, or with the
// "_" an escape of the next character starts with, a reader would decode
// it, so its own "_" is escaped whatever follows.
bool EscapeFormAt(const std::string& text, std::size_t pos) {
    // Needs six bytes: "_", a lowercase "x" and four hex digits, with hex letters in either case.
    if (pos + 6 > text.size() || text[pos] != '_' || text[pos + 1] != 'x') return false;
    for (std::size_t k = pos + 2; k < pos + 6; ++k)
        if (!IsHexDigit(text[k])) return false;
    return true;
}

bool IsAscii(const std::string& text) {
    for (char c : text) {
        if (static_cast<std::uint8_t>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string SanitizeUtf8(const std::string& text) {
    // Pure ASCII is always well-formed, so it is returned unchanged without decoding.
    if (IsAscii(text)) return text;
    std::string out;
    out.reserve(text.size());
    // Each DecodeOne call advances at least one byte, so the loop ends.
    std::size_t pos = 0;
    while (pos < text.size()) AppendUtf8(DecodeOne(text, &pos), &out);
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = DecodeOne(text, &pos);
        // Splits into a surrogate pair. For U+1F600, cp - 0x10000 is 0xF600, giving D800 + 0x3D =
        // D83D and DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

bool HasCharacterUnfitForNames(const std::string& text) {
    // Works on raw bytes: in UTF-8 a byte below 0x20 stands only for itself, because every byte of
    // a multibyte sequence is 0x80 or above.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c < 0x20 || IsXmlNoncharacterAt(text, i)) return true;
    }
    return false;
}

bool IsXmlNoncharacterAt(const std::string& text, std::size_t i) {
    // The i + 2 test guarantees three bytes exist. Masking off the third byte's low bit matches
    // both BE and BF in one comparison.
    return i + 2 < text.size() && static_cast<std::uint8_t>(text[i]) == 0xEF &&
           static_cast<std::uint8_t>(text[i + 1]) == 0xBF &&
           (static_cast<std::uint8_t>(text[i + 2]) & 0xFE) == 0xBE;
}

std::size_t Utf16Length(const std::string& text) {
    if (IsAscii(text)) return text.size();
    // Gives the same count as Utf8ToUtf16(text).size(), with each malformed byte counted as one
    // unit.
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) units += DecodeOne(text, &pos) >= 0x10000 ? 2 : 1;
    return units;
}

std::string XlsxCellText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // start keeps the byte offset of this character, so EscapeFormAt inspects the original
        // bytes.
        const std::size_t start = pos;
        const char32_t cp = DecodeOne(text, &pos);
        // "_" starting a literal "_xHHHH" is escaped itself ("_x005F_"),
        // so the literal text is not decoded into a character on reading.
        if (NotInXml(cp) || (cp == '_' && EscapeFormAt(text, start))) {
            char escaped[8];
            // Eight bytes hold the seven characters and the terminator, because every escaped cp
            // is at most U+FFFF and so needs four hex digits.
            std::snprintf(escaped, sizeof escaped, "_x%04X_", static_cast<unsigned>(cp));
            out += escaped;
        } else {
            AppendUtf8(cp, &out);
        }
    }
    return out;
}

std::string XlsxNameText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Replaces one decoded character with one "_", so the name keeps its length in characters.
        const char32_t cp = DecodeOne(text, &pos);
        AppendUtf8(NotInXml(cp) ? U'_' : cp, &out);
    }
    return out;
}

}  // namespace automation
