// Helper of check_build_interop.py: new tables written by the builders (empty,
// and filled through the field layer), and version 0x30 tables with binary
// fields read and written through the field layer.
//
//   build_interop build <dir>      EMPTY3/4/F.DBF (NAME C(300), no records),
//                                  FULL3/4/F.DBF (C(300), 3 records), SMALL3/4/F.DBF
//                                  (C(20), 3 records) and PLAIN.DBF (no memo)
//   build_interop read <table>     one line per record: NAME=value, tab-separated;
//                                  numbers as %.17g, text and memos as hex
//   build_interop write30 <table>  appends the rows of kVisualRows
//   build_interop writewide <table>  appends the rows of kWideRows
//   build_interop writenull <table>  appends two rows to a table of nullable fields
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xbase/Dates.h"
#include "xbase/TableBuilders.h"
#include "xbase/Fields.h"

namespace {

std::string Hex(const std::string &s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::int32_t Jd(int y, int m, int d)
{
    return static_cast<std::int32_t>(xbEncodeDate(y, m, d)) + 2415019;
}

// Record k of the FULL tables (the script expects the same values).
std::string Name(int k, bool wide)
{
    return "Person " + std::to_string(k) + (wide ? std::string(static_cast<size_t>(k) * 90, 'x') : "");
}

std::string Memo(int k)
{
    if (k == 3)
        return "";
    std::string s;
    for (int i = 0; i < k * 40; ++i)
        s += "Memo line " + std::to_string(k) + "." + std::to_string(i) + " ";
    return s;
}

void AddPeopleFields(XBO_DBFBuild &b, bool memo, bool wide = true)
{
    b.InsertField("NAME", 'C', wide ? 300 : 20, 0);
    b.InsertField("AMOUNT", 'N', 10, 2);
    b.InsertField("BORN", 'D', 8, 0);
    b.InsertField("ACTIVE", 'L', 1, 0);
    if (memo)
        b.InsertField("NOTE", 'M', 10, 0);
}

std::unique_ptr<XBO_DBFBuild> Builder(char flavour, const std::string &path)
{
    switch (flavour) {
    case '4':
        return std::make_unique<XBO_DB4Build>(path);
    case 'F':
        return std::make_unique<XBO_DBFoxBuild>(path);
    default:
        return std::make_unique<XBO_DBFBuild>(path);
    }
}

void Build(const std::string &dir)
{
    for (char flavour : {'3', '4', 'F'}) {
        for (const char *kind : {"EMPTY", "FULL", "SMALL"}) {
            const std::string path = dir + "/" + kind + flavour + ".DBF";
            const bool wide = std::strcmp(kind, "SMALL") != 0;
            auto b = Builder(flavour, path);
            AddPeopleFields(*b, true, wide);
            b->Complete();
            if (std::strcmp(kind, "EMPTY") == 0)
                continue;
            XBO_dBaseFld t(path, "", true, false);
            for (int k = 1; k <= 3; ++k) {
                t.BlankRecord();
                t.StringPutN("NAME", Name(k, wide));
                t.NumberPutN("AMOUNT", k * 1.25 - 2);
                t.DatePutN("BORN", Jd(2026, 1, k));
                t.LogicPutN("ACTIVE", k % 2 == 1);
                const std::string memo = Memo(k);
                t.MemoPut(5, memo.data(), static_cast<std::int32_t>(memo.size()));
                t.AppendRec();
            }
        }
    }
    XBO_DBFBuild plain(dir + "/PLAIN.DBF");
    AddPeopleFields(plain, false);
    plain.Complete();
}

void Read(const std::string &path)
{
    XBO_dBaseFld t(path, "", false, false);
    for (std::int32_t r = 1; r <= t.RecordCount(); ++r) {
        t.GetRec(r);
        std::string line = t.Deleted() ? "*" : " ";
        for (std::int32_t n = 1; n <= t.FieldCount(); ++n) {
            std::string value;
            switch (t.FieldType(n)) {
            case 'C':
                value = Hex(t.StringGet(n));
                break;
            case 'M': {
                std::string memo(static_cast<size_t>(t.MemoSize(n)), '\0');
                std::int32_t size = static_cast<std::int32_t>(memo.size());
                t.MemoGet(n, memo.data(), size);
                value = Hex(memo.substr(0, static_cast<size_t>(size)));
                break;
            }
            default: {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", t.NumberGet(n));
                value = buf;
            }
            }
            line += "\t" + t.FieldName(n) + "=" + value;
        }
        std::printf("%s\n", line.c_str());
    }
}

// Rows for a version 0x30 table NAME C(10), DBL B, CNT I, PRICE Y, STAMP T.
struct VisualRow {
    const char *name;
    double dbl, cnt, price;
    int y, mo, d, h, mi, s;
};
const VisualRow kVisualRows[] = {
    {"Ann", 2.5, -5, -1.23456, 2026, 3, 1, 1, 2, 3},
    {"Bob", -1e10, 2147483646, 500000000.5, 1999, 12, 31, 23, 59, 59},
    {"Cy", 0.1, 0, -0.00005, 1900, 1, 1, 0, 0, 0},
};

void Write30(const std::string &path)
{
    XBO_dBaseFld t(path, "", true, false);
    for (const VisualRow &row : kVisualRows) {
        t.BlankRecord();
        t.StringPutN("NAME", row.name);
        t.NumberPutN("DBL", row.dbl);
        t.NumberPutN("CNT", row.cnt);
        t.NumberPutN("PRICE", row.price);
        const double day = Jd(row.y, row.mo, row.d);
        t.NumberPutN("STAMP", (day - 1721425) * 86400000.0 + ((row.h * 60 + row.mi) * 60 + row.s) * 1000.0);
        t.AppendRec();
    }
}

// Rows for a table A N(19,4), B N(20,2): every digit fits the field.
const double kWideRows[][2] = {
    {123456789012.1234, 12345678901234.56},
    {-98765432109.8765, -1234567890123.45},
    {0.0001, 0.01},
};

void WriteWide(const std::string &path)
{
    XBO_dBaseFld t(path, "", true, false);
    for (const auto &row : kWideRows) {
        t.BlankRecord();
        t.NumberPutN("A", row[0]);
        t.NumberPutN("B", row[1]);
        t.AppendRec();
    }
}

// A version 0x30 table of eight nullable fields C1 C(5), N1 N(6,2), D1 D,
// L1 L, I1 I, B1 B, Y1 Y, T1 T: every field of every row gets a value.
void WriteNullable(const std::string &path)
{
    XBO_dBaseFld t(path, "", true, false);
    for (int k = 1; k <= 2; ++k) {
        t.BlankRecord();
        t.StringPutN("C1", "v" + std::to_string(k));
        t.NumberPutN("N1", k * 1.5);
        t.DatePutN("D1", Jd(2026, 2, k));
        t.LogicPutN("L1", k == 1);
        t.NumberPutN("I1", k * 10);
        t.NumberPutN("B1", k * 0.25);
        t.NumberPutN("Y1", k * 2.5);
        t.NumberPutN("T1", (Jd(2026, 2, k) - 1721425.0) * 86400000.0 + 3600000.0);
        t.AppendRec();
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: build_interop build|read|write30|writewide|writenull <path>\n");
        return 2;
    }
    const std::string command = argv[1];
    try {
        if (command == "build")
            Build(argv[2]);
        else if (command == "read")
            Read(argv[2]);
        else if (command == "write30")
            Write30(argv[2]);
        else if (command == "writewide")
            WriteWide(argv[2]);
        else if (command == "writenull")
            WriteNullable(argv[2]);
        else
            return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
