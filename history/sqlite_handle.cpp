#include "history/sqlite_handle.h"

namespace history {

int SqliteConnection::Open(const std::string& path, int flags) {
    Close();
    // No mutex of SQLite's own on the connection: each connection is used by
    // one thread at a time (the store holds its own lock around every use),
    // and the locking of every call was a tenth of a fetch's writing.
    const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                   flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        Close();
    else
        sqlite3_extended_result_codes(db_, 1);
    return rc;
}

void SqliteConnection::Close() {
    // Every statement is finalized before its connection goes (each is
    // owned by a shorter-lived object), so the close always succeeds.
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
}

int SqliteConnection::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

bool SqliteConnection::Moved() const {
    int moved = 0;
    if (db_ == nullptr ||
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return false;
    return moved != 0;
}

std::string SqliteConnection::ErrorText(int code) const {
    if (db_ != nullptr && sqlite3_errcode(db_) == code) return sqlite3_errmsg(db_);
    return sqlite3_errstr(code);
}

int SqliteStatement::Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
}

std::string SqliteStatement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

}  // namespace history
