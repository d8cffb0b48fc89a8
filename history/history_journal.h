// Entries the history database could not take yet, kept on disk beside it
// so that a crash or a power loss does not take them with the program: an
// append-only file of one line per entry, each line ending in a checksum of
// itself, synced before the append returns.
//
// A journal has a generation (a number drawn when it is begun, on its first
// line). The transaction that writes its entries into the database also
// records how many entries of which generation it took (the counters
// journal_generation and journal_taken), so a journal whose removal a crash
// prevented is never taken twice. A line torn by a crash in the middle of
// its append fails its checksum and is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "history/history_writer.h"

namespace history {

class HistoryJournal {
  public:
    // path: the journal's file (the history's name plus ".waiting").
    explicit HistoryJournal(std::string path);

    // Reads the file: its generation (0 when there is none) and its sound
    // entries, in order. A file that is no plain file or cannot be read
    // leaves the journal empty with the reason in why.
    std::vector<HistoryEntry> Load(std::string& why);
    // Appends entries (begun with a new generation when there is no file)
    // and syncs; false with the reason when that failed.
    bool Append(const std::vector<HistoryEntry>& entries, std::string& why);
    // Removes the file once the database holds its entries.
    void Remove();

    std::int64_t generation() const { return generation_; }
    // Lines passed over by the last Load (torn or damaged).
    std::size_t damagedLines() const { return damaged_; }
    const std::string& path() const { return path_; }

  private:
    const std::string path_;
    std::int64_t generation_ = 0;
    std::size_t damaged_ = 0;
};

// One entry as a journal line (without its checksum and newline), and back;
// false when the text is no entry.
std::string EntryLine(const HistoryEntry& entry);
bool ParseEntryLine(const std::string& line, HistoryEntry& entry);

}  // namespace history
