// The receive path through the device API: a machine made from the input
// answers the library's commands at once, each reply with junk before it and
// cut into reads anywhere, while it goes on counting between fetches. What
// the fetch hands out is checked against what the machine sent:
// - exactly the values of the pages it read, in order, none twice, at most
//   20000 per call and nothing written past them in the caller's array;
// - paging ends at the first page short of 55 values (or at the store's
//   65535), and a fetch short of the announced count hands out nothing and
//   sends no clear, unless its clear had gone out right behind the last
//   page: then it hands out what came and is counted as a possible loss
//   (EarlyClearLossCount), as is one whose last page came back full;
// - the clear goes out once after every fetch that read something, never
//   after one that announced nothing, and held-back values are handed out
//   without a word to the machine.
// Values counted while a fetch pages come with it, so a fetch may hand out
// more values than its state reply announced, never more than its pages
// brought.
// Every command gets a whole reply: a silent machine would cost the full
// one-second wait per command, which the end-to-end tests cover instead.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/device_api.h"
#include "link/frame_protocol.h"
#include "link/port_backend.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/receive_oracle.h"
#include "tests/support/instant_port.h"

namespace {

using namespace tallylink;

class FuzzMachine : public tallytest::InstantPort {
  public:
    explicit FuzzMachine(FuzzedDataProvider& input) : input_(input) {}

    // --- the machine ---------------------------------------------------------
    std::vector<int> stored;       // counts not yet cleared
    unsigned announceExtra = 0;    // the state reply claims this many more
    std::vector<int> sent;         // values of the pages of the current fetch
    std::vector<Command> written;  // every command, in order

    // --- PortBackend ----------------------------------------------------------
    unsigned QueueWrite(const unsigned char* bytes, unsigned count) override {
        const Command command = CommandOf(bytes, count);
        written.push_back(command);
        if (command == kCmdGetState) {
            Answer(StateReply());
            cursor_ = 0;
        } else if (command == kCmdGetRecordPage) {
            Answer(PageReply());
        } else if (command == kCmdClearRecords) {
            stored.clear();  // the harsher reading: every record is forgotten
        }
        return static_cast<unsigned>(written.size());
    }

  private:
    std::string StateReply() {
        std::string payload = input_.ConsumeBytesAsString(4);  // status, not examined
        payload.resize(4, '\0');
        const std::uint32_t sum = input_.ConsumeIntegral<std::uint32_t>();
        const unsigned count =
            std::min<unsigned>(65535, static_cast<unsigned>(stored.size()) + announceExtra);
        for (int shift : {24, 16, 8, 0}) payload.push_back(static_cast<char>(sum >> shift));
        payload.push_back(static_cast<char>(count >> 8));
        payload.push_back(static_cast<char>(count & 0xFF));
        // A longer state reply keeps its fields where they are.
        payload += input_.ConsumeBytesAsString(input_.ConsumeIntegralInRange<std::size_t>(0, 3));
        sent.clear();
        return static_cast<char>(payload.size()) + payload;
    }

    // The next stored values from the cursor, up to 55, and now and then a
    // page cut short or with an odd byte.
    std::string PageReply() {
        // The machine counts on while it is paged: those counts land on
        // the pages still to come.
        if (input_.ConsumeIntegralInRange(0, 15) == 15) {
            for (int n = input_.ConsumeIntegralInRange(1, 80); n > 0 && stored.size() < 65535; --n)
                stored.push_back(input_.ConsumeIntegral<std::uint16_t>());
        }
        std::size_t values = std::min<std::size_t>(kValuesPerPage, stored.size() - cursor_);
        // (An input that has run out gives zeros: the plain machine.)
        if (input_.ConsumeIntegralInRange(0, 31) == 31)
            values = input_.ConsumeIntegralInRange<std::size_t>(0, values);
        std::string payload = input_.ConsumeBytesAsString(4);  // page number, not examined
        payload.resize(4, '\0');
        for (std::size_t k = 0; k < values; ++k) {
            const int v = stored[cursor_ + k];
            payload.push_back(static_cast<char>(v >> 8));
            payload.push_back(static_cast<char>(v & 0xFF));
            sent.push_back(v);
        }
        cursor_ += values;
        // An odd byte after a page short of 55 values (a full page with one
        // would be longer than any reply, and refused as a false start).
        if (values < kValuesPerPage && input_.ConsumeIntegralInRange(0, 15) == 15)
            payload.push_back('\x29');
        return static_cast<char>(payload.size()) + payload;
    }

    // Junk without markers, the frame, cut into reads; never cut where the
    // scan would give the frame up for one inside it (receive_oracle.h).
    void Answer(const std::string& frame) {
        std::string junk = input_.ConsumeRandomLengthString(20);
        for (char& c : junk)
            if (c == '\x40') c = '\x41';
        const std::string stream = junk + fuzz::WholeFrame(frame);
        const std::size_t opening = junk.size();
        std::size_t done = 0;
        while (done < stream.size()) {
            std::size_t cut = std::min(
                stream.size(), done + 1024 - input_.ConsumeIntegralInRange<std::size_t>(0, 1023));
            while (cut < stream.size() && cut > opening &&
                   fuzz::InnerFrameEndsAt(stream, opening, cut, kMaxReplyLength))
                ++cut;
            Deliver(reinterpret_cast<const unsigned char*>(stream.data()) + done, cut - done);
            done = cut;
        }
    }

    FuzzedDataProvider& input_;
    std::size_t cursor_ = 0;
};

int FindCom7(char* name) {
    const char com7[] = "COM7";
    std::copy(com7, com7 + sizeof com7, name);
    return 1;
}

std::size_t Count(const std::vector<Command>& commands, const Command& which, std::size_t from) {
    return static_cast<std::size_t>(std::count(commands.begin() + from, commands.end(), which));
}

// One call of the fetch into an array of exactly kMaxRecordsPerCall ints.
// Returns whether it succeeded; appends what it handed out to *got.
bool Fetch(std::vector<int>* got) {
    std::unique_ptr<int[]> values(new int[kMaxRecordsPerCall]);
    std::fill(values.get(), values.get() + kMaxRecordsPerCall, -1);
    unsigned count = 123456;
    const int ok = FetchRecords(&count, values.get());
    if (!ok) {
        fuzz::Check(count == 123456, "a failed fetch changed the count");
        fuzz::Check(values[0] == -1, "a failed fetch wrote values");
        return false;
    }
    fuzz::Check(count <= kMaxRecordsPerCall, "more values than the caller's array holds");
    for (unsigned i = count; i < kMaxRecordsPerCall; ++i)
        fuzz::Check(values[i] == -1, "a value written past the count handed out");
    got->insert(got->end(), values.get(), values.get() + count);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Held-back values go to a spool in the scratch folder, fresh for each
    // input, never to the user's state folder.
    static const std::string state = fuzz::ScratchFolder() + "/state";
    fuzz::RemoveTree(state);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    FuzzedDataProvider input(data, size);
    FuzzMachine machine(input);
    SetPortBackendForTesting(&machine, &FindCom7);
    fuzz::Check(ConnectDevice() == 1, "no connection to the fake machine");

    for (int round = 0; round < 4 && input.remaining_bytes() > 0; ++round) {
        // The machine counts: a few records, now and then very many.
        const std::size_t counted = input.ConsumeIntegralInRange(0, 15) == 0
                                        ? input.ConsumeIntegralInRange<std::size_t>(0, 70000)
                                        : input.ConsumeIntegralInRange<std::size_t>(0, 200);
        const std::uint16_t seed = input.ConsumeIntegral<std::uint16_t>();
        for (std::size_t i = 0; i < counted && machine.stored.size() < 65535; ++i)
            machine.stored.push_back(static_cast<std::uint16_t>(seed + 40503u * i));
        machine.announceExtra =
            input.ConsumeIntegralInRange(0, 7) == 0 ? input.ConsumeIntegralInRange(1, 60) : 0;

        const std::size_t before = machine.written.size();
        const std::size_t stored = machine.stored.size();
        const unsigned announced =
            std::min<unsigned>(65535, static_cast<unsigned>(stored) + machine.announceExtra);
        std::vector<int> got;
        const unsigned lossesBefore = EarlyClearLossCount();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = Fetch(&got);
        const bool earlyClearLoss = EarlyClearLossCount() != lossesBefore;
        // Every reply came whole, so no wait may run out: a fetch that took
        // the reply timeout lost a reply it was given.
        fuzz::Check(
            std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kReplyTimeoutMs),
            "a fetch waited out a reply that had come whole");
        const std::size_t read = machine.sent.size();
        if (announced == 0) {
            fuzz::Check(ok && got.empty(), "a fetch of nothing failed or handed something out");
            fuzz::Check(machine.written.size() == before + 1,
                        "a fetch of nothing paged or cleared");
            continue;
        }
        fuzz::Check(read <= kRecordStoreSize, "paging went past the record store");
        const std::size_t clears = Count(machine.written, kCmdClearRecords, before);
        if (!ok) {
            fuzz::Check(read < announced, "a fetch that read every announced value failed");
            fuzz::Check(clears == 0 || (earlyClearLoss && read == 0),
                        "a failed fetch cleared the machine");
            continue;
        }
        fuzz::Check(read >= announced || earlyClearLoss,
                    "a fetch short of the announced count succeeded");
        fuzz::Check(clears == 1 && machine.written.back() == kCmdClearRecords,
                    "not one clear, after the last page");
        // Held-back values come with the next calls, without a command.
        const std::size_t afterFetch = machine.written.size();
        while (got.size() < read) {
            const std::size_t had = got.size();
            fuzz::Check(Fetch(&got) && got.size() > had, "held-back values not handed out");
        }
        fuzz::Check(machine.written.size() == afterFetch, "held-back values cost a command");
        fuzz::Check(got == machine.sent, "the values handed out are not the values read");
    }
    DisconnectDevice();
    SetPortBackendForTesting(nullptr, nullptr);
    return 0;
}
