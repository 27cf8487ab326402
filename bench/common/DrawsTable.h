#pragma once
// The draws the table benchmarks read, as a DBF table and as the same rows in
// SQLite: DATE D, YEAR N(9), DRAW N(9), P1..P6 N(15) (117-byte records). Row r
// holds the year 2000 + r % 26, the draw r % 104 + 1, ball k
// (7r + 13k) % 49 + 1, and the day the benchmark's dayOf(r) gives (an xBase
// day number).
//
// Link the benchmark with prognovik_xbase and SQLite::SQLite3.
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "xbase/Dates.h"
#include "xbase/TableBuilders.h"
#include "xbase/TableHandler.h"

namespace benchdraws {

inline int RowYear(int r) { return 2000 + r % 26; }
inline int RowDraw(int r) { return r % 104 + 1; }
inline int RowBall(int r, int k) { return (r * 7 + k * 13) % 49 + 1; }

// Writes the table at path (replacing it) with rows records.
template <class DayOf>
void WriteDbf(const std::string &path, int rows, DayOf dayOf)
{
    {
        XBO_DBFBuild b(path);
        b.InsertField("DATE", 'D', 8, 0);
        b.InsertField("YEAR", 'N', 9, 0);
        b.InsertField("DRAW", 'N', 9, 0);
        for (int k = 1; k <= 6; ++k)
            b.InsertField("P" + std::to_string(k), 'N', 15, 0);
        b.Complete();
    }
    XBO_dBaseFld t(path, "", true, false);
    t.LockTable();
    for (int r = 0; r < rows; ++r) {
        t.BlankRecord();
        t.DatePut(1, dayOf(r));
        t.NumberPut(2, RowYear(r));
        t.NumberPut(3, RowDraw(r));
        for (int k = 1; k <= 6; ++k)
            t.NumberPut(3 + k, RowBall(r, k));
        t.AppendRec();
    }
    t.ReleaseLock();
}

// Creates the table draws(DATE TEXT, YEAR, DRAW, P1..P6 INTEGER) in db and
// fills it with the same rows in one transaction.
template <class DayOf>
void LoadSqlite(sqlite3 *db, int rows, DayOf dayOf)
{
    const auto exec = [db](const char *sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
    };
    exec("CREATE TABLE draws(DATE TEXT, YEAR INTEGER, DRAW INTEGER, P1 INTEGER, P2 INTEGER, "
         "P3 INTEGER, P4 INTEGER, P5 INTEGER, P6 INTEGER)");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO draws VALUES(?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    exec("BEGIN");
    for (int r = 0; r < rows; ++r) {
        sqlite3_reset(insert);
        const std::string date = xbDBFDate().ToStorage(dayOf(r));
        sqlite3_bind_text(insert, 1, date.c_str(), 8, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, RowYear(r));
        sqlite3_bind_int(insert, 3, RowDraw(r));
        for (int k = 1; k <= 6; ++k)
            sqlite3_bind_int(insert, 3 + k, RowBall(r, k));
        if (sqlite3_step(insert) != SQLITE_DONE) {
            sqlite3_finalize(insert);
            throw std::runtime_error(std::string("insert: ") + sqlite3_errmsg(db));
        }
    }
    exec("COMMIT");
    sqlite3_finalize(insert);
}

} // namespace benchdraws
