/*
 * Implements the stream oracle for the receive-path targets, working only on the raw bytes kept in
 * FrameTrail and never on the frame scan's state; Accepted must be called in the order frames were
 * accepted, after Received has added the bytes that hold them.
 */
#include "tests/fuzz/receive_oracle.h"

#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

std::string WholeFrame(const std::string& accepted) {
    return std::string("\x40\x40\x28", 3) + accepted + '\x29';
}

bool InnerFrameEndsAt(const std::string& stream, std::size_t opening, std::size_t end,
                      std::size_t maxLength) {
    // A frame is at least 5 bytes (three opening bytes, L, closing byte), so a start later than
    // end - 5 cannot end at end; e.g. L = 0 at t ends at t + 5.
    for (std::size_t t = opening + 1; t + 5 <= end; ++t) {
        if (stream.compare(t, 3, "\x40\x40\x28", 3) != 0) continue;
        const std::size_t length = static_cast<unsigned char>(stream[t + 3]);
        if (length <= maxLength && t + length + 5 == end && stream[end - 1] == '\x29') return true;
    }
    return false;
}

void FrameTrail::Accepted(const std::string& frame) {
    const std::string whole = WholeFrame(frame);
    const std::size_t at = stream_.find(whole, from_);
    Check(at != std::string::npos,
          "an accepted frame that does not lie in the rest of the stream: " + Printable(whole));
    // The cursor moves past the whole frame, so the next accepted frame must start after this one
    // ends and no two frames may overlap.
    from_ = at + whole.size();
}

}  // namespace fuzz
