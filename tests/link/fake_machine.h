// The simulator's machine behind the PortBackend seam, without a serial
// port: each written command goes to a tallysim::Machine and its answer is
// delivered on a thread of the fake's own, as the serial engine's monitor
// thread would deliver it. Every command written is recorded. Faults are set
// per command, counted from 0 in the order the commands were written.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "link/frame_protocol.h"
#include "link/port_backend.h"
#include "sim/machine.h"

namespace tallytest {

using Bytes = std::vector<unsigned char>;

inline Bytes Frame(const Bytes& payload) {
    const std::vector<std::uint8_t> frame =
        tallysim::MakeFrame(std::vector<std::uint8_t>(payload.begin(), payload.end()));
    return Bytes(frame.begin(), frame.end());
}

inline void PutBig(Bytes& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
    }
}

inline Bytes StateFrame(std::uint32_t cardSum, std::uint16_t recordCount) {
    Bytes payload = {0x00, 0x01, 0x00, 0x00};  // status bytes, not examined
    PutBig(payload, cardSum, 4);
    PutBig(payload, recordCount, 2);
    return Frame(payload);
}

inline Bytes PageFrame(std::uint32_t pageNumber, const std::vector<int>& values) {
    Bytes payload;
    PutBig(payload, pageNumber, 4);
    for (int v : values) PutBig(payload, static_cast<std::uint32_t>(v), 2);
    return Frame(payload);
}

class FakeMachine : public tallylink::PortBackend {
  public:
    ~FakeMachine() override { StopThread(); }

    // --- the machine's side ---------------------------------------------
    // Counting happens after the machine has dealt with every command
    // already written, a clear command included.
    void AddRecords(const std::vector<int>& values) {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitIdle(lock);
        for (int v : values) machine_.AddRecord(static_cast<unsigned>(v));
    }
    std::vector<int> StoredRecords() {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitIdle(lock);
        const std::vector<std::uint16_t> stored = machine_.Records();
        return std::vector<int>(stored.begin(), stored.end());
    }
    // Values per page (55 on the real machine).
    void SetPageSize(unsigned values) {
        std::lock_guard<std::mutex> lock(mutex_);
        tallysim::Faults faults = machine_.GetFaults();
        faults.pageSize = values;
        machine_.SetFaults(faults);
    }
    // The state reply announces this count instead of the stored one.
    void AnnounceCount(int count) {
        std::lock_guard<std::mutex> lock(mutex_);
        announce_ = count;
    }
    // The command written as number `index` gets no answer at all.
    void SilenceCommand(unsigned index) {
        std::lock_guard<std::mutex> lock(mutex_);
        silent_.insert(index);
    }
    // The command written as number `index` is answered with these chunks.
    void ReplaceAnswer(unsigned index, std::vector<Bytes> chunks) {
        std::lock_guard<std::mutex> lock(mutex_);
        replaced_[index] = std::move(chunks);
    }
    // Delivers bytes unasked, on the machine's thread.
    void SendUnasked(Bytes chunk) {
        std::lock_guard<std::mutex> lock(mutex_);
        unasked_.push_back(std::move(chunk));
        wake_.notify_all();
    }

    // Returns once every written command and unasked chunk was dealt with.
    void WaitUntilIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitIdle(lock);
    }

    // --- what the library did -------------------------------------------
    std::vector<tallylink::Command> Written() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return written_;
    }
    void ClearWritten() {
        std::lock_guard<std::mutex> lock(mutex_);
        written_.clear();
    }
    int OpenCalls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return openCalls_;
    }
    int OpenedPort() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return openedPort_;
    }
    void FailOpen(bool fail) {
        std::lock_guard<std::mutex> lock(mutex_);
        failOpen_ = fail;
    }
    void FailStart(bool fail) {
        std::lock_guard<std::mutex> lock(mutex_);
        failStart_ = fail;
    }
    // Clear commands are taken from the library but never reach the
    // machine (a cable pulled right after the last page): WaitWritten
    // reports them unwritten.
    void LoseClears(bool lose) {
        std::lock_guard<std::mutex> lock(mutex_);
        loseClears_ = lose;
    }
    // Called from inside Open, as a failure report shown while connecting.
    void OnOpen(std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        onOpen_ = std::move(hook);
    }
    // While held, written commands wait unread, as on a line whose machine
    // has stopped reading; let go, it takes them in order.
    void HoldCommands(bool hold) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = hold;
        wake_.notify_all();
        idle_.notify_all();
    }
    // Called on the writer's thread with each command as it is queued,
    // before the machine sees it.
    void OnWrite(std::function<void(const tallylink::Command&)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        onWrite_ = std::move(hook);
    }
    // Whether the port is open (opened and not closed since).
    bool IsOpen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

    // --- PortBackend --------------------------------------------------------
    int Open(tallylink::ReceiveCallback callback, int portNumber) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = onOpen_;
        }
        if (hook) hook();
        std::lock_guard<std::mutex> lock(mutex_);
        ++openCalls_;
        if (failOpen_) return 0;
        if (callback != nullptr) callback_ = callback;
        openedPort_ = portNumber;
        open_ = true;
        return 1;
    }
    int StartMonitor() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failStart_) return 0;
        if (started_) return 1;
        stop_ = false;
        started_ = true;
        thread_ = std::thread([this] { Run(); });
        return 1;
    }
    bool IsStarted() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    int Close() override {
        StopThread();
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        return 1;
    }
    unsigned QueueWrite(const unsigned char* bytes, unsigned count) override {
        tallylink::Command command{};
        for (unsigned i = 0; i < count && i < command.size(); ++i) command[i] = bytes[i];
        std::function<void(const tallylink::Command&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = onWrite_;
        }
        if (hook) hook(command);
        std::lock_guard<std::mutex> lock(mutex_);
        written_.push_back(command);
        ++tickets_;
        if (loseClears_ && command == tallylink::kCmdClearRecords) {
            lost_.insert(tickets_);
        } else {
            pending_.emplace_back(tickets_, command);
        }
        wake_.notify_all();
        return tickets_;
    }
    // A command the machine has not taken yet can be taken back.
    bool WithdrawWrite(unsigned ticket) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->first != ticket) continue;
            pending_.erase(it);
            lost_.insert(ticket);
            return true;
        }
        return false;
    }
    bool WaitWritten(unsigned ticket, int) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return lost_.count(ticket) == 0;
    }

  private:
    void WaitIdle(std::unique_lock<std::mutex>& lock) {
        idle_.wait(lock, [this] {
            return !started_ || ((pending_.empty() || held_) && unasked_.empty() && !busy_);
        });
    }

    void StopThread() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!started_) return;
            stop_ = true;
            started_ = false;
            wake_.notify_all();
            idle_.notify_all();
            thread = std::move(thread_);
        }
        thread.join();
    }

    // Works out the answer to one command; called with the lock held. The
    // machine takes every command, also one whose answer is silenced or
    // replaced, so its page cursor moves as on the real line.
    std::vector<Bytes> Answer(const tallylink::Command& command, unsigned index) {
        std::vector<Bytes> answer;
        for (const tallysim::Burst& burst : machine_.Receive(command.data(), command.size())) {
            answer.emplace_back(burst.bytes.begin(), burst.bytes.end());
        }
        if (silent_.count(index) != 0) return {};
        auto replaced = replaced_.find(index);
        if (replaced != replaced_.end()) return replaced->second;
        if (command == tallylink::kCmdGetState && announce_ >= 0) {
            return {StateFrame(machine_.CardSum(), static_cast<std::uint16_t>(announce_))};
        }
        return answer;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] {
                return stop_ || (!pending_.empty() && !held_) || !unasked_.empty();
            });
            if (stop_) return;
            std::vector<Bytes> chunks;
            if (!unasked_.empty()) {
                chunks.push_back(std::move(unasked_.front()));
                unasked_.pop_front();
            } else {
                const tallylink::Command command = pending_.front().second;
                pending_.pop_front();
                chunks = Answer(command, answered_++);
            }
            tallylink::ReceiveCallback callback = callback_;
            busy_ = true;
            lock.unlock();
            for (const Bytes& chunk : chunks) {
                if (callback != nullptr && !chunk.empty())
                    callback(chunk.data(), static_cast<unsigned>(chunk.size()));
            }
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    bool busy_ = false;
    std::thread thread_;
    bool started_ = false;
    bool stop_ = false;
    bool failOpen_ = false;
    bool failStart_ = false;
    bool open_ = false;
    int openCalls_ = 0;
    int openedPort_ = -1;
    tallylink::ReceiveCallback callback_ = nullptr;

    tallysim::Machine machine_;
    int announce_ = -1;
    std::set<unsigned> silent_;
    std::map<unsigned, std::vector<Bytes>> replaced_;

    std::vector<tallylink::Command> written_;
    std::deque<std::pair<unsigned, tallylink::Command>> pending_;  // ticket, command
    bool held_ = false;
    std::deque<Bytes> unasked_;
    unsigned answered_ = 0;
    unsigned tickets_ = 0;
    bool loseClears_ = false;
    std::set<unsigned> lost_;
    std::function<void()> onOpen_;
    std::function<void(const tallylink::Command&)> onWrite_;
};

}  // namespace tallytest
