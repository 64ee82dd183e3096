#pragma once
// Shared helpers of the store tests: a private temporary folder, raw SQLite
// access to a vault file for inspection and tampering, and item builders.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/SystemRandom.hpp"
#include "crypto/Argon2idParams.hpp"
#include "model/VaultItem.hpp"
#include "store/PXVaultStore.hpp"
#include "tests/support/TempDir.hpp"

namespace pelisk::storetest {

inline const Argon2idParams kLight = Argon2idParams::interactiveTest();

using TempDir = pelisk::testing::TempDir;

inline Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A plain connection to a vault file, outside any store.
class RawVault {
public:
    explicit RawVault(const std::filesystem::path& p) {
        if (sqlite3_open_v2(p.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw std::runtime_error("open");
        }
    }
    ~RawVault() { sqlite3_close_v2(db_); }
    RawVault(const RawVault&) = delete;
    RawVault& operator=(const RawVault&) = delete;

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(m + " in " + sql);
        }
    }
    std::int64_t count(const std::string& table) { return integer("SELECT count(*) FROM " + table + ";"); }
    std::int64_t integer(const std::string& sql) {
        auto rows = blobs(sql);
        return rows.empty() ? -1 : std::stoll(std::string(rows[0][0].begin(), rows[0][0].end()));
    }
    // Every row, every column as bytes (integers as their decimal text).
    std::vector<std::vector<Bytes>> blobs(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
        std::vector<std::vector<Bytes>> rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<Bytes> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
                    const auto text = std::to_string(sqlite3_column_int64(st, c));
                    row.emplace_back(text.begin(), text.end());
                } else {
                    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, c));
                    row.emplace_back(p, p + sqlite3_column_bytes(st, c));
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return rows;
    }
    void setBlob(const std::string& sql, ByteView value) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql);
        sqlite3_bind_blob(st, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw std::runtime_error(sql);
    }
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

inline std::string hexOf(const Uuid& id) {
    return toHex(ByteView(id.raw().data(), id.raw().size()));
}

// A login item with the given title and password.
inline VaultItemSummary testSummary(const std::string& title, bool favorite = false) {
    VaultItemSummary s;
    s.id = Uuid::random();
    s.category = VaultItemCategory::login;
    s.title = title;
    s.subtitle = "user@example.com";
    s.isFavorite = favorite;
    s.createdAt = Date::fromMilliseconds(1700000000000);
    s.updatedAt = s.createdAt;
    return s;
}

inline VaultItemSecret testSecret(const std::string& password) {
    VaultItemSecret s;
    s.password = password;
    s.notes = "notes";
    s.details = VaultCategoryDetails::empty(VaultItemCategory::login);
    return s;
}

inline VaultItemSummary saveTestItem(PXVaultStore& store, const std::string& title,
                                     const std::string& password, bool favorite = false) {
    return store.saveItem(testSummary(title, favorite), testSecret(password));
}

template <class E, class Body>
E expectThrows(Body&& body) {
    try {
        body();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "expected an exception";
    throw std::runtime_error("no exception");
}

}  // namespace pelisk::storetest
