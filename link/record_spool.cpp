/*
 * Turns a machine's held-back values into a checksummed file image and back, derives a file name
 * that is safe to use, and keeps that file in step through RecordSpool. Open drops any earlier
 * lock and takes the machine's lock. It then adopts a file of the friendly name when the file can
 * only be this machine's, and reads and decodes the file. A file that cannot be used is moved
 * aside and reported. Store writes or removes the file under the lock, taking the lock first if
 * needed. Follow moves the file and the lock to a new identity. Report skips a text identical to
 * the previous one.
 */
#include "link/record_spool.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "link/failure_report.h"
#include "link/spool_file.h"

namespace tallylink {
namespace {

// The last byte is the format version, which DecodeSpool checks apart from the seven name bytes so
// that it can report a version it does not know.
constexpr char kMagic[8] = {'T', 'L', 'S', 'P', 'O', 'O', 'L', 1};
// The only defined flag bit; a file with any other bit set fails to decode.
constexpr std::uint32_t kFlagCleared = 1;
// Everything before the name: magic, length, flags, handed, count, m.
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 4 + 4 + 2;

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320 and no table. The mask 0u - (crc & 1) is
// all ones when the low bit is set, so the XOR is applied without a branch. It takes a length so
// that decoding can checksum everything except the trailing four bytes.
std::uint32_t Crc32(const std::string& bytes, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends the low bytes of value, most significant first: Put(out, 0x0102, 2) appends 0x01 then
// 0x02, and any higher bits are dropped.
void Put(std::string& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Reads a big-endian number; the caller has checked the bytes are there.
std::uint32_t Get(const std::string& in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}

// 64-bit FNV-1a, used only to tell long file names apart.
std::uint64_t Fnv1a64(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

}  // namespace

// Values already handed out are dropped only once the clear is known to have gone out. Until then
// the next fetch needs them to recognise and skip those records on the machine. Example: 5 values,
// handed 3, cleared leaves 2 values with handed 0.
void SpoolContent::Compact() {
    if (!cleared || handed == 0) return;
    values.erase(values.begin(), values.begin() + handed);
    handed = 0;
}

bool operator==(const SpoolContent& a, const SpoolContent& b) {
    return a.values == b.values && a.handed == b.handed && a.cleared == b.cleared;
}

std::string EncodeSpool(const std::string& machine, const SpoolContent& content) {
    // Cut to 65535 bytes because the name's length is a u16 field.
    const std::string name = machine.substr(0, 0xFFFF);
    std::string out(kMagic, sizeof kMagic);
    // The whole length is 26 header bytes, the name, 2 bytes per value and the 4-byte CRC.
    // Example: name "ab" with 3 values gives 26 + 2 + 6 + 4 = 38.
    Put(out, static_cast<std::uint32_t>(kHeaderSize + name.size() + 2 * content.values.size() + 4),
        4);
    Put(out, content.cleared ? kFlagCleared : 0, 4);
    Put(out, content.handed, 4);
    Put(out, static_cast<std::uint32_t>(content.values.size()), 4);
    Put(out, static_cast<std::uint32_t>(name.size()), 2);
    out += name;
    for (std::uint16_t v : content.values) Put(out, v, 2);
    // The CRC covers every byte written so far and goes last.
    Put(out, Crc32(out, out.size()), 4);
    return out;
}

bool DecodeSpool(const std::string& bytes, const std::string& machine, SpoolContent* content,
                 std::string* why) {
    // The smallest valid file is 30 bytes: the header and the CRC, with an empty name and no
    // values. Only the first seven magic bytes are compared here.
    if (bytes.size() < kHeaderSize + 4 || bytes.compare(0, 7, kMagic, 7) != 0) {
        *why = "not a spool file";
        return false;
    }
    if (bytes[7] != kMagic[7]) {
        *why = "spool version " + std::to_string(static_cast<unsigned char>(bytes[7])) +
               " is not known";
        return false;
    }
    // The length first: a file cut short by a crash or a full disk is told
    // apart from one whose bytes were changed.
    if (Get(bytes, 8, 4) != bytes.size()) {
        *why = "the file is " + std::to_string(bytes.size()) + " bytes long, not " +
               std::to_string(Get(bytes, 8, 4));
        return false;
    }
    // Runs after the length check, so bytes.size() - 4 is at least 26 and the stored CRC lies
    // inside the file.
    if (Crc32(bytes, bytes.size() - 4) != Get(bytes, bytes.size() - 4, 4)) {
        *why = "its checksum does not match";
        return false;
    }
    const std::uint32_t flags = Get(bytes, 12, 4);
    const std::uint32_t handed = Get(bytes, 16, 4);
    const std::uint32_t count = Get(bytes, 20, 4);
    const std::uint32_t nameLength = Get(bytes, 24, 2);
    // Summed in 64 bits so that a huge count cannot wrap around to a matching size. A handed count
    // above count and any unknown flag bit are rejected too.
    if (static_cast<std::uint64_t>(kHeaderSize) + nameLength + 2ull * count + 4 != bytes.size() ||
        handed > count || (flags & ~kFlagCleared) != 0) {
        *why = "its counts do not add up";
        return false;
    }
    if (bytes.compare(kHeaderSize, nameLength, machine) != 0 || machine.size() != nameLength) {
        *why = "it belongs to another machine";
        return false;
    }
    // Decoded into a local copy; *content is only written once every check has passed.
    SpoolContent read;
    read.cleared = (flags & kFlagCleared) != 0;
    read.handed = handed;
    read.values.resize(count);
    const std::size_t first = kHeaderSize + nameLength;
    for (std::uint32_t i = 0; i < count; ++i) {
        read.values[i] = static_cast<std::uint16_t>(Get(bytes, first + 2 * i, 2));
    }
    *content = std::move(read);
    return true;
}

// Example: "a/b" becomes "a%2Fb.spool". '%' itself is escaped, so two different identities never
// produce the same escaped name. A leading '.' is escaped so the result is never hidden, "." or
// "..".
std::string SpoolFileName(const std::string& machine) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (std::size_t i = 0; i < machine.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(machine[i]);
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            ((c == ' ' || c == '(' || c == ')' || c == '.' || c == '_' || c == '-') &&
             !(i == 0 && c == '.'));
        if (plain) {
            name.push_back(static_cast<char>(c));
        } else {
            name.push_back('%');
            name.push_back(kHex[c >> 4]);
            name.push_back(kHex[c & 15]);
        }
    }
    // NAME_MAX is 255 bytes; room is left for the suffixes of the temporary
    // and moved-aside files.
    constexpr std::size_t kKeep = 160;
    // A cut name is 160 bytes, then "~", 16 hex digits and ".spool", 183 bytes in all. The hash
    // covers the whole unescaped identity, so names that share the first 160 escaped bytes still
    // differ.
    if (name.size() > kKeep) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(Fnv1a64(machine)));
        name = name.substr(0, kKeep) + "~" + hash;
    }
    return name + ".spool";
}

namespace {

// The machine as a report names it: its identity, led by its friendly name.
std::string Who(const std::string& identity, const std::string& friendlyName) {
    // Example: friendly name "Tally" with identity "Tally-01" gives "Tally-01"; with identity
    // "usb-3" it gives "Tally (usb-3)".
    if (friendlyName.empty() || identity.compare(0, friendlyName.size(), friendlyName) == 0) {
        return identity;
    }
    return friendlyName + " (" + identity + ")";
}

}  // namespace

// Any lock of an earlier machine is released first. onDisk_ stays false unless a file decodes.
SpoolContent RecordSpool::Open(const SpoolMachine& machine) {
    lock_.Release();
    machine_ = machine.identity;
    friendlyName_ = machine.friendlyName;
    onlyOneOfItsName_ = machine.onlyOneOfItsName;
    folder_ = SpoolFolderPath();
    name_ = SpoolFileName(machine_);
    opened_ = true;
    onDisk_ = false;
    const std::string who = Who(machine_, friendlyName_);
    SpoolContent content;
    std::string error;
    // Without a state folder nothing was ever spooled; the lock is taken
    // when there is something to keep.
    switch (LockSpool(folder_, name_ + ".lock", false, &lock_, &error)) {
        case SpoolLockResult::kTaken:
            break;
        case SpoolLockResult::kMissing:
            return content;
        case SpoolLockResult::kBusy:
            Report("Count records held back for " + who +
                   " are in the hands of another program that had this machine's port; this "
                   "program leaves them to it.");
            return content;
        case SpoolLockResult::kFailed:
            Report("Count records held back for " + who + " could not be read back: " + error +
                   ".");
            return content;
    }
    // Runs only while the lock is held, and before the read, so an adopted file is read at once.
    TakeOverNamedFile();
    std::string bytes;
    const std::string path = folder_ + "/" + name_;
    error.clear();
    switch (ReadSpoolFile(folder_, name_, kMaxSpoolBytes, &bytes, &error)) {
        case SpoolRead::kMissing:
            return content;
        case SpoolRead::kFailed:
            Report("Count records held back for " + who + " could not be read back: " + error +
                   ".");
            return content;
        case SpoolRead::kNotAFile:
            // Falls through to moving the file aside, like a file that fails to decode.
            if (error.empty()) error = "it is not a regular file of the right size";
            break;
        case SpoolRead::kRead:
            // A file taken over from an earlier version still carries the
            // friendly name inside until it is next written.
            if (DecodeSpool(bytes, machine_, &content, &error) ||
                (!friendlyName_.empty() && DecodeSpool(bytes, friendlyName_, &content, &error))) {
                onDisk_ = true;
                return content;
            }
            // A file that fails to decode yields no values.
            content = SpoolContent();
            break;
    }
    // Kept for whoever looks into it, under a name no fetch reads again.
    const std::string aside =
        name_ + ".bad-" + std::to_string(time(nullptr)) + "-" + std::to_string(getpid());
    std::string moveError;
    const bool moved = MoveSpoolFileAside(folder_, name_, aside, &moveError);
    Report("Count records held back for " + who + " could not be read back from " + path + " (" +
           error + "); " +
           (moved ? "the file was moved to " + folder_ + "/" + aside
                  : "it could not be moved aside: " + moveError) +
           ". Records it held may be missing from the list.");
    return content;
}

void RecordSpool::TakeOverNamedFile() {
    // Nothing to adopt when there is no friendly name or it equals the identity.
    if (friendlyName_.empty() || friendlyName_ == machine_) return;
    const std::string named = SpoolFileName(friendlyName_);
    // A file already under the identity wins, and the named file is then left alone.
    if (named == name_ || SpoolFileExists(folder_, name_) || !SpoolFileExists(folder_, named)) {
        return;
    }
    if (!onlyOneOfItsName_) {
        Report("Count records held back for " + friendlyName_ +
               " by an earlier version of the program are left in " + folder_ + "/" + named +
               ": more than one machine present is called " + friendlyName_ +
               ", and which of them they came from cannot be told. With only the machine they "
               "came from plugged in, they are taken over at its next connect.");
        return;
    }
    // A rename: whole or not at all, and only one process can make it.
    std::string error;
    // A failed rename is reported only if the named file is still there; if it is gone, another
    // process has taken it over.
    if (!MoveSpoolFileAside(folder_, named, name_, &error) && SpoolFileExists(folder_, named)) {
        Report("Count records held back for " + friendlyName_ +
               " by an earlier version of the program could not be taken over: " + error + ".");
    }
}

// The lock of the new name is taken into a local first, so on every false return the spool keeps
// its old name and lock. kMissing counts as free.
bool RecordSpool::Follow(const SpoolMachine& machine) {
    if (!opened_) return false;
    const std::string name = SpoolFileName(machine.identity);
    SpoolLock lock;
    std::string error;
    const SpoolLockResult locked = LockSpool(folder_, name + ".lock", false, &lock, &error);
    if (locked == SpoolLockResult::kBusy || locked == SpoolLockResult::kFailed) return false;
    // A spool already kept under the new identity is never overwritten.
    if (SpoolFileExists(folder_, name)) return false;
    if (onDisk_) {
        // Let go of, another process may have had the machine since, and
        // what this one remembers of its spool is no longer the truth.
        if (!lock_.Held()) return false;
        // Renamed, not copied: whole or not at all, and never under both
        // names. It carries the old identity inside until the caller
        // stores it again.
        if (!MoveSpoolFileAside(folder_, name_, name, &error)) return false;
    }
    // opened_, onDisk_ and folder_ carry over unchanged to the new name.
    lock_ = std::move(lock);
    machine_ = machine.identity;
    friendlyName_ = machine.friendlyName;
    onlyOneOfItsName_ = machine.onlyOneOfItsName;
    name_ = name;
    return true;
}

bool RecordSpool::Store(const SpoolContent& content) {
    if (!opened_) return false;
    const std::string who = Who(machine_, friendlyName_);
    std::string error;
    // Empty content with no file of ours needs neither the lock nor any file work.
    if (content.Empty() && !onDisk_) return true;
    if (!lock_.Held()) {
        // Passes true, unlike Open.
        const SpoolLockResult locked = LockSpool(folder_, name_ + ".lock", true, &lock_, &error);
        if (locked == SpoolLockResult::kBusy) {
            error = "another program that had this machine's port holds its spool";
        }
        if (locked != SpoolLockResult::kTaken) {
            Report("Count records held back for " + who + " could not be saved: " + error +
                   ". They are kept in memory until handed out, and are lost if the program "
                   "ends first.");
            return false;
        }
    }
    if (content.Empty()) {
        // onDisk_ stays true when the removal fails, so the next Store of empty content tries
        // again.
        onDisk_ = !RemoveSpoolFile(folder_, name_, &error);
        if (onDisk_) {
            Report("A finished spool of count records for " + who + " could not be removed: " +
                   error + ". A later start may hand its records out again.");
        }
        return !onDisk_;
    }
    // onDisk_ says we wrote the file; if the file has vanished since, the change is reported and
    // the file is rewritten.
    if (onDisk_ && !SpoolFileExists(folder_, name_)) {
        Report("The spool of count records held back for " + who + " (" + folder_ + "/" + name_ +
               ") was removed by something else; it is written anew.");
    }
    // Written under machine_, so a file adopted with the friendly name inside carries the identity
    // from now on.
    if (!WriteSpoolFile(folder_, name_, EncodeSpool(machine_, content), &error)) {
        Report("Count records held back for " + who + " could not be saved: " + error +
               ". They are kept in memory until handed out, and are lost if the program "
               "ends first.");
        return false;
    }
    onDisk_ = true;
    return true;
}

void RecordSpool::Report(const std::string& text) {
    // Only an immediate repeat is suppressed: a sequence A, B, A shows all three.
    if (text == lastReport_) return;
    lastReport_ = text;
    ShowFailureReportSoon("WARNING:  " + text + "\n");
}

}  // namespace tallylink
