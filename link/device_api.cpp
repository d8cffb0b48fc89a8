#include "link/device_api.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "link/reply_channel.h"

namespace tallylink {
namespace {

// Everything the library remembers between calls. One instance per process,
// created on first use and never destroyed: the serial engine's monitor
// thread may still deliver a chunk while static destructors run at exit, and
// it must never find the reply channel gone.
struct LinkState {
    int connectedFlag = 0;
    ReplyChannel channel;
    PortBackend* backend = nullptr;  // null: DefaultPortBackend()
    PortFinder finder = nullptr;     // null: FindDevicePort
    // Values of the current fetch in record order. Positions
    // [heldBegin, heldEnd) were read from the machine and cleared there but
    // not yet handed to the caller.
    int recordStore[kRecordStoreSize] = {};
    unsigned heldBegin = 0;
    unsigned heldEnd = 0;
    // The clear command that ended the last fetch, and how many values that
    // fetch read; if the clear never went out, those values are still in
    // the machine although they were handed out.
    unsigned clearTicket = 0;
    unsigned lastFetchCount = 0;
    // Values handed out whose clear never reached the machine: when the
    // machine still holds them (same first values, same order) after the
    // next connect, they are not handed out again.
    std::vector<int> uncleared;
    // Record pages asked since the last state command: the number the
    // next page reply must carry.
    std::uint32_t pagesAsked = 0;
};

LinkState& Link() {
    static LinkState* const state = new LinkState();
    return *state;
}

PortBackend& Backend() {
    LinkState& link = Link();
    return link.backend != nullptr ? *link.backend : DefaultPortBackend();
}

unsigned Send(const Command& command) {
    return Backend().QueueWrite(command.data(), static_cast<unsigned>(command.size()));
}

// The card sum is unsigned 32-bit on the wire and a plain int across the
// library boundary: sums of 2^31 and above wrap to negative ints.
int WrapToInt(std::uint32_t value) {
    if (value <= static_cast<std::uint32_t>(INT_MAX)) return static_cast<int>(value);
    return -static_cast<int>(~value) - 1;
}

// Hands up to kMaxRecordsPerCall held-back records to the caller.
void HandOutHeldBack(LinkState& link, unsigned* count, int* values) {
    const unsigned n = std::min(link.heldEnd - link.heldBegin, kMaxRecordsPerCall);
    std::copy(link.recordStore + link.heldBegin, link.recordStore + link.heldBegin + n, values);
    *count = n;
    link.heldBegin += n;
    if (link.heldBegin == link.heldEnd) link.heldBegin = link.heldEnd = 0;
}

// How long a state call waits, at most, for the line to stay quiet after a
// reply on a line in doubt (see ReplyChannel::ConfirmInStep). A longer
// watch goes on in the calls that follow.
constexpr int kConfirmWaitMs = 2500;

// The reply a command waits for: the state reply, or the next page of those
// asked since the last state command (the machine numbers them from 1).
ReplyShape ShapeOfReply(LinkState& link, const Command& command) {
    ReplyShape shape;
    if (command == kCmdGetState) {
        shape.kind = ReplyShape::Kind::kState;
        link.pagesAsked = 0;
    } else if (command == kCmdGetRecordPage) {
        shape.kind = ReplyShape::Kind::kPage;
        shape.pageNumber = ++link.pagesAsked;
    }
    return shape;
}

// One command and its reply. A reply still owed to an earlier, given-up
// command is waited for first (at most kReplyTimeoutMs), so it cannot be
// taken for this command's answer; then the command gets the full
// kReplyTimeoutMs. A command whose exchange ran out of time before it was
// written is never written late. Pages are asked only on a line in step
// (see reply_channel.h): on a line in doubt a page's answer could be any
// older reply.
bool Exchange(const Command& command, ReplySlot* reply) {
    LinkState& link = Link();
    // Once the monitor thread has ended (the device is gone) nothing can
    // answer; failing at once keeps the caller's window responsive.
    if (!Backend().IsLinkAlive()) return false;
    const auto clearBy = ReplyChannel::Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    if (!link.channel.AwaitClearLine(clearBy)) return false;
    const bool isPage = command == kCmdGetRecordPage;
    if (isPage && link.channel.Suspect()) return false;
    link.channel.Expect(ShapeOfReply(link, command));
    const auto deadline = ReplyChannel::Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    const unsigned ticket = Send(command);
    if (ticket == 0) {
        link.channel.GiveUp(false);
        return false;
    }
    if (link.channel.WaitReply(deadline, reply) == ReplyChannel::Outcome::kReply) {
        return !isPage || !link.channel.Suspect();
    }
    link.channel.GiveUp(!Backend().WithdrawWrite(ticket));
    return false;
}

// The state, asked until the reply is known to answer this very command: on
// a line in doubt a reply followed by more frames was owed to an older
// command, so the state is asked again; one whose line has not stayed quiet
// long enough yet is not used.
std::optional<DeviceState> ExchangeState() {
    LinkState& link = Link();
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ReplySlot reply;
        if (!Exchange(kCmdGetState, &reply)) return std::nullopt;
        const auto confirmBy =
            ReplyChannel::Clock::now() + std::chrono::milliseconds(kConfirmWaitMs);
        switch (link.channel.ConfirmInStep(confirmBy)) {
            case ReplyChannel::Step::kInStep:
                return DecodeState(reply);
            case ReplyChannel::Step::kUndecided:
                return std::nullopt;
            case ReplyChannel::Step::kOutOfStep:
                break;
        }
    }
    return std::nullopt;
}

// The values of a fetch that the machine still holds although they were
// handed out before (their clear never went out) are skipped: how many of
// the first `received` values to skip.
unsigned AlreadyHandedOut(LinkState& link, unsigned received) {
    if (link.uncleared.empty()) return 0;
    const unsigned n = static_cast<unsigned>(link.uncleared.size());
    const bool same =
        received >= n && std::equal(link.uncleared.begin(), link.uncleared.end(), link.recordStore);
    link.uncleared.clear();
    return same ? n : 0;
}

}  // namespace

int OnReceive(const unsigned char* bytes, unsigned count) {
    return Link().channel.OnReceive(bytes, count);
}

int ConnectDevice() {
    // A connect made while another is under way (from inside the failure
    // report the first one shows) is refused at once instead of waiting on
    // itself.
    static std::atomic<bool> connecting{false};
    if (connecting.exchange(true)) return 0;
    struct Done {
        ~Done() { connecting.store(false); }
    } done;

    LinkState& link = Link();
    char name[8] = {'C', 'O', 'M', '1', 0, 0, 0, 0};
    const PortFinder find = link.finder != nullptr ? link.finder : &FindDevicePort;
    // A failed search leaves an open connection as it is.
    if (find(name) == 0) return 0;
    name[7] = 0;  // whatever the finder wrote, the name ends inside the buffer
    const int portNumber = PortNumberFromName(name);
    // Already connected: the port is not reopened, even for another number.
    if (link.connectedFlag == 1) return 1;
    link.channel.Reset();
    if (Backend().Open(&OnReceive, portNumber) != 1) {
        link.connectedFlag = 0;
        return 0;
    }
    // A monitor that fails to start shows up as failing exchanges.
    Backend().StartMonitor();
    link.connectedFlag = 1;
    return 1;
}

int DisconnectDevice() {
    LinkState& link = Link();
    // A clear that has not gone out gets a short while to do so; one that
    // never will (the machine vanished right after its last page) leaves the
    // records it should have cleared to be recognised after the next
    // connect.
    if (link.clearTicket != 0) {
        const int waitMs = Backend().IsLinkAlive() ? 250 : 0;
        if (!Backend().WaitWritten(link.clearTicket, waitMs)) {
            link.uncleared.assign(link.recordStore, link.recordStore + link.lastFetchCount);
        }
        link.clearTicket = 0;
    }
    // Also close a port whose monitor never started: the port is opened
    // exclusively, so left open it would refuse every later connect.
    if (Backend().IsStarted() || link.connectedFlag != 0) Backend().Close();
    // Held-back records stay: the machine has already forgotten them, so
    // they are handed out on the first fetch after the next connect.
    link.connectedFlag = 0;
    return 1;
}

int ReadDeviceState(int* cardSum, int* recordCount) {
    LinkState& link = Link();
    if (link.connectedFlag == 0) return 0;
    const std::optional<DeviceState> state = ExchangeState();
    if (!state) return 0;
    *cardSum = WrapToInt(state->cardSum);
    *recordCount = state->recordCount;
    return 1;
}

// Reads every record the machine holds, then clears them there.
//
// The state reply announces N records, but the machine goes on counting
// while it is paged: a count made meanwhile lands on the pages being read.
// So the fetch pages on until a page brings fewer than a full page of
// values, hands out everything received in order, and clears at once. A
// fetch that announces nothing sends no clear: a clear of nothing can only
// destroy a count made in that instant. The machine's answer to a page asked
// past its last record is an empty page, or perhaps none at all; once every
// announced record is in, either ends the fetch.
//
// The caller's array has room for kMaxRecordsPerCall values; the rest are
// held back and handed out by the following calls, in order, without
// talking to the machine (its new records wait there meanwhile).
//
// A timeout before every announced record is in hands out nothing and sends
// no clear, leaving the machine's records for the next try.
int FetchRecords(unsigned* count, int* values) {
    LinkState& link = Link();
    if (link.connectedFlag == 0) return 0;
    if (link.heldEnd > link.heldBegin) {
        HandOutHeldBack(link, count, values);
        return 1;
    }

    const std::optional<DeviceState> state = ExchangeState();
    if (!state) return 0;
    const unsigned announced = state->recordCount;
    if (announced == 0) {
        // The machine holds nothing, so nothing it holds was handed out.
        link.uncleared.clear();
        *count = 0;
        return 1;
    }

    unsigned received = 0;
    // The machine stores at most 65535 records, so paging ends there even
    // if a faulty machine kept sending full pages.
    while (received < kRecordStoreSize) {
        ReplySlot page;
        if (!Exchange(kCmdGetRecordPage, &page)) {
            if (received >= announced) break;  // no answer past the last record
            return 0;
        }
        const unsigned values = RecordPageValueCount(page);
        received += DecodeRecordPage(page, link.recordStore, kRecordStoreSize, received);
        if (values < kValuesPerPage) break;
    }
    if (received < announced) return 0;

    const unsigned skip = AlreadyHandedOut(link, received);
    link.heldBegin = skip;
    link.heldEnd = received;
    if (link.heldBegin == link.heldEnd) {
        link.heldBegin = link.heldEnd = 0;
        *count = 0;
    } else {
        HandOutHeldBack(link, count, values);
    }
    // Not awaited: the machine does not answer a clear.
    link.clearTicket = Send(kCmdClearRecords);
    link.lastFetchCount = received;
    return 1;
}

int ClearDeviceRecords() {
    LinkState& link = Link();
    if (link.connectedFlag == 0) return 0;
    Send(kCmdClearRecords);
    return 1;
}

int IsDeviceConnected() { return Link().connectedFlag != 0 ? 1 : 0; }

void SetPortBackendForTesting(PortBackend* backend, PortFinder finder) {
    LinkState& link = Link();
    if (Backend().IsStarted()) Backend().Close();
    link.backend = backend;
    link.finder = finder;
    link.connectedFlag = 0;
    link.heldBegin = link.heldEnd = 0;
    link.clearTicket = 0;
    link.lastFetchCount = 0;
    link.uncleared.clear();
    std::fill(std::begin(link.recordStore), std::end(link.recordStore), 0);
    link.channel.Reset();
}

unsigned HeldBackRecordCount() {
    const LinkState& link = Link();
    return link.heldEnd - link.heldBegin;
}

unsigned SkippedReplyCount() { return Link().channel.SkippedReplies(); }

}  // namespace tallylink
