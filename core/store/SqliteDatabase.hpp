#pragma once
// A thin owner of one SQLite connection and its prepared statements. Every
// failure becomes PXVaultError::sqliteError with SQLite's own message.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Bytes.hpp"
#include "store/PXVaultError.hpp"

namespace pelisk {

class SqliteDatabase {
public:
    // Longest text or blob a connection reads or writes.
    static constexpr int valueLengthLimit = 64 << 20;
    // How long a statement waits for another connection's lock.
    static constexpr int busyTimeoutMilliseconds = 5000;

    // Read-write, serialized threading mode; only vault creation passes
    // create = true, so opening never leaves an empty file behind. Defensive:
    // no triggers, views or untrusted schema functions run, and values are
    // limited to valueLengthLimit bytes.
    SqliteDatabase(const std::filesystem::path& path, bool create);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // One or more statements as text.
    void exec(const char* sql);
    // Runs exec, swallowing any failure (rollback after an error).
    void execIgnoringFailure(const char* sql) noexcept;

    sqlite3* handle() const { return db_; }
    // The connection's current message, or "Unknown SQLite error".
    std::string errorMessage() const;
    // sqliteError with the connection's extended result code and message.
    PXVaultError lastError() const;

private:
    sqlite3* db_ = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement(const SqliteDatabase& db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Bytes are copied by SQLite; empty bytes bind a zero-length blob, never NULL.
    void bindBlob(int index, ByteView data);
    void bindText(int index, std::string_view text);
    void bindInt32(int index, std::int32_t value);
    void bindInt64(int index, std::int64_t value);

    // true for a row, false when done; any other result throws.
    bool stepRow();
    // The one step of a write; anything but completion throws.
    void stepDone();
    // The raw result code of one step, for callers that map failures themselves.
    int stepRaw();

    // NULL and empty values read as empty bytes.
    Bytes columnBlob(int column) const;
    // A view valid until the next step; NULL and empty read as empty.
    ByteView columnView(int column) const;
    std::int64_t columnInt64(int column) const;

private:
    const SqliteDatabase& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace pelisk
