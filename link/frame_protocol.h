// The machine's wire protocol: the three bare 4-byte commands we send, and
// the framed replies it sends back (40 40 28, a length byte L, L payload
// bytes, 29). There is no checksum and no escaping, so the payload may hold
// any byte, the frame markers included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tallylink {

using Command = std::array<unsigned char, 4>;

// Every command is AA, the command code twice, and the low byte of the sum
// of the two code bytes.
constexpr Command MakeCommand(unsigned char code) {
    return {0xAA, code, code, static_cast<unsigned char>((code + code) & 0xFF)};
}

// Answered by the state reply (card sum and number of stored records).
constexpr Command kCmdGetState = MakeCommand(0xCA);
// Answered by the next page of stored records; the command carries no page
// number, the machine keeps its own cursor.
constexpr Command kCmdGetRecordPage = MakeCommand(0xC8);
// Makes the machine forget its stored records; it sends no answer.
constexpr Command kCmdClearRecords = MakeCommand(0xCB);

// A full record page holds this many values (L = 4 + 2 * 55 = 114).
constexpr unsigned kValuesPerPage = 55;

// The latest accepted frame from its length byte on: byte 0 is L, bytes 1
// to L the payload. 256 bytes hold the longest frame a length byte can
// announce, so no frame has to be dropped for want of room. Bytes past
// L + 1 keep whatever an earlier, longer frame left there.
constexpr std::size_t kReplySlotSize = 256;
using ReplySlot = std::array<unsigned char, kReplySlotSize>;

constexpr unsigned char kFrameOpen0 = 0x40;  // '@'
constexpr unsigned char kFrameOpen1 = 0x40;  // '@'
constexpr unsigned char kFrameOpen2 = 0x28;  // '('
constexpr unsigned char kFrameClose = 0x29;  // ')'

// The longest reply the machine sends is a full record page, L = 4 + 2 * 55.
// A length byte above it cannot belong to a reply: such an opening is a false
// start (a stray 40 40 28 in noise or in the tail of a cut-off reply), and
// waiting for up to 255 more bytes behind it would hide the real frame that
// follows.
constexpr std::size_t kMaxReplyLength = 4 + 2 * kValuesPerPage;
constexpr std::size_t kMaxFrameSize = kMaxReplyLength + 5;

// Finds reply frames in the received byte stream, however the stream is cut
// into reads. An incomplete frame is kept (at most one frame's worth of
// bytes) until its closing byte arrives, so a reply is complete the moment
// its last byte is in, without waiting for a silence after it.
//
// Bytes before an opening are junk and dropped. After an accepted frame the
// search goes on behind it, so marker bytes inside a payload never start a
// frame. An opening whose length is out of range, or whose closing byte is
// wrong, is a false start: the search goes on at the next byte, so a real
// frame that begins inside the false one is still found. Nothing is
// allocated; the buffer is fixed.
class FrameAssembler {
  public:
    // Feeds n received bytes and calls accept(const unsigned char* frame,
    // std::size_t size) for each completed frame, where frame points at the
    // length byte and size is L + 1. Returns the number of frames accepted.
    template <typename Accept>
    std::size_t Feed(const unsigned char* bytes, std::size_t n, Accept&& accept) {
        std::size_t accepted = 0;
        while (n > 0) {
            const std::size_t take = n < kBufferSize - used_ ? n : kBufferSize - used_;
            std::memcpy(buffer_ + used_, bytes, take);
            used_ += take;
            bytes += take;
            n -= take;
            accepted += Scan(accept);
        }
        return accepted;
    }

    // The line has gone quiet while an incomplete frame is kept. If a whole
    // frame begins inside it and ends with the last byte received, the kept
    // opening was a false start whose length ran past the real reply: the
    // machine says nothing after its reply until the next command, while a
    // real frame under way does not pause. Accepts what that frees.
    template <typename Accept>
    std::size_t SettleQuietLine(Accept&& accept) {
        std::size_t accepted = 0;
        while (used_ > 0 && accepted == 0 && HasFrameEndingAtTheEnd(1)) {
            --used_;
            std::memmove(buffer_, buffer_ + 1, used_);
            accepted += Scan(accept);
        }
        return accepted;
    }

    // Drops a kept incomplete frame: the next command is about to go out, and
    // whatever was under way before it is no answer to it.
    void Reset() { used_ = 0; }

    // Bytes kept for an incomplete frame (or a partial opening).
    std::size_t Pending() const { return used_; }

  private:
    // Room for one whole frame kept plus one frame's worth of new bytes, so
    // every round of Feed makes progress.
    static constexpr std::size_t kBufferSize = 2 * kMaxFrameSize;

    template <typename Accept>
    std::size_t Scan(Accept& accept) {
        std::size_t accepted = 0;
        std::size_t p = 0;     // where the search goes on
        std::size_t keep = 0;  // first byte to keep for the next round
        for (;;) {
            std::size_t s = p;
            while (s + 2 < used_ && !(buffer_[s] == kFrameOpen0 && buffer_[s + 1] == kFrameOpen1 &&
                                      buffer_[s + 2] == kFrameOpen2)) {
                ++s;
            }
            if (s + 2 >= used_) {
                // No whole opening left; a partial one at the very end is
                // kept for the bytes still to come.
                keep = s;
                while (keep < used_ && !IsOpeningPrefix(keep)) ++keep;
                break;
            }
            if (s + 3 >= used_) {  // the length byte is still to come
                keep = s;
                break;
            }
            const std::size_t length = buffer_[s + 3];
            if (length > kMaxReplyLength) {
                p = s + 1;
                continue;
            }
            if (s + length + 5 > used_) {  // the rest of the frame is still to come
                keep = s;
                break;
            }
            if (buffer_[s + length + 4] != kFrameClose) {
                p = s + 1;
                continue;
            }
            accept(static_cast<const unsigned char*>(buffer_ + s + 3), length + 1);
            ++accepted;
            p = s + length + 5;
        }
        used_ -= keep;
        std::memmove(buffer_, buffer_ + keep, used_);
        return accepted;
    }

    // Whether a valid frame starts at or after `from` and ends with the last
    // received byte.
    bool HasFrameEndingAtTheEnd(std::size_t from) const {
        for (std::size_t s = from; s + 4 < used_; ++s) {
            if (buffer_[s] != kFrameOpen0 || buffer_[s + 1] != kFrameOpen1 ||
                buffer_[s + 2] != kFrameOpen2) {
                continue;
            }
            const std::size_t length = buffer_[s + 3];
            if (length <= kMaxReplyLength && s + length + 5 == used_ &&
                buffer_[used_ - 1] == kFrameClose) {
                return true;
            }
        }
        return false;
    }

    // Whether the bytes from `at` to the end could be the start of an opening.
    bool IsOpeningPrefix(std::size_t at) const {
        static const unsigned char kOpening[3] = {kFrameOpen0, kFrameOpen1, kFrameOpen2};
        for (std::size_t i = at; i < used_; ++i) {
            if (buffer_[i] != kOpening[i - at]) return false;
        }
        return true;
    }

    unsigned char buffer_[kBufferSize];
    std::size_t used_ = 0;
};

// What a reply must look like to answer the command it is waited for. A
// frame of another shape cannot be that answer: it is a late reply to an
// earlier command (or noise), whatever moment it comes at.
struct ReplyShape {
    enum class Kind {
        kAny,    // no expectation
        kState,  // the state reply: L = 10
        kPage,   // a record page: L = 4 + 2k (k <= 55), its number in bytes 0-3
    };
    Kind kind = Kind::kAny;
    // For kPage: the page's number, counted from 1 after each state command
    // (the machine numbers its pages the same way); 0 takes any number.
    std::uint32_t pageNumber = 0;
};

// The number in a page reply's payload bytes 0-3 (big-endian).
std::uint32_t PageNumberOf(const ReplySlot& slot);

// Whether the frame (from its length byte on, size = L + 1) has the shape.
// A page's odd last byte is let through (it is ignored when decoded).
bool FitsShape(const unsigned char* frame, std::size_t size, const ReplyShape& shape);

// Card sum and number of stored records, from the state reply.
struct DeviceState {
    std::uint32_t cardSum;
    std::uint16_t recordCount;
};

// Decodes a state reply: payload bytes 4-7 hold the card sum and bytes 8-9
// the record count, both big-endian; bytes 0-3 are not examined. A reply
// shorter than 10 payload bytes does not carry these fields and is refused
// (nullopt) rather than decoded from leftovers of an earlier frame.
std::optional<DeviceState> DecodeState(const ReplySlot& slot);

// Number of record values a page reply holds: (L - 4) / 2 after the four
// leading payload bytes, none when L is below 4; an odd last byte is ignored.
unsigned RecordPageValueCount(const ReplySlot& slot);

// Writes the page's big-endian 16-bit values to store[base], store[base+1],
// ... and returns how many it wrote. Values that would land at or past
// storeSize are not written.
unsigned DecodeRecordPage(const ReplySlot& slot, int* store, std::size_t storeSize,
                          std::size_t base);

}  // namespace tallylink
