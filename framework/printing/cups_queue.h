// Questions about CUPS queues that Qt's print support cannot answer, asked
// of the scheduler directly: a queue's default resolution, whether it takes
// jobs at all, and the queues with their states for the operator to choose
// a label printer from.
#pragma once

#include <string>
#include <vector>

namespace tallyprint {

// The queue's default resolution in dots per inch (the horizontal one, as
// positions are given in horizontal dots), or 0 when the scheduler does not
// say: no such queue, no scheduler, or a queue without a resolution choice.
int QueueDefaultResolution(const std::string& queue);

// Whether the queue accepts new jobs. A rejecting queue (cupsreject) would
// refuse the finished document after the program had drawn it, and Qt does
// not report that; false as well when the scheduler does not know the queue.
bool QueueAcceptsJobs(const std::string& queue);

// What the scheduler's printer-state says of a queue.
enum class QueueState { Idle, Printing, Stopped };

// A queue as the operator chooses among them.
struct QueueInfo {
    std::string name;         // "name", or "name/instance" for a user's instance
    std::string description;  // printer-info; blank when the queue has none
    QueueState state = QueueState::Idle;
    // Why a stopped or rejecting queue does not print: its
    // printer-state-message, else its printer-state-reasons; blank when it
    // gives neither, and for a queue that prints.
    std::string reason;
    bool accepting = true;  // printer-is-accepting-jobs
    bool isDefault = false;
};

// Every queue and instance the scheduler and the user's lpoptions know, in
// name order; empty when there is none or no scheduler answers.
std::vector<QueueInfo> ListQueues();

// The queue `name` ("name" or "name/instance"); false when the scheduler
// does not know it (removed, or no scheduler answers).
bool FindQueue(const std::string& name, QueueInfo* out);

// The state as the dialog shows it: "idle", "printing", "stopped", with
// the reason behind a stopped queue's ("stopped: paper out"), and "not
// accepting jobs" for a queue that rejects them.
std::string QueueStateText(const QueueInfo& queue);

}  // namespace tallyprint
