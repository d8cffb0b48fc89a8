/*
 * Lays out a version-3 compound file with 512-byte sectors from stream names and sizes alone.
 * FrameCompoundFile returns each stream's byte offset, the 512-byte header, and the tail
 * (directory, FAT, DIFAT) that follows the last stream. Streams are sorted with NameLess and
 * placed back to back from sector 0. Each is padded to at least 4096 bytes, so no mini stream or
 * mini FAT is needed. BuildCompoundFile fills a frame in memory; a caller may instead write the
 * stream bytes at the offsets itself and add the header and tail afterwards.
 */
#include "automation/compound_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>

namespace automation {

namespace {

constexpr std::uint32_t kSectorSize = 512;
// Raising every size to this cutoff (see where sizes are padded) keeps all streams in regular
// sectors.
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kEntriesPerFatSector = kSectorSize / 4;                // 128
// A DIFAT sector holds 127 FAT sector numbers; its last slot links to the next DIFAT sector.
constexpr std::uint32_t kFatNumbersPerDifatSector = kEntriesPerFatSector - 1;  // last points on
// The header itself lists the first 109 FAT sectors.
constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kDirEntrySize = 128;

constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Little-endian, as both helpers write.
void Put16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Rounds up: 0 bytes is 0 sectors, 513 bytes is 2.
std::uint32_t SectorsFor(std::size_t bytes) {
    return static_cast<std::uint32_t>((bytes + kSectorSize - 1) / kSectorSize);
}

// Directory order: shorter names first, then by upper-cased characters.
bool NameLess(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Converting to unsigned char first keeps toupper from seeing negative values. Names equal
        // in upper case compare equal, so stable_sort keeps the caller's order for them.
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    return false;
}

// Sibling links and colour of one stream's directory entry; kNoStream means no child.
struct DirNode {
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    bool red = false;
};

std::uint64_t SectorOffset(std::uint32_t sector) {
    // Sector 0 begins right after the 512-byte header, so sector 3 is at byte 2048.
    return static_cast<std::uint64_t>(sector + 1) * kSectorSize;
}

}  // namespace

CompoundFrame FrameCompoundFile(const std::vector<CompoundStreamSize>& given) {
    // Directory order; the streams' data lies in that order too.
    std::vector<std::size_t> order(given.size());
    // order[k] is the caller's index of the k-th stream in directory order. It is used to put
    // streamOffsets back in the caller's order.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&given](std::size_t a, std::size_t b) {
        return NameLess(given[a].name, given[b].name);
    });
    std::vector<CompoundStreamSize> streams;
    for (std::size_t i : order) streams.push_back(given[i]);
    // The directory records this padded size, so a short stream reads as ending in zero bytes.
    for (auto& s : streams) s.size = std::max<std::uint64_t>(s.size, kMiniStreamCutoff);

    // Sector map: streams, then the directory, then FAT and DIFAT sectors.
    std::vector<std::uint32_t> firstSector;
    std::uint32_t next = 0;
    for (const auto& s : streams) {
        // Streams are contiguous. For example, 5000 and 4096 bytes take sectors 0-9 and 10-17.
        firstSector.push_back(next);
        next += SectorsFor(s.size);
    }
    const std::uint32_t dirFirst = next;
    // One more entry for the root. Four 128-byte entries fit in a sector.
    const std::uint32_t dirEntries = static_cast<std::uint32_t>(streams.size()) + 1;
    const std::uint32_t dirSectors =
        SectorsFor(static_cast<std::size_t>(dirEntries) * kDirEntrySize);
    next += dirSectors;
    // The FAT must also cover its own sectors and the DIFAT's: iterate to a
    // fixed point.
    std::uint32_t fatSectors = 0, difatSectors = 0;
    for (;;) {
        // For example, with 130 sectors before the FAT, the first pass gives 2 FAT sectors and the
        // second pass gives 132 sectors, still 2, so it stops. A DIFAT sector appears only when
        // more than 109 FAT sectors are needed: 110 gives (1+126)/127 = 1.
        const std::uint32_t total = next + fatSectors + difatSectors;
        const std::uint32_t fat = (total + kEntriesPerFatSector - 1) / kEntriesPerFatSector;
        const std::uint32_t difat =
            fat > kHeaderDifatEntries
                ? (fat - kHeaderDifatEntries + kFatNumbersPerDifatSector - 1) /
                      kFatNumbersPerDifatSector
                : 0;
        if (fat == fatSectors && difat == difatSectors) break;
        fatSectors = fat;
        difatSectors = difat;
    }
    // The FAT follows the directory, and the DIFAT comes last.
    const std::uint32_t fatFirst = next;
    const std::uint32_t difatFirst = fatFirst + fatSectors;
    const std::uint32_t totalSectors = difatFirst + difatSectors;

    std::vector<std::uint32_t> fat(static_cast<std::size_t>(fatSectors) * kEntriesPerFatSector,
                                   kFreeSect);
    // Links each sector to the next and ends the last with kEndOfChain. A count of 0 writes
    // nothing.
    const auto chain = [&fat](std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i)
            fat[first + i] = i + 1 < count ? first + i + 1 : kEndOfChain;
    };
    for (std::size_t i = 0; i < streams.size(); ++i)
        chain(firstSector[i], SectorsFor(streams[i].size));
    chain(dirFirst, dirSectors);
    // FAT and DIFAT sectors carry marker values instead of chains. Slots past totalSectors stay
    // kFreeSect.
    for (std::uint32_t i = 0; i < fatSectors; ++i) fat[fatFirst + i] = kFatSect;
    for (std::uint32_t i = 0; i < difatSectors; ++i) fat[difatFirst + i] = kDifSect;

    CompoundFrame frame;
    frame.streamOffsets.resize(given.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        frame.streamOffsets[order[k]] = SectorOffset(firstSector[k]);
    frame.tailOffset = SectorOffset(dirFirst);
    frame.header.assign(kSectorSize, '\0');
    // The tail spans sector dirFirst through the last DIFAT sector. The header sits at offset 0
    // and the streams lie between.
    frame.tail.assign(static_cast<std::size_t>(totalSectors - dirFirst) * kSectorSize, '\0');

    // Header.
    std::string& head = frame.header;
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i) head[i] = static_cast<char>(kSignature[i]);
    Put16(head, 24, 0x003E);  // minor version
    Put16(head, 26, 0x0003);  // major version 3: 512-byte sectors
    Put16(head, 28, 0xFFFE);  // little-endian
    Put16(head, 30, 9);       // sector size 2^9
    Put16(head, 32, 6);       // mini sector size 2^6
    Put32(head, 40, 0);       // directory sector count: always 0 in version 3
    Put32(head, 44, fatSectors);
    Put32(head, 48, dirFirst);
    Put32(head, 56, kMiniStreamCutoff);
    // No mini FAT: every stream is at least the cutoff.
    Put32(head, 60, kEndOfChain);  // no mini FAT
    Put32(head, 64, 0);
    // Points to the first DIFAT sector, or is kEndOfChain when there is none.
    Put32(head, 68, difatSectors ? difatFirst : kEndOfChain);
    Put32(head, 72, difatSectors);
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
        // Unused header DIFAT slots are marked free.
        Put32(head, 76 + 4 * i, i < fatSectors ? fatFirst + i : kFreeSect);
    }

    // The sectors from the directory on, placed in the tail.
    std::string& out = frame.tail;
    const auto sectorOffset = [dirFirst](std::uint32_t sector) {
        // Offsets are relative to the tail, which starts at sector dirFirst.
        return static_cast<std::size_t>(sector - dirFirst) * kSectorSize;
    };

    // Directory: the root entry, then the streams as a balanced red-black
    // tree under it (nodes of the deepest level red, the rest black).
    std::vector<DirNode> nodes(streams.size());
    int maxDepth = 0;
    std::function<std::uint32_t(int, int, int)> build = [&](int lo, int hi,
                                                            int depth) -> std::uint32_t {
        if (lo > hi) return kNoStream;
        // The middle of the sorted range becomes the subtree root, which keeps the tree balanced.
        // Ids are index + 1 because id 0 is the root entry. With 3 streams, id 2 is the child of
        // the root, with id 1 on its left and id 3 on its right.
        const int mid = (lo + hi) / 2;
        maxDepth = std::max(maxDepth, depth);
        nodes[mid].left = build(lo, mid - 1, depth + 1);
        nodes[mid].right = build(mid + 1, hi, depth + 1);
        return static_cast<std::uint32_t>(mid) + 1;  // directory id
    };
    std::function<void(std::uint32_t, int)> paint = [&](std::uint32_t id, int depth) {
        if (id == kNoStream) return;
        DirNode& n = nodes[id - 1];
        // With 2 streams, id 1 is at depth 0 and black, and its right child id 2 is at depth 1 and
        // red.
        n.red = depth == maxDepth && depth > 0;
        paint(n.left, depth + 1);
        paint(n.right, depth + 1);
    };
    // With no streams, build(0, -1) returns kNoStream and the root has no child.
    const std::uint32_t rootChild = build(0, static_cast<int>(streams.size()) - 1, 0);
    paint(rootChild, 0);

    const auto writeEntry = [&](std::uint32_t id, const std::string& name, std::uint8_t type,
                                bool red, std::uint32_t left, std::uint32_t right,
                                std::uint32_t child, std::uint32_t start, std::uint32_t size) {
        const std::size_t at =
            sectorOffset(dirFirst) + static_cast<std::size_t>(id) * kDirEntrySize;
        // Names are cut to 31 characters, and each byte is widened to a 16-bit code unit.
        for (std::size_t i = 0; i < name.size() && i < 31; ++i) {
            Put16(out, at + 2 * i, static_cast<unsigned char>(name[i]));
        }
        // Length in bytes including the terminating zero: "Workbook" gives 2*(8+1) = 18.
        Put16(out, at + 64,
              static_cast<std::uint16_t>(2 * (std::min<std::size_t>(name.size(), 31) + 1)));
        out[at + 66] = static_cast<char>(type);
        // Colour byte: 0 is red, 1 is black.
        out[at + 67] = static_cast<char>(red ? 0 : 1);
        Put32(out, at + 68, left);
        Put32(out, at + 72, right);
        Put32(out, at + 76, child);
        Put32(out, at + 116, start);
        Put32(out, at + 120, size);
    };
    // Type 5 is the root, whose start and size of 0 say there is no mini stream. Streams below are
    // type 2.
    writeEntry(0, "Root Entry", 5, false, kNoStream, kNoStream, rootChild, kEndOfChain, 0);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        writeEntry(static_cast<std::uint32_t>(i) + 1, streams[i].name, 2, nodes[i].red,
                   nodes[i].left, nodes[i].right, kNoStream, firstSector[i],
                   static_cast<std::uint32_t>(streams[i].size));
    }
    // Unused entries in the last directory sector get kNoStream links. With one stream, ids 2 and
    // 3 are filled this way.
    for (std::uint32_t id = dirEntries; id < dirSectors * (kSectorSize / kDirEntrySize); ++id) {
        const std::size_t at =
            sectorOffset(dirFirst) + static_cast<std::size_t>(id) * kDirEntrySize;
        Put32(out, at + 68, kNoStream);
        Put32(out, at + 72, kNoStream);
        Put32(out, at + 76, kNoStream);
    }

    // FAT.
    for (std::size_t i = 0; i < fat.size(); ++i) Put32(out, sectorOffset(fatFirst) + 4 * i, fat[i]);

    // DIFAT sectors: FAT sector numbers beyond the header's 109, chained.
    for (std::uint32_t d = 0; d < difatSectors; ++d) {
        const std::size_t at = sectorOffset(difatFirst + d);
        for (std::uint32_t k = 0; k < kFatNumbersPerDifatSector; ++k) {
            // This DIFAT sector continues the FAT numbering where the header's 109 entries and the
            // earlier DIFAT sectors stop.
            const std::uint32_t fatIndex = kHeaderDifatEntries + d * kFatNumbersPerDifatSector + k;
            Put32(out, at + 4 * k, fatIndex < fatSectors ? fatFirst + fatIndex : kFreeSect);
        }
        // The last slot chains to the next DIFAT sector, or ends the chain.
        Put32(out, at + 4 * kFatNumbersPerDifatSector,
              d + 1 < difatSectors ? difatFirst + d + 1 : kEndOfChain);
    }
    return frame;
}

std::string BuildCompoundFile(std::vector<CompoundStream> streams) {
    std::vector<CompoundStreamSize> sizes;
    for (const auto& s : streams) sizes.push_back({s.name, s.data.size()});
    const CompoundFrame frame = FrameCompoundFile(sizes);
    // Sized to end with the tail. Bytes between a stream's end and its sector boundary stay zero.
    std::string out(frame.tailOffset + frame.tail.size(), '\0');
    std::copy(frame.header.begin(), frame.header.end(), out.begin());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // streamOffsets is in the caller's order, matching streams[i].
        std::copy(streams[i].data.begin(), streams[i].data.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(frame.streamOffsets[i]));
    }
    std::copy(frame.tail.begin(), frame.tail.end(),
              out.begin() + static_cast<std::ptrdiff_t>(frame.tailOffset));
    return out;
}

}  // namespace automation
