// The exported functions. The first seven keep the names and argument lists
// the recorder program imports; the work is done in device_api.cpp.
//
// Each export but the progress runs alone: one lock is held for the whole call, so a call
// made while another runs on some other thread waits for it. The library's
// state (the reply channel's command in flight, the held-back records, the
// connection) is then never shared by two calls, and a fetch's values and
// its clear belong to one caller.
//
// The lock is recursive because a call can come back on its own thread:
// a connect whose port set-up fails shows the failure report through the
// host's hook, and a host that shows it in a modal box keeps its window
// alive meanwhile, where the operator may press Connect again (that inner
// connect is refused by ConnectDevice). The serial engine's monitor thread
// never takes this lock: it only feeds the reply channel, which has a lock
// of its own, and every wait of an export for that thread is bounded.
#include <mutex>

#include "link/device_api.h"
#include "link/tallylink.h"

namespace {

std::recursive_mutex& ExportLock() {
    // Never destroyed: a caller may still be inside an export while static
    // destructors run at exit.
    static std::recursive_mutex* const lock = new std::recursive_mutex();
    return *lock;
}

using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace

extern "C" {

int TALLYLINK_CALL ConnectDov_Oz_Er(void) {
    const Guard guard(ExportLock());
    return tallylink::ConnectDevice();
}

int TALLYLINK_CALL DisConnectDov_Oz_Er(void) {
    const Guard guard(ExportLock());
    return tallylink::DisconnectDevice();
}

int TALLYLINK_CALL GetDov_Oz_Er_State(int* cardSum, int* recordCount) {
    if (cardSum == nullptr || recordCount == nullptr) return 0;
    const Guard guard(ExportLock());
    return tallylink::ReadDeviceState(cardSum, recordCount);
}

int TALLYLINK_CALL GetDov_Oz_Er_Record(unsigned* count, int* values) {
    if (count == nullptr || values == nullptr) return 0;
    const Guard guard(ExportLock());
    return tallylink::FetchRecords(count, values);
}

int TALLYLINK_CALL ClearDov_Oz_Er_Count(void) {
    const Guard guard(ExportLock());
    return tallylink::ClearDeviceRecords();
}

int TALLYLINK_CALL GetDov_Oz_Er_Ver(int /*unused*/) {
    const Guard guard(ExportLock());
    return tallylink::IsDeviceConnected();
}

int TALLYLINK_CALL GetDov_Oz_Er_Progress(unsigned* received, unsigned* announced) {
    // Not under the lock: it is asked while a fetch holds it, and reads only
    // the fetch's two counters, which are atomic.
    if (received == nullptr || announced == nullptr) return 0;
    return tallylink::ReadFetchProgress(received, announced);
}

int TALLYLINK_CALL GetLastErrorCode(int* code) {
    // The library keeps no error code, so there is nothing to guard.
    if (code != nullptr) *code = 0;
    return 1;
}

}  // extern "C"
