// CIniFile: reads and writes the program's settings file, a small INI-style
// text file of section lines and key=value lines.
//
// Reading looks one key up at a time by scanning the file's lines, read
// into memory once when it is opened, from their top;
// writing appends one line at a time to a file emptied when it was opened,
// so a save always rewrites the whole file. One object serves one load or one
// save. All operations with a result return 1 for success and 0 for failure.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CIniFile {
  public:
    CIniFile();
    virtual ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // The folder is used as given, trailing "/" included; nothing is added
    // between folder and file name.
    void SetFolder(const std::string& folder);
    // The file name becomes base + ".ini".
    void SetFileName(const std::string& base);

    // Reads the whole file into memory; the lookups then work on its lines.
    // 0 when the file is missing, unreadable, not a regular file (a FIFO
    // never blocks) or larger than kMaxReadBytes.
    int OpenForRead();
    // Far above any settings file the program writes (five texts of at most
    // 32767 characters and a folder path).
    static constexpr std::size_t kMaxReadBytes = 1024 * 1024;
    // Creates the file, or empties it when it exists.
    int OpenForWrite();
    // Creates the file only when nothing (not even a dangling link) has its
    // name, never following a link: the temporary file of a save, in a
    // folder where someone may have planted a link at that name. 0 with
    // errno EEXIST when the name is taken.
    int CreateNew();
    // Sets the open file's permission bits through its descriptor, so no
    // file swapped in under its name meanwhile gets them.
    int SetMode(unsigned mode);
    // Opens an existing regular file for writing from its start without
    // emptying it first; Close cuts it to the length written. For a file
    // that may be written but not replaced (its folder is not writable): a
    // write that fails on the way leaves the file at its old length at
    // least, never cut short.
    int OpenForRewrite();

    // Rewinds and reads on to just past the first line that contains text
    // anywhere (an empty text stops at the first line).
    int FindSection(const std::string& text);

    // Lookups. The first line after the section's line whose key part (text
    // before its first "=") contains key wins; lines whose key part holds
    // "[" (section lines) or is empty are passed over, and the scan runs on to the
    // end of the file. The value is the text after the first "=", trimmed of
    // spaces. On failure out keeps what the caller put there (the default).
    int ReadKeyInt(const std::string& section, const std::string& key, std::int32_t& out);
    // As ReadKeyInt, but the numbers up to 4294967295 come back as their 32
    // bits (IniTextToCounter): the form of the two running counters, which
    // are written unsigned.
    int ReadKeyLong(const std::string& section, const std::string& key, std::int32_t& out);
    int ReadKeyString(const std::string& section, const std::string& key, std::string& out);

    // Writes. Each "\n" reaches the disk as CR LF, as a text-mode file writes it.
    int WriteSection(const std::string& name);
    int WriteKeyString(const std::string& key, const std::string& value);
    int WriteKeyInt(const std::string& key, std::int32_t value);
    int WriteKeyULong(const std::string& key, std::uint32_t value);
    int WriteText(const std::string& text);

    // Pushes everything written so far to the disk (fflush and fsync); a
    // writer that replaces a file by renaming needs this before the rename.
    int FlushToDisk();

    // The text without leading and trailing space characters (0x20 only).
    static std::string TrimSpaces(const std::string& text);

    // Closes the file; nothing when it is not open. 1 when everything
    // written reached the file (always 1 after reading or when not open).
    // After OpenForRewrite the file is flushed, checked and only then cut to
    // the length written.
    virtual int Close();

    // Folder + file name.
    std::string Path() const { return m_strFolder + m_strFileName; }

  private:
    int Open(const char* mode);
    // The status guard of every lookup and write: the open file must answer
    // a status query.
    bool StatusOk() const;
    // The next line of the file read, without its line end; false at the
    // end of the file.
    bool ReadLine(std::string& line);
    // Finds the value text of key in section (steps shared by the lookups).
    bool LookUp(const std::string& section, const std::string& key, std::string& value);
    int Write(const std::string& text);

    std::string m_strFolder;
    std::string m_strFileName;
    std::FILE* m_file;  // open for writing
    bool m_writeFailed;
    bool m_rewrite;  // opened by OpenForRewrite: cut to length at Close
    // Open for reading: the file's lines and the next one to read.
    bool m_read;
    std::vector<std::string> m_lines;
    std::size_t m_nextLine;
};

// Reads a decimal number as the lookups do: leading white space, an optional
// sign, digits up to the first non-digit; no digits gives 0; values outside
// the signed 32-bit range give the nearer bound.
std::int32_t IniTextToInt(const std::string& text);

// Reads a running counter: the numbers -2147483648 to 4294967295 give the
// signed 32-bit counter of the same bits (4294967295 gives -1), so a counter
// that wrapped past 2147483647 and was written unsigned reads back as the
// figure it was; numbers outside that range give the nearer signed bound.
std::int32_t IniTextToCounter(const std::string& text);
