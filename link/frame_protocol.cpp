#include "link/frame_protocol.h"

#include <cstring>

namespace tallylink {

std::optional<DeviceState> DecodeState(const ReplySlot& b) {
    if (b[0] < 10) return std::nullopt;
    DeviceState state;
    state.cardSum = (std::uint32_t{b[5]} << 24) | (std::uint32_t{b[6]} << 16) |
                    (std::uint32_t{b[7]} << 8) | std::uint32_t{b[8]};
    state.recordCount = static_cast<std::uint16_t>((b[9] << 8) | b[10]);
    return state;
}

unsigned RecordPageValueCount(const ReplySlot& b) {
    const unsigned length = b[0];
    return length < 4 ? 0 : (length - 4) / 2;
}

unsigned DecodeRecordPage(const ReplySlot& b, int* store, std::size_t storeSize, std::size_t base) {
    const unsigned values = RecordPageValueCount(b);
    unsigned written = 0;
    for (unsigned k = 0; k < values && base + k < storeSize; ++k) {
        store[base + k] = (b[5 + 2 * k] << 8) | b[6 + 2 * k];
        ++written;
    }
    return written;
}

}  // namespace tallylink
