// The device API behind the exports: the connection state, the
// command/reply exchange and the record fetch. All state is process-wide
// and lives in device_api.cpp; exports.cpp only forwards to these.
//
// Calls run one at a time: each export holds one lock for its whole call
// (exports.cpp). Replies arrive on the serial engine's thread through
// OnReceive.
#pragma once

#include "link/frame_protocol.h"
#include "link/port_backend.h"
#include "link/reply_channel.h"  // kReplyTimeoutMs

namespace tallylink {

// Room in the caller's array of GetDov_Oz_Er_Record.
constexpr unsigned kMaxRecordsPerCall = 20000;
// The machine stores up to 65535 records; the store holds them all.
constexpr unsigned kRecordStoreSize = 65535;

// The receive callback handed to the serial engine: feeds the reply channel,
// which matches reply frames to commands (see reply_channel.h).
int OnReceive(const unsigned char* bytes, unsigned count);

int ConnectDevice();
int DisconnectDevice();
int ReadDeviceState(int* cardSum, int* recordCount);
int FetchRecords(unsigned* count, int* values);
int ClearDeviceRecords();
int IsDeviceConnected();
// The announced and received counts of the fetch under way (see
// GetDov_Oz_Er_Progress); safe to call from any thread at any time.
int ReadFetchProgress(unsigned* received, unsigned* announced);

// Test seam, not exported from the shared library: installs the transport
// and the port finder the API uses (null selects the real serial engine,
// DefaultPortBackend(), and FindDevicePort) and returns the library to its
// just-loaded state: the port of the previous backend is closed if its
// monitor runs, not connected, nothing held back in memory, record store
// zeroed, no spool opened: as a new process, which finds the spools on disk.
// Install null again before destroying a test backend.
void SetPortBackendForTesting(PortBackend* backend, PortFinder finder);

// Test seam, not exported either: the reply timeout of every exchange, in
// ms (0 restores kReplyTimeoutMs). The reply channel's other times and the
// state call's confirm wait scale with it (see kReplyTimeoutMs), so a
// failure test against a machine that answers at once waits a fraction of
// a second instead of seconds. Kept across SetPortBackendForTesting.
void SetReplyTimeoutForTesting(unsigned ms);

// Records read from the machine that are still waiting to be handed to the
// caller, because one call hands over at most kMaxRecordsPerCall; they are
// kept in the machine's spool (record_spool.h). Exposed for tests and
// diagnostics.
unsigned HeldBackRecordCount();

// Fetches whose clear went out right behind the last page and that then
// found records may have been wiped unseen (the page came back full, short
// or not at all). Each was reported once.
unsigned EarlyClearLossCount();

// Replies skipped because they answered a command already given up on.
unsigned SkippedReplyCount();

}  // namespace tallylink
