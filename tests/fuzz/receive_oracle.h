// What the receive-path targets know about the byte stream without asking
// the code under test: where frames lie in it, and the one case in which a
// whole reply may be given up for a frame inside it.
#pragma once

#include <cstddef>
#include <string>

namespace fuzz {

// 40 40 28, L, the payload, 29: the frame whose accepted form (from its
// length byte on) is `accepted`.
std::string WholeFrame(const std::string& accepted);

// Whether some frame of at most maxLength payload bytes starts after
// `opening` and ends exactly at `end` (stream[end - 1] is its closing byte).
// A read that ends there makes the frame scan take the inner frame for the
// reply and the opening for a false start, since the machine says nothing
// after a reply; a cut there may cost the frame that starts at `opening`.
bool InnerFrameEndsAt(const std::string& stream, std::size_t opening, std::size_t end,
                      std::size_t maxLength);

// Checks, in order, frames accepted from a stream: each lies in the stream
// after the one before it (greedy earliest placement is the best any order
// can do). Reset for a new stream.
class FrameTrail {
  public:
    void Reset() {
        stream_.clear();
        from_ = 0;
    }
    void Received(const std::string& bytes) { stream_ += bytes; }
    // Fails the target when the frame does not lie in the rest of the stream.
    void Accepted(const std::string& frame);

  private:
    std::string stream_;
    std::size_t from_ = 0;
};

}  // namespace fuzz
