#pragma once
// SQLite as the peer of the index benchmarks: one table t(k, r) in a file
// database, filled in one transaction, with an index on k built, sought and
// grown the way an index file of ours is.
//
// What the peer is given, as a user tuning SQLite for this work would:
// - no journal and no syncing, as our files are written;
// - the whole database memory-mapped (PRAGMA mmap_size, 1 GiB) and a page
//   cache of 256 MiB, as our tables and indexes are read through the
//   operating system's cache: no benchmark file here is larger;
// - r, the record number, is the row ID (INTEGER PRIMARY KEY), so the index
//   on k holds it beside each key and a seek is answered from the index
//   alone, as one of ours is (a covering query, no second B-tree lookup).
//
// Link the benchmark with SQLite::SQLite3 (find_package(SQLite3)).
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace benchpeer {

class SqlitePeer {
public:
    // keyType: the column type of k ("TEXT", "REAL", ...).
    SqlitePeer(const std::filesystem::path &path, const std::string &keyType) : path_(path)
    {
        std::filesystem::remove(path_);
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open: " + path_.string());
        Exec("PRAGMA journal_mode=OFF");
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA mmap_size=1073741824");
        Exec("PRAGMA cache_size=-262144");
        Exec("CREATE TABLE t(k " + keyType + ", r INTEGER PRIMARY KEY)");
    }
    ~SqlitePeer()
    {
        for (sqlite3_stmt *s : {insert_, seek_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    SqlitePeer(const SqlitePeer &) = delete;
    SqlitePeer &operator=(const SqlitePeer &) = delete;

    void Exec(const std::string &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(sql + ": " + text);
        }
    }

    void Begin() { Exec("BEGIN"); }
    void Commit() { Exec("COMMIT"); }

    // One row; inside Begin/Commit for bulk loads.
    void Insert(const std::string &key, std::int64_t r)
    {
        Prepare(insert_, "INSERT INTO t(k, r) VALUES(?, ?)");
        sqlite3_bind_text(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        Step(insert_, r);
    }
    void Insert(double key, std::int64_t r)
    {
        Prepare(insert_, "INSERT INTO t(k, r) VALUES(?, ?)");
        sqlite3_bind_double(insert_, 1, key);
        Step(insert_, r);
    }

    void CreateIndex() { Exec("CREATE INDEX tk ON t(k)"); }
    void DropIndex() { Exec("DROP INDEX IF EXISTS tk"); }

    // r of the first row whose key is at least key (0 when none), read from
    // the index on k alone.
    std::int64_t Seek(const std::string &key)
    {
        PrepareSeek();
        sqlite3_bind_text(seek_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        return SeekStep();
    }
    std::int64_t Seek(double key)
    {
        PrepareSeek();
        sqlite3_bind_double(seek_, 1, key);
        return SeekStep();
    }

    // Bytes of the database file.
    std::uintmax_t FileSize() const { return std::filesystem::file_size(path_); }
    // The database, for statements of a benchmark's own.
    sqlite3 *Handle() const { return db_; }

private:
    void Prepare(sqlite3_stmt *&s, const char *sql)
    {
        if (!s && sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db_));
        sqlite3_reset(s);
    }
    void PrepareSeek() { Prepare(seek_, "SELECT r FROM t WHERE k >= ? ORDER BY k LIMIT 1"); }
    void Step(sqlite3_stmt *s, std::int64_t r)
    {
        sqlite3_bind_int64(s, 2, r);
        if (sqlite3_step(s) != SQLITE_DONE)
            throw std::runtime_error(std::string("insert: ") + sqlite3_errmsg(db_));
    }
    std::int64_t SeekStep()
    {
        const std::int64_t r = sqlite3_step(seek_) == SQLITE_ROW ? sqlite3_column_int64(seek_, 0) : 0;
        sqlite3_reset(seek_);
        return r;
    }

    std::filesystem::path path_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    sqlite3_stmt *seek_ = nullptr;
};

} // namespace benchpeer
