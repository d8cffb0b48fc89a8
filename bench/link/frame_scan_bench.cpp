// Throughput of the frame assembler on reads the size the serial engine
// hands over (at most 1024 bytes), whole and cut into USB-packet-sized
// pieces.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "link/frame_protocol.h"
#include "link/reply_channel.h"
#include "tests/link/fake_machine.h"

namespace {

using tallytest::Bytes;

// Eight full record pages (8 x 119 bytes) and a little junk after them.
Bytes PagesChunk() {
    Bytes chunk;
    for (unsigned page = 0; page < 8; ++page) {
        std::vector<int> values(tallylink::kValuesPerPage);
        for (unsigned k = 0; k < values.size(); ++k)
            values[k] = static_cast<int>(page * 1000 + k * 0x40);
        const Bytes frame = tallytest::PageFrame(page, values);
        chunk.insert(chunk.end(), frame.begin(), frame.end());
    }
    chunk.resize(1024, 0x11);
    return chunk;
}

// The worst case for the search: 1024 bytes of "@@" pairs that never open.
Bytes JunkChunk() {
    Bytes chunk(1024, 0x40);
    for (std::size_t i = 2; i < chunk.size(); i += 3) chunk[i] = 0x41;
    return chunk;
}

void RunScan(benchmark::State& state, const Bytes& chunk, std::size_t readSize) {
    tallylink::FrameAssembler assembler;
    std::size_t frames = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < chunk.size(); at += readSize) {
            const std::size_t n = std::min(readSize, chunk.size() - at);
            frames += assembler.Feed(chunk.data() + at, n,
                                     [](const unsigned char* frame, std::size_t size) {
                                         benchmark::DoNotOptimize(frame);
                                         benchmark::DoNotOptimize(size);
                                     });
        }
        assembler.Reset();
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
}

void BM_ScanPages(benchmark::State& state) { RunScan(state, PagesChunk(), 1024); }
void BM_ScanPagesIn64ByteReads(benchmark::State& state) { RunScan(state, PagesChunk(), 64); }
void BM_ScanJunk(benchmark::State& state) { RunScan(state, JunkChunk(), 1024); }

// The whole receive path: assemble, match each frame to an owed reply and
// copy it for the waiting caller, once per frame.
void BM_OnReceivePages(benchmark::State& state) {
    tallylink::ReplyChannel channel;
    const Bytes chunk = PagesChunk();
    for (auto _ : state) {
        for (int frame = 0; frame < 8; ++frame) {
            channel.Expect();
            channel.OnReceive(chunk.data() + frame * 119, 119);
            tallylink::ReplySlot slot;
            channel.WaitReply(tallylink::ReplyChannel::Clock::now(), &slot);
        }
        channel.Reset();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 8));  // frames
}

BENCHMARK(BM_ScanPages);
BENCHMARK(BM_ScanPagesIn64ByteReads);
BENCHMARK(BM_ScanJunk);
BENCHMARK(BM_OnReceivePages);

}  // namespace
