// The seven exported functions. They keep the names and argument lists the
// recorder program imports; the work is done in device_api.cpp.
#include "link/device_api.h"
#include "link/tallylink.h"

extern "C" {

int TALLYLINK_CALL ConnectDov_Oz_Er(void) { return tallylink::ConnectDevice(); }

int TALLYLINK_CALL DisConnectDov_Oz_Er(void) { return tallylink::DisconnectDevice(); }

int TALLYLINK_CALL GetDov_Oz_Er_State(int* cardSum, int* recordCount) {
    if (cardSum == nullptr || recordCount == nullptr) return 0;
    return tallylink::ReadDeviceState(cardSum, recordCount);
}

int TALLYLINK_CALL GetDov_Oz_Er_Record(unsigned* count, int* values) {
    if (count == nullptr || values == nullptr) return 0;
    return tallylink::FetchRecords(count, values);
}

int TALLYLINK_CALL ClearDov_Oz_Er_Count(void) { return tallylink::ClearDeviceRecords(); }

int TALLYLINK_CALL GetDov_Oz_Er_Ver(int /*unused*/) { return tallylink::IsDeviceConnected(); }

int TALLYLINK_CALL GetLastErrorCode(int* code) {
    // The library keeps no error code.
    if (code != nullptr) *code = 0;
    return 1;
}

}  // extern "C"
