// Thin owners of the SQLite C API's handles: a connection closed and a
// statement finalized on every way out, and a statement's parameters bound
// and columns read by position. The history's store and queries speak SQL
// only through these, so each error code reaches the caller unchanged.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace history {

// One connection, closed with the object.
class SqliteConnection {
  public:
    SqliteConnection() = default;
    ~SqliteConnection() { Close(); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens path with the given SQLITE_OPEN_* flags (a symbolic link is
    // always refused: the database is the program's own file). Returns the
    // SQLite result code; on failure nothing stays open. The connection is
    // for one thread at a time.
    int Open(const std::string& path, int flags);
    void Close();
    bool open() const { return db_ != nullptr; }
    sqlite3* get() const { return db_; }
    // Runs statements that return no rows; the result code.
    int Exec(const char* sql);
    // Whether the open file no longer has its name: deleted, or another
    // file put in its place. A connection to it reads and writes a file no
    // one will find again.
    bool Moved() const;
    // The connection's last error text, or the code's own words.
    std::string ErrorText(int code) const;

  private:
    sqlite3* db_ = nullptr;
};

// One prepared statement, finalized with the object. Parameters and columns
// are numbered from 1 and 0 as in the C API.
class SqliteStatement {
  public:
    SqliteStatement() = default;
    ~SqliteStatement() { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    int Prepare(sqlite3* db, const std::string& sql);
    bool prepared() const { return stmt_ != nullptr; }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void Bind(int index, const std::string& text) {
        // The text stays put until the statement has run (callers bind
        // strings that outlive the step), so SQLite need not copy it.
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    // A temporary would be gone before the statement runs.
    void Bind(int index, std::string&& text) = delete;
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(stmt_); }
    // Ready to run again with new parameters.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string Text(int column) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Whether a result code means the file is not a sound database (damaged, or
// not a database at all), as opposed to one that cannot be written now.
inline bool IsDamaged(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace history
