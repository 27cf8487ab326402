#pragma once
// SQLite as the peer of the table engine's benchmarks: one table t(k, r) in a
// file database, filled in one transaction, with an index on k built, sought
// and grown the way an index file of ours is; the table benchmarks put their
// own tables beside it (Handle) or open a database already made (Open).
//
// Each pair runs both sides in the same mode (Mode):
// - Exclusive: PRAGMA locking_mode=EXCLUSIVE, the lock taken by the first
//   statement kept until the connection closes, as our files opened
//   exclusively hold theirs; nothing is asked of the file between
//   statements.
// - Shared: SQLite's default locking, where every statement is a
//   transaction of its own that takes and drops the file's lock and checks
//   whether another connection changed the file, as our files opened shared
//   (the program opens its bases so) must see other programs' changes.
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
#include <memory>
#include <stdexcept>
#include <string>

namespace benchpeer {

enum class Mode { Exclusive, Shared };

inline const char *ModeName(Mode mode)
{
    return mode == Mode::Exclusive ? "exclusive" : "shared";
}

class SqlitePeer {
public:
    // A new database at path (a file there is replaced), removed again when
    // the peer goes; keyType: the column type of k ("TEXT", "REAL", ...).
    SqlitePeer(const std::filesystem::path &path, const std::string &keyType, Mode mode)
        : SqlitePeer(path, mode, true)
    {
        Exec("CREATE TABLE t(k " + keyType + ", r INTEGER PRIMARY KEY)");
    }
    // The database another peer made at path, opened in the mode; the file
    // stays.
    static std::unique_ptr<SqlitePeer> Open(const std::filesystem::path &path, Mode mode)
    {
        return std::unique_ptr<SqlitePeer>(new SqlitePeer(path, mode, false));
    }
    ~SqlitePeer()
    {
        for (sqlite3_stmt *s : {insert_, seek_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
        std::error_code ec;
        if (owns_)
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
        PrepareOnce(insert_, "INSERT INTO t(k, r) VALUES(?, ?)");
        sqlite3_bind_text(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        Step(insert_, r);
    }
    void Insert(double key, std::int64_t r)
    {
        PrepareOnce(insert_, "INSERT INTO t(k, r) VALUES(?, ?)");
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
    // A statement of a benchmark's own, finalized by the caller.
    sqlite3_stmt *Prepare(const std::string &sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
        return s;
    }
    // What the query plan of sql says (EXPLAIN QUERY PLAN, its details
    // joined), to check which index a statement goes through.
    std::string Plan(const std::string &sql)
    {
        sqlite3_stmt *plan = Prepare("EXPLAIN QUERY PLAN " + sql);
        std::string how;
        while (sqlite3_step(plan) == SQLITE_ROW)
            how += reinterpret_cast<const char *>(sqlite3_column_text(plan, 3)) + std::string(";");
        sqlite3_finalize(plan);
        return how;
    }

private:
    SqlitePeer(const std::filesystem::path &path, Mode mode, bool create) : path_(path), owns_(create)
    {
        if (create)
            std::filesystem::remove(path_);
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            throw std::runtime_error("sqlite3_open: " + path_.string());
        }
        if (mode == Mode::Exclusive)
            Exec("PRAGMA locking_mode=EXCLUSIVE");
        Exec("PRAGMA journal_mode=OFF");
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA mmap_size=1073741824");
        Exec("PRAGMA cache_size=-262144");
    }

    void PrepareOnce(sqlite3_stmt *&s, const char *sql)
    {
        if (!s && sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db_));
        sqlite3_reset(s);
    }
    void PrepareSeek() { PrepareOnce(seek_, "SELECT r FROM t WHERE k >= ? ORDER BY k LIMIT 1"); }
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
    bool owns_ = true;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    sqlite3_stmt *seek_ = nullptr;
};

} // namespace benchpeer
