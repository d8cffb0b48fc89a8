// The four calls a capture makes into the device library, as an interface:
// the session is handed one, the program passes the library's exports (or
// what a test installed in their place), tests a stand-in machine.
#pragma once

class DeviceCalls {
  public:
    virtual ~DeviceCalls() = default;
    virtual int ConnectDov_Oz_Er() = 0;
    virtual int DisConnectDov_Oz_Er() = 0;
    virtual int GetDov_Oz_Er_State(int* cardSum, int* recordCount) = 0;
    virtual int GetDov_Oz_Er_Record(unsigned* count, int* values) = 0;
};
