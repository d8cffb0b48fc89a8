// Records read from the machine that the library must not forget when the
// process ends: the held-back spool.
//
// One call of GetDov_Oz_Er_Record hands out at most 20000 values while the
// machine holds up to 65535, and its clear wipes all of them; and a clear
// queued at the end of a fetch may not have reached the machine when the
// process dies. So what a fetch read is remembered as SpoolContent: the
// values in the machine's order, how many of them the caller already has,
// and whether the clear is known to have gone out. While that holds anything
// worth keeping, it is kept in a file of the machine's own in the per-user
// state folder, and the next fetch (in this process or a later one) starts
// from it.
//
// The file is the machine's, not the name's: it is named after the
// machine's identity (MachineIdentity in port_discovery.h), and only the
// process that has the machine's port reads or writes it, under the
// machine's spool lock (spool_file.h). Two programs of one user, each with
// its own machine of the same friendly name, never see each other's
// records. Earlier versions named the file after the friendly name alone;
// such a file is taken over by the machine that now carries the name when
// no other present machine carries it too, and otherwise left where it is
// and reported: handing it to the wrong one of two machines would give one
// station the other's records.
//
// File format, all numbers big-endian:
//   "TLSPOOL" and a version byte (1)      8 bytes
//   length of the whole file              u32
//   flags (bit 0: the clear went out)     u32
//   values already handed out             u32
//   number of values n                    u32
//   length m of the machine's identity,   u16, m bytes
//   the identity (the friendly name in
//   files of earlier versions)
//   the values                            n x u16
//   CRC-32 of everything before it        u32
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/spool_file.h"

namespace tallylink {

struct SpoolContent {
    // Values read from the machine, oldest first.
    std::vector<std::uint16_t> values;
    // How many of the leading values the caller has been handed.
    std::uint32_t handed = 0;
    // Whether the clear that followed their reading is known to have been
    // written. Until it is, the machine may still hold them (as the first of
    // its records), and the next fetch must recognise and skip them.
    bool cleared = true;

    // Values read, cleared on the machine or not, that the caller has not
    // been handed yet.
    unsigned HeldBack() const { return static_cast<unsigned>(values.size()) - handed; }
    // Once the machine has forgotten them, values already handed out need
    // no remembering.
    void Compact();
    // Nothing worth a file: no value held back, none whose clear is open.
    bool Empty() const { return values.empty(); }
};

bool operator==(const SpoolContent& a, const SpoolContent& b);

// The file's bytes for machine; and back. Decode fails, with *why, on any
// byte that does not fit the format, a wrong checksum or another machine's
// name.
std::string EncodeSpool(const std::string& machine, const SpoolContent& content);
bool DecodeSpool(const std::string& bytes, const std::string& machine, SpoolContent* content,
                 std::string* why);

// The spool's file name for a machine's friendly name: bytes other than
// letters, digits and " ()._-" written as %XX, a leading '.' too; a long
// name is cut and given a hash of the whole, so it stays within NAME_MAX.
std::string SpoolFileName(const std::string& machine);

// Largest file a spool can be: 65535 values and a long name, with room.
constexpr std::size_t kMaxSpoolBytes = 200000;

// Which machine a spool belongs to.
struct SpoolMachine {
    std::string identity;      // names the file (MachineIdentity)
    std::string friendlyName;  // what earlier versions named it by
    // No other present machine carries friendlyName: a file of an earlier
    // version under that name can only be this machine's.
    bool onlyOneOfItsName = false;
};

// The spool of one machine at a time. Problems are reported through the
// failure report (each text once in a row) and never stop a fetch: what the
// spool cannot keep stays in the caller's memory.
class RecordSpool {
  public:
    // Takes the machine whose file is used from now on, with its lock, and
    // returns what the file holds. A file that cannot be read as a spool is
    // moved aside, not deleted, and reported; a missing file holds nothing.
    // When another process holds the machine's lock, nothing is read and
    // nothing will be written: that is reported.
    SpoolContent Open(const SpoolMachine& machine);
    // A machine known by its name alone.
    SpoolContent Open(const std::string& machine) { return Open(SpoolMachine{machine, machine}); }

    // Makes the machine's file hold content, durably; removes the file when
    // content is Empty(). A removal with no file there costs nothing, so an
    // ordinary poll does no file work at all. False when it failed.
    bool Store(const SpoolContent& content);

    // Lets go of the machine's lock once its port is given up; what was
    // stored stays on disk for whoever has the machine next. Store again
    // (which takes the lock again) or Open before using the spool after.
    void Close() { lock_.Release(); }

    // The machine came back under another identity: a device without a
    // serial number that was unplugged and plugged in again, which then
    // often gets another device file (ttyACM0 back as ttyACM1). The spool,
    // with what this process remembers of it, follows it to its new name,
    // so records held back or handed out before are neither lost nor
    // handed out again. False (nothing changed) when the new identity has a
    // spool of its own or its lock is not to be had, or when a spool on
    // disk was let go of (Close) since: then Open it.
    bool Follow(const SpoolMachine& machine);

    const std::string& machine() const { return machine_; }
    const std::string& friendlyName() const { return friendlyName_; }
    bool opened() const { return opened_; }

  private:
    // Takes the machine's lock unless held; false (reported when wanted)
    // when it is not to be had.
    bool Lock(bool makeFolder, const std::string& failing, bool* missing);
    // A file an earlier version kept under the friendly name alone, moved
    // to this machine's name when it can only be this machine's.
    void TakeOverNamedFile();
    void Report(const std::string& text);

    std::string machine_;
    std::string friendlyName_;
    bool onlyOneOfItsName_ = false;
    std::string folder_;
    std::string name_;
    SpoolLock lock_;
    bool opened_ = false;
    bool onDisk_ = false;  // the file is there, written by us
    std::string lastReport_;
};

}  // namespace tallylink
