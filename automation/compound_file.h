// The compound file container (structured storage) that holds the streams
// of an Excel 97-2003 workbook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace automation {

struct CompoundStream {
    std::string name;  // ASCII, at most 31 characters
    std::string data;
};

// A version 3 compound file (512-byte sectors) whose root storage holds the
// given streams, in memory. Streams shorter than the 4096-byte mini stream
// cutoff are padded with zero bytes up to it, so every stream lives in
// regular sectors and no mini stream is needed; a workbook reader stops at
// the workbook's EOF record and never reads the padding. Timestamps and
// class ids are zero, so the same streams always give the same bytes.
std::string BuildCompoundFile(std::vector<CompoundStream> streams);

// The same file framed around its streams' bytes, for a writer that writes
// a stream to the file as it makes it rather than holding the whole file:
// the header sector (file offset 0), where each stream's bytes start, and
// the directory, FAT and DIFAT sectors from `tailOffset` on. The bytes
// between the end of a stream and the next part are zero.
struct CompoundStreamSize {
    std::string name;  // as in CompoundStream
    std::uint64_t size = 0;
};
struct CompoundFrame {
    std::string header;
    std::vector<std::uint64_t> streamOffsets;  // in the order given
    std::uint64_t tailOffset = 0;
    std::string tail;
};
CompoundFrame FrameCompoundFile(const std::vector<CompoundStreamSize>& streams);

}  // namespace automation
