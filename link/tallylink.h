/* tallylink: the link to the NRV7350K card counting machine.
 *
 * Eight plain C functions. Each returns 1 for success and 0 for failure and
 * leaves its output arguments untouched when it fails. They may be called
 * from several threads: each call runs alone, and a call made while another
 * runs waits for it. */
#ifndef TALLYLINK_H
#define TALLYLINK_H

/* On Windows the functions use the standard calling convention (the callee
 * pops the arguments), and the DLL's .def file names what it exports, so no
 * export attribute is needed there; elsewhere both macros leave the plain C
 * declarations. */
#if defined(_WIN32)
#define TALLYLINK_API
#define TALLYLINK_CALL __stdcall
#elif defined(__GNUC__)
#define TALLYLINK_API __attribute__((visibility("default")))
#define TALLYLINK_CALL
#else
#define TALLYLINK_API
#define TALLYLINK_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the machine's port by its friendly name and opens it. */
TALLYLINK_API int TALLYLINK_CALL ConnectDov_Oz_Er(void);
/* Closes the link; harmless when not connected. Always 1. */
TALLYLINK_API int TALLYLINK_CALL DisConnectDov_Oz_Er(void);
/* Reads the machine's card sum and its number of stored records. */
TALLYLINK_API int TALLYLINK_CALL GetDov_Oz_Er_State(int* cardSum, int* recordCount);
/* Reads the stored records into values (room for 20000) and clears them on
 * the machine. *count is the number of values handed over (at most 20000).
 * A fetch that does not receive exactly the records the machine announces
 * fails and leaves the records on the machine. When the machine holds more than
 * 20000, all are read and cleared at once; the rest stay in the library
 * (also across a reconnect) and the following calls hand them out in order
 * before the machine is asked again. */
TALLYLINK_API int TALLYLINK_CALL GetDov_Oz_Er_Record(unsigned* count, int* values);
/* Tells the machine to forget its stored records; no reply is awaited. */
TALLYLINK_API int TALLYLINK_CALL ClearDov_Oz_Er_Count(void);
/* 1 while connected; the argument is not read. */
TALLYLINK_API int TALLYLINK_CALL GetDov_Oz_Er_Ver(int unused);
/* Always stores 0 and returns 1. */
TALLYLINK_API int TALLYLINK_CALL GetLastErrorCode(int* code);
/* How far the record fetch under way on another thread has come: the
 * records the machine announced in its state reply and the values received
 * so far. Returns 1 while a fetch pages the machine, 0 (arguments untouched)
 * otherwise. It never waits for the call under way, so a window can ask it
 * while its own thread waits for GetDov_Oz_Er_Record. */
TALLYLINK_API int TALLYLINK_CALL GetDov_Oz_Er_Progress(unsigned* received, unsigned* announced);

/* Optional hook a host program may define and export (link it with
 * -rdynamic): the library calls it to show a port failure report in a
 * message box. Without it the report goes to standard error. The Windows
 * DLL shows the box itself and never calls it. */
void tallylink_show_failure(const char* text, const char* caption);

#ifdef __cplusplus
}
#endif

#endif
