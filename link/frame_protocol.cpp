/*
 * Checks reply frames against the expected shape and decodes state and record-page replies from a
 * reply slot; slot byte 0 is L, so payload byte i sits at index i + 1.
 */
#include "link/frame_protocol.h"

#include <cstring>

namespace tallylink {
namespace {

std::uint32_t BigEndian32(const unsigned char* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

}  // namespace

std::optional<DeviceState> DecodeState(const ReplySlot& b) {
    if (b[0] < 10) return std::nullopt;
    DeviceState state;
    state.cardSum = BigEndian32(b.data() + 5);
    state.recordCount = static_cast<std::uint16_t>((b[9] << 8) | b[10]);
    return state;
}

std::uint32_t PageNumberOf(const ReplySlot& slot) { return BigEndian32(slot.data() + 1); }

bool FitsShape(const unsigned char* frame, std::size_t size, const ReplyShape& shape) {
    // A frame must be exactly L + 1 bytes long: L = 10 needs 11.
    if (size == 0 || size != std::size_t{frame[0]} + 1) return false;
    const unsigned length = frame[0];
    switch (shape.kind) {
        case ReplyShape::Kind::kAny:
            return true;
        case ReplyShape::Kind::kState:
            return length == 10;
        case ReplyShape::Kind::kPage: {
            if (length < 4 || length > kMaxReplyLength) return false;
            return shape.pageNumber == 0 || BigEndian32(frame + 1) == shape.pageNumber;
        }
    }
    return false;
}

unsigned RecordPageValueCount(const ReplySlot& b) {
    const unsigned length = b[0];
    // L = 114 gives 55 values; L = 7 gives 1, its odd byte dropped.
    return length < 4 ? 0 : (length - 4) / 2;
}

unsigned DecodeRecordPage(const ReplySlot& b, int* store, std::size_t storeSize, std::size_t base) {
    const unsigned values = RecordPageValueCount(b);
    unsigned written = 0;
    // With base 65530 and storeSize 65535, only 5 of 55 values are written.
    for (unsigned k = 0; k < values && base + k < storeSize; ++k) {
        // Value k starts at slot index 5 + 2k, behind the four page-number bytes.
        store[base + k] = (b[5 + 2 * k] << 8) | b[6 + 2 * k];
        ++written;
    }
    return written;
}

}  // namespace tallylink
