/*
 * Reads an .xlsx archive into per-sheet cell maps. Unzip walks the zip's central directory into a
 * map from entry name to CRC-checked bytes. ParseXml turns each .xml or .rels entry into a tree of
 * Node, built by expat callbacks that share a Builder whose current pointer moves down on each
 * start tag and back up on each end tag. ReadXlsxFile goes from the styles, shared strings and
 * workbook relationships to each sheet's cells. Every failed check throws Bad with a message, and
 * ReadXlsxFile is the one place that catches, turning Bad and any other std::exception into false
 * with the message in *why.
 */
#include "tests/fuzz/xlsx_reader.h"

#include <expat.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "tests/fuzz/binary_fields.h"

namespace fuzz {

namespace {

using Bad = BadFile;

// Reads size bytes at offset at as a little-endian number by forwarding to LittleEndian; every zip
// field below is read through it.
std::uint32_t Le(const std::string& b, std::size_t at, int size) {
    return LittleEndian(b, at, size);
}

// ------------------------------------------------------------ zip

std::string Inflate(const std::string& packed, std::size_t size) {
    // The output is sized up front to the entry's stated uncompressed size, so one inflate call
    // with Z_FINISH must finish the whole stream; data needing more room stops short of
    // Z_STREAM_END.
    std::string out(size, '\0');
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or trailer, which is the form
    // zip entries store.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw Bad("zip: zlib would not start");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    // The entry counts only when zlib reached the stream's end, wrote exactly size bytes and
    // consumed every packed byte, so bytes trailing the deflate stream also fail.
    const bool whole = result == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
    // inflateEnd runs before the throw, so zlib's state is released whether or not the entry
    // inflated.
    inflateEnd(&z);
    if (!whole) throw Bad("zip: an entry does not inflate to its size");
    return out;
}

// Finds the end record, then reads each central directory entry and the local header it points to,
// giving a map from entry name to its uncompressed bytes.
std::map<std::string, std::string> Unzip(const std::string& zip) {
    // The end of central directory record, at most 64 KiB of comment from the end.
    std::size_t end = std::string::npos;
    // Scans backwards from the last place the 22-byte end record can start and gives up once the
    // distance from the end exceeds the record plus the largest 16-bit comment; e.g. a 100-byte
    // archive with no comment finds the signature at 78.
    for (std::size_t at = zip.size() >= 22 ? zip.size() - 22 : 0;; --at) {
        if (zip.size() >= 22 && Le(zip, at, 4) == 0x06054B50) {
            end = at;
            break;
        }
        if (at == 0 || zip.size() - at > 22 + 65535) break;
    }
    if (end == std::string::npos) throw Bad("zip: no end of central directory");
    // In the end record, offset 10 holds the total entry count, 12 the central directory's size
    // and 16 its offset.
    const std::uint32_t count = Le(zip, end + 10, 2);
    std::size_t at = Le(zip, end + 16, 4);
    // The central directory must end exactly where the end record begins.
    if (at + Le(zip, end + 12, 4) != end) throw Bad("zip: central directory size mismatch");
    std::map<std::string, std::string> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (Le(zip, at, 4) != 0x02014B50) throw Bad("zip: a bad central directory entry");
        // Central header fields: method at 10, CRC at 16, compressed size at 20, uncompressed size
        // at 24 and name length at 28.
        const std::uint32_t method = Le(zip, at + 10, 2), crc = Le(zip, at + 16, 4);
        const std::uint32_t packedSize = Le(zip, at + 20, 4), size = Le(zip, at + 24, 4);
        const std::uint32_t nameLength = Le(zip, at + 28, 2);
        // The next entry starts after the 46 fixed bytes plus the name, extra field and comment,
        // whose lengths sit at 28, 30 and 32.
        const std::uint32_t skip = nameLength + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
        const std::size_t local = Le(zip, at + 42, 4);
        if (at + 46 + nameLength > zip.size()) throw Bad("zip: a name past the end");
        const std::string name = zip.substr(at + 46, nameLength);
        at += 46 + skip;

        if (Le(zip, local, 4) != 0x04034B50) throw Bad("zip: a bad local header for " + name);
        // The local header's name must equal the central one byte for byte.
        if (zip.compare(local + 30, Le(zip, local + 26, 2), name) != 0)
            throw Bad("zip: local and central names differ for " + name);
        // The data offset uses the local header's own name and extra lengths at 26 and 28, which
        // can differ from the central directory's extra length.
        const std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
        // The subtraction is done only after data is known to be within the archive, so data plus
        // packedSize is never computed and cannot wrap around.
        if (data > zip.size() || zip.size() - data < packedSize)
            throw Bad("zip: " + name + " runs past the archive");
        const std::string packed = zip.substr(data, packedSize);
        std::string bytes;
        // Method 0 means stored and 8 means deflate; any other method is refused.
        if (method == 0) {
            if (packedSize != size) throw Bad("zip: stored entry sizes differ");
            bytes = packed;
        } else if (method == 8) {
            bytes = Inflate(packed, size);
        } else {
            throw Bad("zip: compression method " + std::to_string(method));
        }
        // The CRC-32 is taken over the uncompressed bytes, so it covers stored and inflated
        // entries alike.
        if (crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uInt>(bytes.size())) != crc)
            throw Bad("zip: CRC mismatch in " + name);
        // emplace returns false for a name already present, so a repeated name is refused instead
        // of one copy replacing the other.
        if (!entries.emplace(name, std::move(bytes)).second) throw Bad("zip: " + name + " twice");
    }
    return entries;
}

// ------------------------------------------------------------ XML

struct Node {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // character data directly inside
    // Children are owned in document order; parent is a plain back pointer that End uses to climb.
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;

    // Throws instead of returning an empty string, so a missing required attribute stops the read
    // and names the element.
    const std::string& Attribute(const std::string& key) const {
        const auto found = attributes.find(key);
        if (found == attributes.end()) throw Bad("xml: <" + name + "> without " + key);
        return found->second;
    }
    // Searches only direct children, in document order.
    std::vector<const Node*> All(const std::string& child) const {
        std::vector<const Node*> found;
        for (const auto& c : children)
            if (c->name == child) found.push_back(c.get());
        return found;
    }
    // Zero matches and two or more both throw, so One also enforces uniqueness.
    const Node& One(const std::string& child) const {
        const auto found = All(child);
        if (found.size() != 1) throw Bad("xml: <" + name + "> without exactly one <" + child + ">");
        return *found[0];
    }
};

// root is an artificial parent above the document element; current starts there, so a finished
// parse leaves the document element as a child of root.
struct Builder {
    Node root;
    Node* current = &root;
};

// Copies expat's null-terminated array of alternating names and values pair by pair, appends the
// node to the current one and makes it current.
void XMLCALL Start(void* user, const XML_Char* name, const XML_Char** attributes) {
    Builder* b = static_cast<Builder*>(user);
    auto node = std::make_unique<Node>();
    node->name = name;
    node->parent = b->current;
    for (int i = 0; attributes[i] != nullptr; i += 2)
        node->attributes[attributes[i]] = attributes[i + 1];
    b->current->children.push_back(std::move(node));
    b->current = b->current->children.back().get();
}

// Climbs back to the parent, so character data after an end tag is added to the enclosing
// element's text.
void XMLCALL End(void* user, const XML_Char*) {
    Builder* b = static_cast<Builder*>(user);
    b->current = b->current->parent;
}

// Appends rather than assigns, because expat may deliver one run of text in several calls; text
// before and after a child element ends up in the same string.
void XMLCALL Characters(void* user, const XML_Char* text, int length) {
    static_cast<Builder*>(user)->current->text.append(text, static_cast<std::size_t>(length));
}

// The document element of a part; Bad when the part is not well-formed.
std::unique_ptr<Node> ParseXml(const std::string& part, const std::string& bytes) {
    // Parses one whole part in a single call, with the Builder as the callbacks' shared user data.
    Builder b;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &b);
    XML_SetElementHandler(parser, Start, End);
    XML_SetCharacterDataHandler(parser, Characters);
    // isFinal is 1 because the whole part is passed at once.
    const bool ok =
        XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    // The message is built before XML_ParserFree, because the error code and position are read
    // from the parser.
    std::string why;
    if (!ok) {
        why = "xml: " + part + " is not well-formed: " + XML_ErrorString(XML_GetErrorCode(parser)) +
              " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
              std::to_string(XML_GetCurrentColumnNumber(parser));
    }
    XML_ParserFree(parser);
    if (!ok) throw Bad(why);
    if (b.root.children.size() != 1) throw Bad("xml: " + part + " without one document element");
    // Ownership of the document element moves out of the builder's root, which is destroyed on
    // return.
    return std::move(b.root.children[0]);
}

// Encodes code points below 0x10000 in one to three bytes, which is all Unescape can pass with
// four hex digits; e.g. 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A spreadsheet program reads "_xHHHH_" in a string as the character HHHH.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A match needs "_x", four hex digits in either case and a closing underscore, so
        // "_x0041_" becomes "A", while "_x41_" or "_xZZZZ_" are copied unchanged.
        if (text.compare(i, 2, "_x") == 0 && i + 7 <= text.size() && text[i + 6] == '_' &&
            std::strspn(text.substr(i + 2, 4).c_str(), "0123456789ABCDEFabcdef") == 4) {
            AppendUtf8(static_cast<std::uint32_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16)),
                       &out);
            // Skips six more of the seven escape characters; the loop's ++i passes the last one.
            i += 6;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The text of a shared string item or of a cell's inline string: its <t>,
// or the <t> of each run.
std::string ItemText(const Node& item) {
    // Plain <t> children come first and then each run's single <t>, so an item holding both kinds
    // keeps that order rather than document order.
    std::vector<const Node*> parts = item.All("t");
    for (const Node* run : item.All("r")) parts.push_back(&run->One("t"));
    std::string text;
    for (const Node* t : parts) {
        // Without xml:space="preserve" outer white space would be dropped.
        const std::string& raw = t->text;
        // Outer means the first or last character is a space, tab, newline or carriage return;
        // text with only inner spaces, such as "a b", needs no marker.
        const bool outer = !raw.empty() && (std::strchr(" \t\n\r", raw.front()) != nullptr ||
                                            std::strchr(" \t\n\r", raw.back()) != nullptr);
        if (outer) {
            const auto space = t->attributes.find("xml:space");
            if (space == t->attributes.end() || space->second != "preserve")
                throw Bad("xlsx: a string with outer white space not marked preserve");
        }
        text += raw;
    }
    // Escapes are undone after the parts are joined, so an escape split across two runs is still
    // decoded.
    return Unescape(text);
}

// "B3" -> (2, 1).
std::pair<int, int> CellPosition(const std::string& ref) {
    // Reads up to three uppercase letters in base 26 with A as 1, then up to seven digits; "AB12"
    // gives column 1*26+2=28 and row 12, returned as (11, 27). Lowercase letters, a missing part
    // or extra characters throw.
    std::size_t i = 0;
    long col = 0, row = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 3; ++i)
        col = col * 26 + (ref[i] - 'A' + 1);
    const std::size_t digits = i;
    for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && i - digits < 7; ++i)
        row = row * 10 + (ref[i] - '0');
    if (col == 0 || row == 0 || i != ref.size() || i == digits)
        throw Bad("xlsx: a bad cell reference \"" + ref + "\"");
    return {static_cast<int>(row - 1), static_cast<int>(col - 1)};
}

// Looks up a raw entry by name and throws when it is absent.
const std::string& Part(const std::map<std::string, std::string>& parts, const std::string& name) {
    const auto found = parts.find(name);
    if (found == parts.end()) throw Bad("xlsx: no " + name);
    return found->second;
}

}  // namespace

// Unzips and parses the parts, builds the font-name table from the styles, then for each sheet in
// workbook order follows its relationship id to the sheet part and fills its cell map.
bool ReadXlsxFile(const std::string& file, std::vector<XlsxSheet>* sheets, std::string* why) {
    try {
        const std::map<std::string, std::string> parts = Unzip(file);
        std::map<std::string, std::unique_ptr<Node>> xml;
        for (const auto& part : parts) {
            const std::string& name = part.first;
            // Only parts ending in .xml or .rels are parsed; any other entry stays as bytes in
            // parts.
            if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".xml") == 0 ||
                                    name.compare(name.size() - 5, 5, ".rels") == 0))
                xml[name] = ParseXml(name, part.second);
        }
        // The content types part must exist, though its content is not read.
        Part(parts, "[Content_Types].xml");
        const auto node = [&xml](const std::string& name) -> const Node& {
            const auto found = xml.find(name);
            if (found == xml.end()) throw Bad("xlsx: no " + name);
            return *found->second;
        };

        std::vector<std::string> strings;
        // The shared strings part is optional; without it, every cell of type s fails the index
        // check below.
        if (xml.count("xl/sharedStrings.xml") != 0) {
            for (const Node* item : node("xl/sharedStrings.xml").All("si"))
                strings.push_back(ItemText(*item));
        }
        // Cell format -> its font's name.
        const Node& styles = node("xl/styles.xml");
        // fonts holds names in record order; each cellXfs entry's fontId indexes it to give
        // xfFonts, which a cell's s attribute indexes in turn.
        std::vector<std::string> fonts;
        for (const Node* font : styles.One("fonts").All("font"))
            fonts.push_back(font->One("name").Attribute("val"));
        std::vector<std::string> xfFonts;
        for (const Node* xf : styles.One("cellXfs").All("xf")) {
            const unsigned long id = std::stoul(xf->Attribute("fontId"));
            if (id >= fonts.size()) throw Bad("xlsx: a cell format with a missing font");
            xfFonts.push_back(fonts[id]);
        }

        // Maps relationship Id to Target; the target is read relative to the xl folder, so
        // worksheets/sheet1.xml means xl/worksheets/sheet1.xml.
        std::map<std::string, std::string> targets;
        for (const Node* r : node("xl/_rels/workbook.xml.rels").All("Relationship"))
            targets[r->Attribute("Id")] = r->Attribute("Target");
        for (const Node* s : node("xl/workbook.xml").One("sheets").All("sheet")) {
            XlsxSheet sheet;
            sheet.name = s->Attribute("name");
            const auto target = targets.find(s->Attribute("r:id"));
            if (target == targets.end()) throw Bad("xlsx: a sheet without its relationship");
            for (const Node* row : node("xl/" + target->second).One("sheetData").All("row")) {
                for (const Node* c : row->All("c")) {
                    XlsxCell cell;
                    const auto style = c->attributes.find("s");
                    // A cell without s uses format 0, so at least one cell format must exist.
                    const unsigned long xf =
                        style == c->attributes.end() ? 0 : std::stoul(style->second);
                    if (xf >= xfFonts.size()) throw Bad("xlsx: a cell with a missing format");
                    cell.fontName = xfFonts[xf];
                    const auto type = c->attributes.find("t");
                    // Only the types s and inlineStr produce text; any other cell keeps an empty
                    // text and isText false, and its <v> is not kept.
                    if (type != c->attributes.end() && type->second == "s") {
                        const unsigned long index = std::stoul(c->One("v").text);
                        if (index >= strings.size())
                            throw Bad("xlsx: a string index past the table");
                        cell.text = strings[index];
                        cell.isText = true;
                    } else if (type != c->attributes.end() && type->second == "inlineStr") {
                        // A text written into the cell itself, as a writer
                        // going row by row does.
                        cell.text = ItemText(c->One("is"));
                        cell.isText = true;
                    }
                    // The position comes from the r attribute, so rows and cells may appear in any
                    // order; a position used twice is refused.
                    if (!sheet.cells.emplace(CellPosition(c->Attribute("r")), cell).second)
                        throw Bad("xlsx: two cells at " + c->Attribute("r"));
                }
            }
            // Each sheet is appended once it is complete, so after a failure *sheets still holds
            // the sheets finished before it.
            sheets->push_back(std::move(sheet));
        }
        return true;
    } catch (const Bad& bad) {
        *why = bad.what();
        return false;
    } catch (const std::exception& e) {  // std::stoul on a number that is none
        *why = std::string("xlsx: a bad number: ") + e.what();
        return false;
    }
}

}  // namespace fuzz
