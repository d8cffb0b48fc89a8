#include "link/device_api.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "link/failure_report.h"
#include "link/port_discovery.h"
#include "link/record_spool.h"

namespace tallylink {
namespace {

// The clear goes right behind the last page only when that page has room for
// this many more values (N % 55 at most 50) ...
constexpr unsigned kEarlyClearMinSlack = 5;
// ... and paging since the state reply took at most this long per free
// place: to fill the room before the clear, stacks would have to be counted
// faster than this, which no operator does.
constexpr int kEarlyClearMsPerSlot = 2;
// How long a fetch waits for its clear to be written; a clear written later
// leaves its values to be recognised from the spool (a disconnect waits
// longer: see SettleClearWhileLineLives).
constexpr int kClearWriteWaitMs = 250;
// A clear written is not yet a clear taken: a machine that goes away (the
// cable pulled) right after its last page reply leaves the clear unread in
// its input. When the link ends within this long of the clear being
// written, the clear is held in doubt and the fetch's values are
// remembered, to be recognised if the machine still holds them when it is
// back. A machine still there at the next call has long taken it.
constexpr auto kClearTakenMs = std::chrono::milliseconds(100);

// Everything the library remembers between calls. One instance per process,
// created on first use and never destroyed: the serial engine's monitor
// thread may still deliver a chunk while static destructors run at exit, and
// it must never find the reply channel gone.
struct LinkState {
    int connectedFlag = 0;
    ReplyChannel channel;
    PortBackend* backend = nullptr;  // null: DefaultPortBackend()
    PortFinder finder = nullptr;     // null: FindDevicePort
    // Values of the current fetch in record order, as read from the pages.
    int recordStore[kRecordStoreSize] = {};
    // What the fetches so far leave to remember (values held back, values
    // whose clear is not known to have gone out), and the machine's spool
    // that keeps it across processes; keptStored says the spool holds kept
    // as it is now.
    SpoolContent kept;
    bool keptStored = true;
    RecordSpool spool;
    // The clear command of the last fetch while it is not known to have
    // been written.
    unsigned clearTicket = 0;
    // Every command of the last fetch was answered in time: only then may
    // the clear go out before the last page's reply (see FetchRecords).
    bool lineTrusted = false;
    unsigned earlyClearLosses = 0;
    // The last fetch's clear was written, and whether the machine took it is
    // settled at the next call (see kClearTakenMs): what to remember if it
    // did not, and when the clear was known written.
    bool clearInDoubt = false;
    std::vector<std::uint16_t> doubtValues;
    ReplyChannel::Clock::time_point clearWrittenBy{};
    // When the monitor thread reported the link ended (ns of the reply
    // channel's clock; 0 while it runs). Written on the monitor thread.
    std::atomic<long long> linkEndedAtNs{0};
    // Record pages asked since the last state command: the number the
    // next page reply must carry.
    std::uint32_t pagesAsked = 0;
    // Whether this machine numbers its pages (1, 2, 3 ... after each state
    // command), learnt from the first page of a connection, which is asked
    // only on a line in step. Only a machine known to number them has a
    // page of the wrong number refused: the four bytes are not documented,
    // and a machine that puts anything else there must still be read.
    bool numberingKnown = false;
    bool pagesNumbered = false;
};

// How far the fetch under way has come, for GetDov_Oz_Er_Progress: read on
// any thread without the export lock, written only by the fetch.
struct FetchProgress {
    std::atomic<bool> paging{false};
    std::atomic<unsigned> announced{0};
    std::atomic<unsigned> received{0};
};

FetchProgress& Progress() {
    static FetchProgress* const progress = new FetchProgress();
    return *progress;
}

// Marks the pages of one fetch as under way until the fetch returns.
class PagingUnderWay {
  public:
    explicit PagingUnderWay(unsigned announced) {
        Progress().received.store(0);
        Progress().announced.store(announced);
        Progress().paging.store(true);
    }
    ~PagingUnderWay() { Progress().paging.store(false); }
    PagingUnderWay(const PagingUnderWay&) = delete;
    PagingUnderWay& operator=(const PagingUnderWay&) = delete;
    void Received(unsigned values) { Progress().received.store(values); }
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
    SpoolContent& kept = link.kept;
    const unsigned n = std::min(kept.HeldBack(), kMaxRecordsPerCall);
    std::copy(kept.values.begin() + kept.handed, kept.values.begin() + kept.handed + n, values);
    *count = n;
    kept.handed += n;
    kept.Compact();
    link.keptStored = false;
}

// Brings the machine's spool up to date with what is kept in memory. A
// spool that fails has reported it; memory still holds everything.
void StoreKept(LinkState& link) {
    if (link.keptStored) return;
    link.keptStored = link.spool.Store(link.kept);
}

// Whether the last fetch's clear has been written by now (waiting up to
// waitMs): then the machine has forgotten what that fetch read.
void SettleClear(LinkState& link, int waitMs) {
    if (link.clearTicket == 0 || !Backend().WaitWritten(link.clearTicket, waitMs)) return;
    link.clearTicket = 0;
    link.kept.cleared = true;
    link.kept.Compact();
    link.keptStored = false;
}

// Waits for the pending clear as long as an exchange may take. A line that
// ends meanwhile closes the write queue, which ends the wait at once.
void SettleClearWhileLineLives(LinkState& link) {
    if (!Backend().IsLinkAlive()) {
        SettleClear(link, 0);
        return;
    }
    const auto wait = link.channel.Scaled(kReplyTimeoutMs);
    SettleClear(link, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
}

// Settles a clear held in doubt: taken when the machine is still there, or
// went away well after it; otherwise the machine may still hold the values
// of that fetch first, and they are remembered as handed out but not
// cleared (held-back ones among them stay held back).
void SettleClearInDoubt(LinkState& link) {
    if (!link.clearInDoubt) return;
    link.clearInDoubt = false;
    const long long endedNs = link.linkEndedAtNs.load();
    if (Backend().IsLinkAlive() || endedNs == 0) return;
    const ReplyChannel::Clock::time_point ended{std::chrono::nanoseconds(endedNs)};
    if (ended - link.clearWrittenBy >= kClearTakenMs) return;
    const unsigned stillHeld = link.kept.HeldBack();
    const unsigned total = static_cast<unsigned>(link.doubtValues.size());
    link.kept.values = std::move(link.doubtValues);
    link.kept.handed = total >= stillHeld ? total - stillHeld : 0;
    link.kept.cleared = false;
    link.keptStored = false;
    StoreKept(link);
}

// The spool of the machine just connected, read under its lock: the
// machine is known by its identity (port_discovery.h), so another machine
// that shows the same friendly name has a spool of its own. The spool is
// read again at every connect, since another process may have had the
// machine in between. Only values no spool could keep stay in memory, and
// are handed out first, lest they be lost.
void SelectMachine(LinkState& link, int portNumber) {
    const MatchedMachine matched = MatchedMachineFor(portNumber);
    SpoolMachine machine;
    machine.friendlyName = matched.friendlyName;
    machine.identity = matched.identity.empty() ? matched.friendlyName : matched.identity;
    machine.onlyOneOfItsName = matched.onlyOneOfItsName;
    if (machine.identity.empty()) {
        machine.identity = "COM" + std::to_string(portNumber);
        machine.friendlyName = machine.identity;
    }
    // The machine this process had, back under the same name while its
    // old device is gone: the same machine, plugged in again. What is
    // remembered of it goes on, rewritten under its new identity.
    const bool pluggedBack = link.spool.opened() && machine.identity != link.spool.machine() &&
                             machine.friendlyName == link.spool.friendlyName() &&
                             std::find(matched.namesakes.begin(), matched.namesakes.end(),
                                       link.spool.machine()) == matched.namesakes.end();
    if (pluggedBack && link.spool.Follow(machine)) {
        link.keptStored = false;
        StoreKept(link);
        link.clearTicket = 0;
        return;
    }
    if (!link.keptStored && link.kept.HeldBack() > 0) return;
    link.kept = link.spool.Open(machine);
    link.keptStored = true;
    link.clearTicket = 0;
}

// A clear that can no longer be withdrawn may wipe records nobody read:
// reported, counted, and the line is not trusted with an early clear again
// until the next clean fetch.
void ReportEarlyClearLoss(LinkState& link, const std::string& what) {
    ++link.earlyClearLosses;
    link.lineTrusted = false;
    std::string text =
        "WARNING:  The clear command went out right behind the last record page, and ";
    text += what;
    text += ": records counted meanwhile may have been cleared without being read.\n";
    ShowFailureReportSoon(text);
}

// A command queued right behind another one's, before that one's reply.
struct QueuedBehind {
    const Command* command = nullptr;
    unsigned ticket = 0;  // nonzero once queued and not withdrawn
};

// How long a state call waits, at most, for the line to stay quiet after a
// reply on a line in doubt (see ReplyChannel::ConfirmInStep). A longer
// watch goes on in the calls that follow. Scaled with the reply timeout,
// like the channel's times.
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
        ++link.pagesAsked;
        // 0: any number (see numberingKnown).
        shape.pageNumber = link.numberingKnown && link.pagesNumbered ? link.pagesAsked : 0;
    }
    return shape;
}

// One command and its reply. A reply still owed to an earlier, given-up
// command is waited for first (at most the reply timeout, kReplyTimeoutMs
// unless a test set another), so it cannot be taken for this command's
// answer; then the command gets the full reply timeout. A command whose
// exchange ran out of time before it was written is never written late.
// Pages are asked only on a line in step (see reply_channel.h): on a line in
// doubt a page's answer could be any older reply.
//
// `behind` (when given) is queued right after the command, before its reply;
// if the reply does not come it is withdrawn first, so it never goes out
// unless the command did.
bool Exchange(const Command& command, ReplySlot* reply, QueuedBehind* behind = nullptr) {
    LinkState& link = Link();
    // Once the monitor thread has ended (the device is gone) nothing can
    // answer; failing at once keeps the caller's window responsive.
    if (!Backend().IsLinkAlive()) return false;
    const auto clearBy = ReplyChannel::Clock::now() + link.channel.Scaled(kReplyTimeoutMs);
    if (!link.channel.AwaitClearLine(clearBy)) return false;
    const bool isPage = command == kCmdGetRecordPage;
    if (isPage && link.channel.Suspect()) return false;
    link.channel.Expect(ShapeOfReply(link, command));
    const auto deadline = ReplyChannel::Clock::now() + link.channel.Scaled(kReplyTimeoutMs);
    const unsigned ticket = Send(command);
    if (ticket == 0) {
        link.channel.GiveUp(false);
        return false;
    }
    if (behind != nullptr) behind->ticket = Send(*behind->command);
    if (link.channel.WaitReply(deadline, reply) == ReplyChannel::Outcome::kReply) {
        if (!isPage) return true;
        if (link.channel.Suspect()) return false;
        if (!link.numberingKnown) {
            link.numberingKnown = true;
            link.pagesNumbered = PageNumberOf(*reply) == link.pagesAsked;
        }
        return true;
    }
    if (behind != nullptr && behind->ticket != 0 && Backend().WithdrawWrite(behind->ticket)) {
        behind->ticket = 0;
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
        const auto confirmBy = ReplyChannel::Clock::now() + link.channel.Scaled(kConfirmWaitMs);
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
// handed out before (their clear is not known to have gone out) are
// skipped: how many of the first `received` values to skip. Only asked
// with nothing held back, so every remembered value was handed out.
unsigned AlreadyHandedOut(const SpoolContent& kept, const int* store, unsigned received) {
    if (kept.cleared || kept.values.empty()) return 0;
    const unsigned n = static_cast<unsigned>(kept.values.size());
    const bool same = received >= n && std::equal(kept.values.begin(), kept.values.end(), store);
    return same ? n : 0;
}

// Remembers the values of a fetch read so far, `handed` of them going to
// the caller, until their clear is known to have gone out.
void KeepFetch(LinkState& link, unsigned received, unsigned handed) {
    link.kept.values.assign(link.recordStore, link.recordStore + received);
    link.kept.handed = handed;
    link.kept.cleared = false;
    link.keptStored = false;
}

// A fetch that ends without a clear: the machine keeps its records for the
// next try, so what this fetch put in the spool ahead of its clear is taken
// back.
int FetchFailed(LinkState& link, const SpoolContent& previous) {
    link.lineTrusted = false;
    if (!(link.kept == previous)) {
        link.kept = previous;
        link.keptStored = false;
        StoreKept(link);
    }
    return 0;
}

}  // namespace

int OnReceive(const unsigned char* bytes, unsigned count) {
    LinkState& link = Link();
    if (bytes == nullptr) {
        link.linkEndedAtNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     ReplyChannel::Clock::now().time_since_epoch())
                                     .count());
    }
    return link.channel.OnReceive(bytes, count);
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
    SettleClearInDoubt(link);
    link.channel.Reset();
    link.numberingKnown = false;
    link.linkEndedAtNs.store(0);
    if (Backend().Open(&OnReceive, portNumber) != 1) {
        link.connectedFlag = 0;
        return 0;
    }
    // A monitor that fails to start shows up as failing exchanges.
    Backend().StartMonitor();
    link.connectedFlag = 1;
    link.lineTrusted = false;
    SelectMachine(link, portNumber);
    return 1;
}

int DisconnectDevice() {
    LinkState& link = Link();
    const bool machineThere = Backend().IsLinkAlive();
    // A clear that has not gone out is waited for as long as an exchange may
    // take: a disconnect is rare, and recognising uncleared values by
    // comparing them after the next connect is the weakest part of the
    // promise (equal stack sizes look alike). Only a line that is gone ends
    // the wait early; such a clear leaves the records it should have cleared
    // to be recognised after the next connect: the spool already says so.
    SettleClearWhileLineLives(link);
    link.clearTicket = 0;
    SettleClearInDoubt(link);
    StoreKept(link);
    // Also close a port whose monitor never started: the port is opened
    // exclusively, so left open it would refuse every later connect.
    if (Backend().IsStarted() || link.connectedFlag != 0) Backend().Close();
    // Held-back records stay (in the spool, read again at the next
    // connect): the machine has already forgotten them, so they are handed
    // out on the first fetch after it. With the port goes the spool's lock,
    // unless memory holds what the spool could not keep. A machine that
    // went away keeps its lock here: no other process can have it
    // meanwhile, and when it is plugged in again under another device
    // file, what this process remembers of it is still the truth.
    if (link.keptStored && machineThere) link.spool.Close();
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
// values, hands out everything received in order, and clears. A fetch that
// announces nothing sends no clear: a clear of nothing can only destroy a
// count made in that instant. The machine's answer to a page asked past its
// last record is an empty page, or perhaps none at all; once every
// announced record is in, either ends the fetch.
//
// The machine's protocol has no "clear these N records": a count made
// between the machine building the last page and taking the clear is wiped
// unseen. Written after the last page's reply, the clear leaves that page's
// time on the wire plus our turn-around open; so when the last page has
// room to spare (the state announced N with N % 55 between 1 and 50), the
// clear is queued right behind that page's command and the window shrinks
// to the clear's own time on the wire. The price: if the page comes back
// full after all (the slack filled by counts made since the state reply) or
// does not come back, records past it may have been wiped unseen; that is
// reported and counted (EarlyClearLossCount), never cut silently. So the
// clear goes early only when it is a safe bet: a line that answered every
// command of the last fetch, no clear of an earlier fetch in doubt, and
// paging quick enough that filling the slack would take a stack counted
// every kEarlyClearMsPerSlot ms, which no operator does.
//
// The caller's array has room for kMaxRecordsPerCall values; the rest are
// held back and handed out by the following calls, in order, without
// talking to the machine (its new records wait there meanwhile). They are
// in the machine's spool, synced, before the clear is written; with an
// early clear the last page's values cannot be, and are added and synced as
// soon as they arrive. The values this call hands out are the caller's from
// the moment the call runs: they are not synced, so an ordinary poll whose
// clear is written before it returns touches no file at all.
//
// A timeout before every announced record is in hands out nothing and sends
// no clear, leaving the machine's records for the next try.
int FetchRecords(unsigned* count, int* values) {
    LinkState& link = Link();
    if (link.connectedFlag == 0) return 0;
    SettleClear(link, 0);
    SettleClearInDoubt(link);
    if (link.kept.HeldBack() > 0) {
        HandOutHeldBack(link, count, values);
        StoreKept(link);
        return 1;
    }
    StoreKept(link);

    const std::optional<DeviceState> state = ExchangeState();
    if (!state) {
        link.lineTrusted = false;
        return 0;
    }
    const auto stateAt = ReplyChannel::Clock::now();
    const unsigned announced = state->recordCount;
    if (announced == 0) {
        // The machine holds nothing, so nothing it holds was handed out.
        if (!link.kept.Empty()) {
            link.kept = SpoolContent();
            link.keptStored = false;
            StoreKept(link);
        }
        *count = 0;
        return 1;
    }

    PagingUnderWay paging(announced);
    // Room left on the page expected to be the last, and where it starts.
    const unsigned slack = (kValuesPerPage - announced % kValuesPerPage) % kValuesPerPage;
    const unsigned lastPageStart = announced / kValuesPerPage * kValuesPerPage;
    const bool mayClearEarly =
        slack >= kEarlyClearMinSlack && link.lineTrusted && link.kept.Empty();
    // What earlier fetches left in doubt, before this fetch replaces it.
    const SpoolContent previous = link.kept;
    QueuedBehind clear;
    clear.command = &kCmdClearRecords;
    bool clearQueued = false;
    bool lost = false;
    unsigned received = 0;
    // The machine stores at most 65535 records, so paging ends there even
    // if a faulty machine kept sending full pages.
    while (received < kRecordStoreSize) {
        const bool early = mayClearEarly && received == lastPageStart &&
                           ReplyChannel::Clock::now() - stateAt <=
                               std::chrono::milliseconds(kEarlyClearMsPerSlot * slack);
        if (early && received > kMaxRecordsPerCall) {
            // Held back past this call: on disk before the clear goes out.
            KeepFetch(link, received, kMaxRecordsPerCall);
            StoreKept(link);
        }
        ReplySlot page;
        const bool answered = Exchange(kCmdGetRecordPage, &page, early ? &clear : nullptr);
        clearQueued = clear.ticket != 0;
        if (!answered) {
            if (clearQueued) {
                ReportEarlyClearLoss(link, "that page's reply did not come");
                lost = true;
                break;
            }
            if (received >= announced) break;  // no answer past the last record
            return FetchFailed(link, previous);
        }
        const unsigned pageValues = RecordPageValueCount(page);
        received += DecodeRecordPage(page, link.recordStore, kRecordStoreSize, received);
        paging.Received(received);
        if (clearQueued && pageValues >= kValuesPerPage) {
            // Paging on would read counts made after the clear as this
            // fetch's; they wait for the next one.
            ReportEarlyClearLoss(link, "that page came back full");
            lost = true;
            break;
        }
        if (pageValues < kValuesPerPage) break;
    }
    // A page refused on a line fallen into doubt (a frame of the wrong
    // shape came) leaves the fetch unsure of what it read: without a clear
    // the machine keeps everything for the next try.
    if (!clearQueued && link.channel.Suspect()) return FetchFailed(link, previous);
    if (received < announced) {
        if (!clearQueued) return FetchFailed(link, previous);
        // The clear is gone: what did come is handed out, not dropped.
        if (!lost) ReportEarlyClearLoss(link, "fewer values came than were announced");
        lost = true;
        if (received == 0) return 0;
    }

    const unsigned skip = AlreadyHandedOut(previous, link.recordStore, received);
    const unsigned n = std::min(received - skip, kMaxRecordsPerCall);
    std::copy(link.recordStore + skip, link.recordStore + skip + n, values);
    *count = n;
    const unsigned handed = skip + n;
    if (clearQueued) {
        link.clearTicket = clear.ticket;
    } else {
        if (received > handed) {
            KeepFetch(link, received, handed);
            StoreKept(link);
        }
        // Not awaited: the machine does not answer a clear.
        link.clearTicket = Send(kCmdClearRecords);
    }
    // The clear is normally written at once, and then only the values held
    // back are left to keep. One still queued when the call returns (a line
    // in trouble) leaves all of this fetch's values in the spool, to be
    // recognised if the machine still holds them.
    if (link.clearTicket != 0 && Backend().WaitWritten(link.clearTicket, kClearWriteWaitMs)) {
        link.clearTicket = 0;
        link.clearInDoubt = true;
        link.doubtValues.assign(link.recordStore, link.recordStore + received);
        link.clearWrittenBy = ReplyChannel::Clock::now();
        link.kept.values.assign(link.recordStore + handed, link.recordStore + received);
        link.kept.handed = 0;
        link.kept.cleared = true;
        link.keptStored = false;
    } else {
        KeepFetch(link, received, handed);
    }
    StoreKept(link);
    if (!lost) link.lineTrusted = true;
    return 1;
}

int ClearDeviceRecords() {
    LinkState& link = Link();
    if (link.connectedFlag == 0) return 0;
    Send(kCmdClearRecords);
    return 1;
}

int IsDeviceConnected() { return Link().connectedFlag != 0 ? 1 : 0; }

int ReadFetchProgress(unsigned* received, unsigned* announced) {
    const FetchProgress& progress = Progress();
    if (!progress.paging.load()) return 0;
    *announced = progress.announced.load();
    *received = progress.received.load();
    return 1;
}

void SetPortBackendForTesting(PortBackend* backend, PortFinder finder) {
    LinkState& link = Link();
    if (Backend().IsStarted()) Backend().Close();
    link.backend = backend;
    link.finder = finder;
    link.connectedFlag = 0;
    link.kept = SpoolContent();
    link.keptStored = true;
    link.spool.Close();
    link.spool = RecordSpool();
    link.clearTicket = 0;
    link.lineTrusted = false;
    link.clearInDoubt = false;
    link.doubtValues.clear();
    link.linkEndedAtNs.store(0);
    std::fill(std::begin(link.recordStore), std::end(link.recordStore), 0);
    link.channel.Reset();
    link.numberingKnown = false;
}

void SetReplyTimeoutForTesting(unsigned ms) { Link().channel.SetReplyTimeout(ms); }

unsigned HeldBackRecordCount() { return Link().kept.HeldBack(); }

unsigned EarlyClearLossCount() { return Link().earlyClearLosses; }

unsigned SkippedReplyCount() { return Link().channel.SkippedReplies(); }

}  // namespace tallylink
