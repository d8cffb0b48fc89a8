/*
 * Reads an Excel 97-2003 file back in two layers. The first, Compound, checks the compound file
 * header, DIFAT, FAT and directory and returns the bytes of one named stream. The second,
 * ReadBiff8Stream, walks that stream's BIFF8 records: first the globals (fonts, XFs, sheet list,
 * shared strings and their EXTSST), then each worksheet substream in turn, filling an XlsBook.
 * Problems are thrown as BadFile and caught only at the two entry points, which return false with
 * a reason naming the layer. The reader is strict: structures it does not handle, such as
 * mini-stream streams, rich text or leftover bytes, are refused rather than skipped.
 */
#include "tests/fuzz/xls_reader.h"

#include <cstring>
#include <set>
#include <stdexcept>

#include "tests/fuzz/binary_fields.h"

namespace fuzz {

namespace {

using Bad = BadFile;

// Every field is little-endian. U8 and U16 narrow the same read to their width.
std::uint32_t Get(const std::string& bytes, std::size_t at, int size) {
    return LittleEndian(bytes, at, size);
}
std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(Get(b, at, 2));
}
std::uint32_t U32(const std::string& b, std::size_t at) { return Get(b, at, 4); }
std::uint8_t U8(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(Get(b, at, 1));
}

// ------------------------------------------------------------ compound file

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
// kFreeSect and kNoStream share one value. The first marks an unused FAT or DIFAT slot, the second
// an absent directory link.
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Loads and checks the container's sector tables and directory in the constructor. Stream then
// finds and reads one stream through them. The class keeps only a reference to the file, so the
// string must outlive the object.
class Compound {
  public:
    explicit Compound(const std::string& file) : file_(file) {
        static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (file.size() < 512 || std::memcmp(file.data(), kSignature, 8) != 0)
            throw Bad("no compound file signature");
        const std::uint16_t major = U16(file, 26);
        const std::uint16_t shift = U16(file, 30);
        // Version 3 files use 512-byte sectors (shift 9) and version 4 files use 4096-byte sectors
        // (shift 12). No other pairing is accepted.
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
            throw Bad("version " + std::to_string(major) + " with sector shift " +
                      std::to_string(shift));
        if (U16(file, 28) != 0xFFFE) throw Bad("byte order mark is not FFFE");
        if (U16(file, 32) != 6) throw Bad("mini sector shift is not 6");
        if (U32(file, 56) != 4096) throw Bad("mini stream cutoff is not 4096");
        sectorSize_ = std::size_t{1} << shift;
        if (file.size() % sectorSize_ != 0) throw Bad("the file ends inside a sector");
        // The header occupies sector -1. For example, a 2048-byte version 3 file has sectors 0 to
        // 2, and sector s starts at (s + 1) * 512.
        sectors_ = file.size() / sectorSize_ - 1;  // the header fills the first sector

        // The FAT's sector numbers: 109 in the header, the rest in DIFAT
        // sectors of 127 numbers and a link to the next.
        const std::uint32_t fatSectors = U32(file, 44);
        std::vector<std::uint32_t> fatList;
        for (int i = 0; i < 109; ++i) fatList.push_back(U32(file, 76 + 4 * i));
        std::uint32_t difat = U32(file, 68);
        std::vector<std::uint32_t> difatSectors;
        // The DIFAT holds one number fewer than a sector's worth of slots, because its last four
        // bytes link to the next DIFAT sector. With 512-byte sectors that is 127 numbers.
        for (std::uint32_t n = U32(file, 72); n > 0; --n) {
            CheckSector(difat, "DIFAT");
            difatSectors.push_back(difat);
            const std::size_t at = Offset(difat);
            for (std::size_t k = 0; k + 1 < sectorSize_ / 4; ++k)
                fatList.push_back(U32(file, at + 4 * k));
            difat = U32(file, at + sectorSize_ - 4);
        }
        // Once the header's count of DIFAT sectors is used up, the link must end the chain.
        if (difat != kEndOfChain && difat != kFreeSect) throw Bad("the DIFAT chain goes on");
        // Only the first fatSectors numbers name FAT sectors. Every later slot, whether in the
        // header or in the DIFAT, must be free.
        for (std::size_t i = 0; i < fatList.size(); ++i) {
            if (i < fatSectors) {
                CheckSector(fatList[i], "FAT");
                const std::size_t at = Offset(fatList[i]);
                for (std::size_t k = 0; k < sectorSize_ / 4; ++k)
                    fat_.push_back(U32(file, at + 4 * k));
            } else if (fatList[i] != kFreeSect) {
                throw Bad("a DIFAT entry past the FAT's sector count is used");
            }
        }
        // Each FAT sector gives sectorSize_ / 4 entries. For example, a 3-sector file is covered
        // by one 512-byte FAT sector of 128 entries.
        if (fat_.size() < sectors_) throw Bad("the FAT does not cover every sector");
        // Indexing fat_ here is in range, because every listed sector was checked to lie below
        // sectors_, and fat_ holds at least that many entries.
        for (std::size_t i = 0; i < fatSectors; ++i)
            if (fat_[fatList[i]] != kFatSect) throw Bad("a FAT sector not marked as such");
        for (std::uint32_t s : difatSectors)
            if (fat_[s] != kDifSect) throw Bad("a DIFAT sector not marked as such");
        // Entries beyond the last real sector only fill out the final FAT sector, so they must be
        // free.
        for (std::size_t s = sectors_; s < fat_.size(); ++s)
            if (fat_[s] != kFreeSect) throw Bad("the FAT uses a sector past the end of the file");

        // The directory chain starts at the sector named at header offset 48. Each directory entry
        // is 128 bytes.
        directory_ = ChainBytes(U32(file, 48), "directory");
        if (directory_.size() % 128 != 0) throw Bad("directory sectors of odd size");
    }

    // The stream `name` under the root storage, found through the directory's
    // tree, whose in-order walk must come out sorted.
    std::string Stream(const std::u16string& name) {
        // Entry 0 is the root storage, type 5. Its child tree is linked from offset 76.
        if (Entries() == 0 || U8(directory_, 66) != 5) throw Bad("no root entry");
        std::set<std::uint32_t> seen;
        std::vector<std::uint32_t> order;
        Walk(U32(directory_, 76), &seen, &order);
        std::uint32_t found = kNoStream;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The in-order walk must be strictly increasing. Two entries with equal names make
            // Less false and are refused.
            if (i > 0 && !Less(EntryName(order[i - 1]), EntryName(order[i])))
                throw Bad("the directory tree is unsorted");
            if (EntryName(order[i]) == name) found = order[i];
        }
        if (found == kNoStream) throw Bad("no stream of that name");
        const std::size_t at = found * 128;
        if (U8(directory_, at + 66) != 2) throw Bad("the entry is not a stream");
        // The stream's size is at entry offset 120 and its start sector at 116. Version 3 files
        // must leave the high half of the size zero.
        const std::uint32_t size = U32(directory_, at + 120);
        if (sectorSize_ == 512 && U32(directory_, at + 124) != 0)
            throw Bad("a stream size past 32 bits in a version 3 file");
        // Streams under the 4096-byte cutoff live in the mini stream, which this reader does not
        // read.
        if (size < 4096)
            throw Bad("a stream below the cutoff lives in the mini stream, which is not read here");
        std::string data = ChainBytes(U32(directory_, at + 116), "stream");
        // The chain must hold the size with less than one sector spare. For example, a 5000-byte
        // stream in 512-byte sectors needs 10 sectors (5120 bytes). Eleven sectors would leave 632
        // spare bytes and be refused.
        if (data.size() < size || data.size() - size >= sectorSize_)
            throw Bad("the stream's chain does not fit its size");
        // Drops the padding of the last sector.
        data.resize(size);
        return data;
    }

  private:
    std::size_t Entries() const { return directory_.size() / 128; }

    // Also refuses the special marker values, which are all far above any real sector count. This
    // catches a chain that reaches a free or FAT slot.
    void CheckSector(std::uint32_t s, const char* what) const {
        if (s >= sectors_)
            throw Bad(std::string(what) + " sector " + std::to_string(s) +
                      " lies past the end of the file");
    }
    std::size_t Offset(std::uint32_t s) const { return (s + std::size_t{1}) * sectorSize_; }

    // Appends whole sectors by following fat_ until the end-of-chain mark. A chain without repeats
    // visits at most sectors_ sectors, so any further step means a loop.
    std::string ChainBytes(std::uint32_t s, const char* what) const {
        std::string bytes;
        std::size_t steps = 0;
        while (s != kEndOfChain) {
            CheckSector(s, what);
            if (++steps > sectors_) throw Bad(std::string("the ") + what + " chain loops");
            bytes.append(file_, Offset(s), sectorSize_);
            s = fat_[s];
        }
        return bytes;
    }

    // The name field is 64 bytes at the entry's start. The length at offset 64 counts bytes
    // including the terminating zero. For example, "Workbook" has length 18: 8 characters are
    // read, and bytes 16 and 17 must be zero.
    std::u16string EntryName(std::uint32_t id) const {
        const std::size_t at = id * 128;
        const std::uint16_t bytes = U16(directory_, at + 64);
        if (bytes < 2 || bytes > 64 || bytes % 2 != 0) throw Bad("a directory name of bad length");
        std::u16string name;
        for (std::size_t i = 0; i + 1 < bytes / 2u; ++i)
            name.push_back(static_cast<char16_t>(U16(directory_, at + 2 * i)));
        if (U16(directory_, at + bytes - 2) != 0) throw Bad("a directory name without its zero");
        return name;
    }

    // Directory order: shorter names first, then by upper-cased characters.
    static bool Less(const std::u16string& a, const std::u16string& b) {
        if (a.size() != b.size()) return a.size() < b.size();
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto up = [](char16_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
            if (up(a[i]) != up(b[i])) return up(a[i]) < up(b[i]);
        }
        return false;
    }

    // The entries below `id` in tree order (left subtree, the entry, right).
    void Walk(std::uint32_t id, std::set<std::uint32_t>* seen, std::vector<std::uint32_t>* order) {
        if (id == kNoStream) return;
        if (id >= Entries() || id == 0) throw Bad("a directory link out of range");
        if (!seen->insert(id).second) throw Bad("the directory tree loops");
        Walk(U32(directory_, id * 128 + 68), seen, order);
        order->push_back(id);
        Walk(U32(directory_, id * 128 + 72), seen, order);
    }

    const std::string& file_;
    // This default is always replaced from the header's shift in the constructor.
    std::size_t sectorSize_ = 512;
    std::size_t sectors_ = 0;
    std::vector<std::uint32_t> fat_;
    std::string directory_;
};

// ------------------------------------------------------------ BIFF8

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kFont = 0x0031, kXf = 0x00E0,
                        kBoundSheet = 0x0085, kSst = 0x00FC, kExtSst = 0x00FF, kContinue = 0x003C,
                        kIndex = 0x020B, kDefColWidth = 0x0055, kDbCell = 0x00D7,
                        kDimensions = 0x0200, kRow = 0x0208, kLabelSst = 0x00FD, kNumber = 0x0203,
                        kBoolErr = 0x0205, kBlank = 0x0201, kMergedCells = 0x00E5;

// A record is a 4-byte header (id, then body size) and its body. End is where the next record's
// header starts.
struct Record {
    std::uint16_t id;
    std::size_t at;  // of its header
    std::string body;
    std::size_t End() const { return at + 4 + body.size(); }
};

Record At(const std::string& stream, std::size_t at) {
    Record r;
    r.id = U16(stream, at);
    const std::uint16_t size = U16(stream, at + 2);
    // 8224 bytes is the largest body a BIFF8 record may have.
    if (size > 8224) throw Bad("a record longer than 8224 bytes");
    if (stream.size() - (at + 4) < size) throw Bad("a record runs past the stream");
    r.at = at;
    r.body = stream.substr(at + 4, size);
    return r;
}

// Characters of a string, one byte each or UTF-16LE.
std::u16string Chars(const std::string& b, std::size_t at, std::size_t count, bool wide) {
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i)
        text.push_back(wide ? static_cast<char16_t>(U16(b, at + 2 * i))
                            : static_cast<char16_t>(U8(b, at + i)));
    return text;
}

// ShortXLUnicodeString filling the body from `at` to its end.
std::u16string ShortStringToEnd(const std::string& body, std::size_t at) {
    const std::uint8_t count = U8(body, at);
    const std::uint8_t flags = U8(body, at + 1);
    if ((flags & 0xFE) != 0) throw Bad("a short string with unknown flags");
    const bool wide = flags & 1;
    if (body.size() != at + 2 + count * (wide ? 2u : 1u))
        throw Bad("a short string that does not fill its record");
    return Chars(body, at + 2, count, wide);
}

// Records where each shared string's header begins, so that CheckExtSst can compare against them.
struct SstStart {
    std::size_t position;  // in the stream
    std::size_t inRecord;  // from the start of its record, header included
};

// SST and its CONTINUE records: strings whose characters may go on in the
// next record, which then starts with a byte of flags of its own.
std::vector<std::u16string> ReadSst(const std::vector<Record>& parts, std::uint32_t* total,
                                    std::vector<SstStart>* starts) {
    *total = U32(parts[0].body, 0);
    const std::uint32_t unique = U32(parts[0].body, 4);
    std::vector<std::u16string> strings;
    std::size_t part = 0, at = 8;
    for (std::uint32_t i = 0; i < unique; ++i) {
        // A string whose header would start exactly at a record's end begins in the next CONTINUE
        // record instead. There, unlike within a continued string, no flags byte comes first.
        if (at == parts[part].body.size() && part + 1 < parts.size()) {
            ++part;  // a string header starts a CONTINUE record: no flags byte there
            at = 0;
        }
        const std::string& body = parts[part].body;
        starts->push_back({parts[part].at + 4 + at, 4 + at});
        const std::uint16_t count = U16(body, at);
        const std::uint8_t flags = U8(body, at + 2);
        // Only bit 0, the character width, is allowed. Strings with rich text runs, phonetic data
        // or any other flag are refused.
        if ((flags & 0xFE) != 0)
            throw Bad("a shared string with rich text, phonetics or unknown flags");
        bool wide = flags & 1;
        at += 3;
        std::u16string text;
        while (text.size() < count) {
            const std::size_t unit = wide ? 2 : 1;
            const std::size_t room = (parts[part].body.size() - at) / unit;
            // Once the current record is used up, the string's characters resume in the next
            // record after a new flags byte, which may change the width. For example, 10 one-byte
            // characters with 4 bytes left take 4 here and 6 after the flag. A wide character with
            // only one byte left is refused.
            if (room == 0) {
                if (at != parts[part].body.size()) throw Bad("a character split over two records");
                if (++part == parts.size()) throw Bad("a shared string runs past the SST");
                const std::uint8_t more = U8(parts[part].body, 0);
                if ((more & 0xFE) != 0) throw Bad("a continued string with unknown flags");
                wide = more & 1;
                at = 1;
                continue;
            }
            const std::size_t take = std::min<std::size_t>(room, count - text.size());
            text += Chars(parts[part].body, at, take, wide);
            at += take * unit;
        }
        strings.push_back(std::move(text));
    }
    // Every part must be consumed exactly, even when the SST holds no strings.
    if (part + 1 != parts.size() || at != parts[part].body.size())
        throw Bad("bytes left over after the last shared string");
    return strings;
}

// The first field gives strings per bucket. Each bucket is 8 bytes: the stream position of its
// first string's header, then that header's offset within its record. The last two bytes of each
// bucket are not checked. For example, 20 strings at 8 per bucket need 3 buckets, a 26-byte body,
// and entries pointing at strings 0, 8 and 16.
void CheckExtSst(const Record& ext, const std::vector<SstStart>& starts) {
    const std::uint16_t perBucket = U16(ext.body, 0);
    if (perBucket < 8) throw Bad("EXTSST buckets of fewer than 8 strings");
    const std::size_t buckets = (starts.size() + perBucket - 1) / perBucket;
    if (ext.body.size() != 2 + 8 * buckets) throw Bad("EXTSST of the wrong size");
    for (std::size_t k = 0; k < buckets; ++k) {
        const SstStart& s = starts[k * perBucket];
        if (U32(ext.body, 2 + 8 * k) != s.position || U16(ext.body, 6 + 8 * k) != s.inRecord)
            throw Bad("EXTSST points elsewhere than at string " + std::to_string(k * perBucket));
    }
}

// LABELSST cells keep their record position and string index until ReadBiff8Stream fills in their
// text. End is the position just after the sheet's EOF record.
struct SheetRecords {
    XlsSheet sheet;
    std::vector<std::pair<std::size_t, int>> labels;  // (at, isst)
    std::size_t end = 0;
};

// One worksheet substream from its BOF to its EOF, with its INDEX, DBCELL,
// ROW and DIMENSIONS records checked against the cells.
SheetRecords ReadSheet(const std::string& stream, std::size_t at, std::size_t xfCount) {
    SheetRecords out;
    Record r = At(stream, at);
    // Version 0x0600 is BIFF8, and type 0x0010 is a worksheet.
    if (r.id != kBof || U16(r.body, 0) != 0x0600 || U16(r.body, 2) != 0x0010)
        throw Bad("a sheet offset that does not lead to a worksheet BOF");
    // Maps every record start in this substream to its id. INDEX and DBCELL offsets are checked
    // against this map.
    std::map<std::size_t, std::uint16_t> ids;  // record positions in this substream
    std::vector<Record> indexes, dbCells;
    std::map<int, std::pair<int, int>> rows;  // row -> [first, last + 1) columns
    bool dimensions = false;
    std::uint32_t rowFirst = 0, rowEnd = 0;
    std::uint16_t colFirst = 0, colEnd = 0;
    ids[r.at] = r.id;
    for (r = At(stream, r.End());; r = At(stream, r.End())) {
        ids[r.at] = r.id;
        if (r.id == kEof) break;
        // Every cell record starts with row, column and XF. The body size must match the record
        // type exactly, and a second record for the same cell is refused.
        const auto cell = [&](XlsCell::Kind kind, std::size_t size) -> XlsCell& {
            if (r.body.size() != size) throw Bad("a cell record of the wrong size");
            const int row = U16(r.body, 0), col = U16(r.body, 2);
            if (col >= 256) throw Bad("a cell past column IV");
            XlsCell c;
            c.kind = kind;
            c.xf = U16(r.body, 4);
            if (c.xf >= xfCount) throw Bad("a cell with an XF that does not exist");
            auto placed = out.sheet.cells.emplace(std::make_pair(row, col), c);
            if (!placed.second) throw Bad("two records for one cell");
            return placed.first->second;
        };
        switch (r.id) {
            case kIndex:
                indexes.push_back(r);
                break;
            case kDbCell:
                dbCells.push_back(r);
                break;
            case kDimensions:
                if (r.body.size() != 14) throw Bad("DIMENSIONS of the wrong size");
                dimensions = true;
                // Rows and columns are read as half-open ranges: the first value, then one past
                // the last.
                rowFirst = U32(r.body, 0);
                rowEnd = U32(r.body, 4);
                colFirst = U16(r.body, 8);
                colEnd = U16(r.body, 10);
                break;
            case kRow:
                if (r.body.size() != 16) throw Bad("ROW of the wrong size");
                // ROW gives the row, then its first column and one past its last, each in a
                // 16-byte body.
                if (!rows.emplace(U16(r.body, 0), std::make_pair(U16(r.body, 2), U16(r.body, 4)))
                         .second)
                    throw Bad("two ROW records for one row");
                break;
            case kLabelSst:
                cell(XlsCell::Kind::Text, 10);
                out.labels.emplace_back(r.at, U32(r.body, 6));
                break;
            case kNumber: {
                XlsCell& c = cell(XlsCell::Kind::Number, 14);
                // The double is built from its two little-endian halves, then its bits are copied
                // into the cell.
                const std::uint64_t bits =
                    U32(r.body, 6) | (static_cast<std::uint64_t>(U32(r.body, 10)) << 32);
                std::memcpy(&c.number, &bits, sizeof bits);
                break;
            }
            case kBoolErr: {
                XlsCell& c = cell(XlsCell::Kind::Boolean, 8);
                // Byte 7 set would mean an error code. Only booleans are accepted, with byte 6 as
                // the value.
                if (U8(r.body, 7) != 0) throw Bad("an error value where a boolean was written");
                c.number = U8(r.body, 6);
                break;
            }
            case kBlank:
                cell(XlsCell::Kind::Blank, 6);
                break;
            case kMergedCells:
                if (r.body.size() != 2 + 8u * U16(r.body, 0)) throw Bad("MERGEDCELLS miscounted");
                break;
            case kBof:
                // Any nested substream, for example a chart, is refused.
                throw Bad("a BOF inside a worksheet");
            default:
                break;
        }
    }
    out.end = r.End();

    // Every cell must fall inside its row's ROW span and inside DIMENSIONS. For example, a cell in
    // column 3 is refused when its ROW covers columns [0, 3). A sheet without cells needs neither
    // record.
    for (const auto& entry : out.sheet.cells) {
        const auto row = rows.find(entry.first.first);
        if (row == rows.end()) throw Bad("a cell in a row without a ROW record");
        if (entry.first.second < row->second.first || entry.first.second >= row->second.second)
            throw Bad("a cell outside its ROW record's columns");
        if (!dimensions || static_cast<std::uint32_t>(entry.first.first) < rowFirst ||
            static_cast<std::uint32_t>(entry.first.first) >= rowEnd ||
            entry.first.second < colFirst || entry.first.second >= colEnd)
            throw Bad("a cell outside DIMENSIONS");
    }
    if (indexes.size() != 1) throw Bad("not exactly one INDEX");
    const std::string& index = indexes[0].body;
    const auto isA = [&ids](std::size_t position, std::uint16_t id) {
        const auto found = ids.find(position);
        return found != ids.end() && found->second == id;
    };
    // INDEX offset 12 must point at the DEFCOLWIDTH record.
    if (!isA(U32(index, 12), kDefColWidth)) throw Bad("INDEX misses DEFCOLWIDTH");
    // INDEX has 16 fixed bytes followed by one 4-byte position per DBCELL. For example, two
    // DBCELLs give a 24-byte body, listed in the order the DBCELLs appear.
    if ((index.size() - 16) / 4 != dbCells.size() || index.size() % 4 != 0)
        throw Bad("INDEX does not list every DBCELL");
    for (std::size_t i = 0; i < dbCells.size(); ++i) {
        if (U32(index, 16 + 4 * i) != dbCells[i].at) throw Bad("INDEX misses a DBCELL");
        // Back to the block's first ROW, then each row's first cell record,
        // counted from the end of that ROW record and then row to row.
        const Record& db = dbCells[i];
        // A DBCELL's first field is the distance back from its own start to its block's first ROW
        // record.
        const std::size_t firstRow = db.at - U32(db.body, 0);
        if (!isA(firstRow, kRow)) throw Bad("a DBCELL that does not lead back to a ROW");
        // A ROW record is 20 bytes long, so base starts at the end of the first ROW. Each
        // following offset moves it forward, and the total must land on a record start or on the
        // DBCELL itself. For example, a first ROW at 1000 and an offset of 60 must land on a
        // record at 1080.
        std::size_t base = firstRow + 20;
        for (std::size_t k = 4; k + 1 < db.body.size(); k += 2) {
            base += U16(db.body, k);
            if (ids.find(base) == ids.end() && base != db.at)
                throw Bad("a DBCELL offset between records");
        }
    }
    return out;
}

}  // namespace

// On failure, *stream is left as it was and *why receives the reason prefixed with the layer.
bool ReadCompoundStream(const std::string& file, const std::u16string& name, std::string* stream,
                        std::string* why) {
    try {
        Compound compound(file);
        *stream = compound.Stream(name);
        return true;
    } catch (const Bad& bad) {
        *why = std::string("compound file: ") + bad.what();
        return false;
    }
}

// Fills *book in place. After a failure it may still hold what was read before the error.
bool ReadBiff8Stream(const std::string& stream, XlsBook* book, std::string* why) {
    try {
        Record r = At(stream, 0);
        // Type 0x0005 marks the workbook globals.
        if (r.id != kBof || U16(r.body, 0) != 0x0600 || U16(r.body, 2) != 0x0005)
            throw Bad("the stream does not start with the workbook globals' BOF");
        std::vector<std::pair<std::uint32_t, std::u16string>> bound;
        std::vector<Record> sst, extSst;
        for (r = At(stream, r.End()); r.id != kEof; r = At(stream, r.End())) {
            switch (r.id) {
                case kFont:
                    // The font name is a short string from body offset 14 to the end.
                    book->fontNames.push_back(ShortStringToEnd(r.body, 14));
                    break;
                case kXf:
                    if (r.body.size() != 20) throw Bad("XF of the wrong size");
                    book->xfFonts.push_back(U16(r.body, 0));
                    break;
                case kBoundSheet:
                    // BOUNDSHEET gives the stream position of the sheet's BOF, then a type byte at
                    // offset 5 (0 for a worksheet), then the name.
                    if (U8(r.body, 5) != 0) throw Bad("a sheet that is not a worksheet");
                    bound.emplace_back(U32(r.body, 0), ShortStringToEnd(r.body, 6));
                    break;
                case kSst:
                    if (!sst.empty()) throw Bad("two SST records");
                    sst.push_back(r);
                    // Its CONTINUE records follow it directly.
                    for (Record next = At(stream, r.End()); next.id == kContinue;
                         next = At(stream, next.End())) {
                        sst.push_back(next);
                        r = next;
                    }
                    break;
                case kExtSst:
                    extSst.push_back(r);
                    break;
                case kContinue:
                    throw Bad("a CONTINUE after a record that does not go on");
                case kBof:
                    throw Bad("a BOF inside the workbook globals");
                default:
                    break;
            }
        }
        for (std::uint16_t font : book->xfFonts) {
            // Raw font index 4 is refused, and indexes above it are shifted down. For example,
            // with 6 font names, raw indexes 0 to 3, 5 and 6 are valid.
            if (font == 4 || (font > 4 ? font - 1u : font) >= book->fontNames.size())
                throw Bad("an XF with a font that does not exist");
        }
        std::uint32_t total = 0;
        std::vector<SstStart> starts;
        std::vector<std::u16string> strings;
        // Without an SST, the total stays 0 and any LABELSST fails its index check.
        if (!sst.empty()) {
            strings = ReadSst(sst, &total, &starts);
            if (extSst.size() != 1) throw Bad("an SST without exactly one EXTSST");
            CheckExtSst(extSst[0], starts);
        }

        // Sheets follow the globals and each other without a gap.
        std::size_t next = r.End();
        std::uint32_t labels = 0;
        for (const auto& b : bound) {
            if (b.first != next) throw Bad("a sheet that does not start where the last ended");
            SheetRecords sheet = ReadSheet(stream, b.first, book->xfFonts.size());
            sheet.sheet.name = b.second;
            for (const auto& label : sheet.labels) {
                if (static_cast<std::size_t>(label.second) >= strings.size())
                    throw Bad("a LABELSST past the shared strings");
                // Row and column are read again from the record itself, at 4 and 6 bytes past its
                // header start.
                const int row = U16(stream, label.first + 4), col = U16(stream, label.first + 6);
                sheet.sheet.cells[{row, col}].text = strings[label.second];
                ++labels;
            }
            book->sheets.push_back(std::move(sheet.sheet));
            next = sheet.end;
        }
        // The SST's total must equal the number of LABELSST records across all sheets.
        if (labels != total) throw Bad("the SST's total differs from the cells that use it");
        // What follows the last sheet is the container's zero padding.
        for (std::size_t i = next; i < stream.size(); ++i)
            if (stream[i] != 0) throw Bad("bytes after the last sheet");
        return true;
    } catch (const Bad& bad) {
        *why = std::string("BIFF8: ") + bad.what();
        return false;
    }
}

}  // namespace fuzz
