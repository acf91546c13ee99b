// Small owning wrappers of SQLite handles for the archive index; a failure throws IndexError
// with SQLite's message (it never leaves the library's entry points).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sqlite3.h>

namespace orvela::archive {

class IndexError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Statement {
  public:
    // Compiles the first statement in `sql`; text after it is ignored. The connection must outlive
    // this object. On failure SQLite leaves stmt_ null, so there is nothing to finalize when the
    // constructor throws.
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK)
            throw IndexError(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while the columns read below count from 0. The binders return the
    // statement so that calls can be chained.
    Statement& Bind(int i, int64_t v) {
        Check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Statement& BindText(int i, std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so `v` may go away before the statement
        // runs.
        Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindBlob(int i, std::string_view v) {
        Check(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindNull(int i) {
        Check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    // True while a row is there; false when done. Throws on an error.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw IndexError(sqlite3_errmsg(db_));
    }
    // Steps to the end, ignoring rows, and leaves the statement ready to be bound again.
    void Run() {
        while (Step()) {
        }
        Reset();
    }
    void Reset() {
        // sqlite3_reset alone keeps the old values; clearing them makes a parameter left unbound
        // next time NULL instead of stale.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    bool IsNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) {
        // Taking pointer and length keeps zero bytes inside the value. NULL and an empty value
        // both give an empty string; IsNull tells them apart.
        const void* p = sqlite3_column_blob(stmt_, col);
        const int n = sqlite3_column_bytes(stmt_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }
    sqlite3_stmt* get() { return stmt_; }

  private:
    void Check(int rc) {
        if (rc != SQLITE_OK) throw IndexError(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

inline void Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied first, because the message is SQLite's memory and is freed before the throw.
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw IndexError(text);
    }
}

class Database {
  public:
    Database(const std::string& path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string text = db_ ? sqlite3_errmsg(db_) : "cannot open";
            // SQLite usually hands back a handle even when opening fails, and the destructor does
            // not run after a throwing constructor, so it is closed here, after its message was
            // copied.
            sqlite3_close(db_);
            db_ = nullptr;
            throw IndexError(text);
        }
        // Waits up to 10 seconds for another connection's lock before a call fails as busy.
        sqlite3_busy_timeout(db_, 10000);
    }
    // sqlite3_close refuses while statements are still open, so each Statement must be destroyed
    // before its Database.
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace orvela::archive
