// Helper of the interop tests: writes a table with a memo through the engine
// for the independent readers to check, and dumps tables the readers' own
// writers made, through the engine, for the script to compare.
//
//   dbf_interop write <folder> <version hex>   writes PEOPLE.DBF and its memo
//   dbf_interop read <table>                   one line per record:
//       the deletion flag, then each field as name=value, tab-separated;
//       C, N, F, D, L fields as stored with trailing spaces removed, memo
//       fields as their text (or empty), written as hex.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "xbase/interop/TableMaker.h"
#include "xbase/xb_DBF.h"
#include "xbase/xb_glbl.h"

using namespace tablemaker;

namespace {

// The values record k (1-based) gets; the script computes the same.
std::string Name(int k)
{
    return "Person " + std::to_string(k);
}
std::string Memo(int k)
{
    if (k == 3)
        return "";
    std::string s;
    for (int i = 0; i < k * 60; ++i)
        s += "Memo line " + std::to_string(k) + "." + std::to_string(i) + " ";
    return s;
}

void PutText(char *field, int width, const std::string &text, bool right)
{
    std::memset(field, ' ', static_cast<size_t>(width));
    const size_t n = std::min(text.size(), static_cast<size_t>(width));
    std::memcpy(field + (right ? width - static_cast<int>(n) : 0), text.data(), n);
}

void PutMemoRef(XBO_dBaseDBF &t, char *field, std::int32_t block)
{
    if (t.Version() == xbDBFVisual) {
        std::memcpy(field, &block, 4);
        return;
    }
    PutText(field, 10, block ? std::to_string(block) : std::string(), true);
}

std::int32_t MemoRef(XBO_dBaseDBF &t, const char *field, int width)
{
    if (t.Version() == xbDBFVisual && width == 4) {
        std::int32_t b;
        std::memcpy(&b, field, 4);
        return b;
    }
    std::string s(field, static_cast<size_t>(width));
    const size_t p = s.find_first_not_of(' ');
    return p == std::string::npos ? 0 : std::atoi(s.c_str() + p);
}

int Write(const std::string &folder, std::uint8_t version)
{
    const bool visual = version == xbDBFVisual;
    const std::vector<Field> fields = {{"NAME", 'C', 20}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8},
                                       {"ACTIVE", 'L', 1}, {"NOTE", 'M', visual ? 4 : 10}};
    const bool memo = version != xbDBFPlain;
    std::vector<Field> used = fields;
    if (!memo)
        used.pop_back();
    const std::string table = folder + "/PEOPLE.DBF";
    WriteFile(table, TableBytes(version, used, {}, visual ? 0x02 : 0));
    if (version == xbDBFMemo3)
        WriteFile(folder + "/PEOPLE.DBT", EmptyDbt3("PEOPLE"));
    else if (version == xbDBFMemo4)
        WriteFile(folder + "/PEOPLE.DBT", EmptyDbt4("PEOPLE"));
    else if (memo)
        WriteFile(folder + "/PEOPLE.FPT", EmptyFpt(64));

    XBO_dBaseDBF t(table, "", true, false);
    std::vector<std::int32_t> blocks;
    for (int k = 1; k <= 5; ++k) {
        char *r = t.Record();
        std::memset(r, ' ', static_cast<size_t>(t.RecordLength()));
        PutText(r + t.FieldDesc(1)->Offset, 20, Name(k), false);
        char amount[16];
        std::snprintf(amount, sizeof amount, "%8.2f", k * 1.25);
        PutText(r + t.FieldDesc(2)->Offset, 8, amount, true);
        PutText(r + t.FieldDesc(3)->Offset, 8, "2026010" + std::to_string(k), false);
        r[t.FieldDesc(4)->Offset] = k % 2 ? 'T' : 'F';
        std::int32_t block = 0;
        if (memo) {
            // Record 2's memo is first written long, then rewritten: the
            // memo file's reuse (or move) is what the readers then see.
            std::string text = k == 2 ? Memo(5) + Memo(5) : Memo(k);
            std::int32_t size = static_cast<std::int32_t>(text.size());
            if (size > 0)
                t.MemoFile()->Write(block, text.data(), size);
            PutMemoRef(t, r + t.FieldDesc(5)->Offset, block);
        }
        blocks.push_back(block);
        t.AppendRec();
    }
    if (memo) {
        t.GetRec(2);
        std::int32_t block = blocks[1];
        const std::string text = Memo(2);
        std::int32_t size = static_cast<std::int32_t>(text.size());
        t.MemoFile()->Write(block, text.data(), size);
        PutMemoRef(t, t.Record() + t.FieldDesc(5)->Offset, block);
        t.PutRec(2);
    }
    return 0;
}

std::string Hex(const std::string &s)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int Read(const std::string &table)
{
    XBO_dBaseDBF t(table, "", false, false);
    for (std::int32_t n = 1; n <= t.RecordCount(); ++n) {
        t.GetRec(n);
        std::string line(1, t.Record()[0]);
        for (std::int32_t f = 1; f <= t.FieldCount(); ++f) {
            const TxbDBFFieldDesc *d = t.FieldDesc(f);
            const char *p = t.Record() + d->Offset;
            std::string value;
            if (d->Type == 'M') {
                const std::int32_t block = MemoRef(t, p, d->Width());
                if (block > 0 && t.MemoFile()) {
                    std::int32_t size = t.MemoFile()->MemoLength(block);
                    value.assign(static_cast<size_t>(size) + 1, '\0');
                    t.MemoFile()->Read(block, value.data(), size);
                    value.resize(static_cast<size_t>(size));
                }
            } else if (d->Type == 'C' || d->Type == 'N' || d->Type == 'F' || d->Type == 'D' || d->Type == 'L') {
                value.assign(p, static_cast<size_t>(d->Width()));
                while (!value.empty() && value.back() == ' ')
                    value.pop_back();
            } else {
                continue;   // binary and system fields are not compared
            }
            line += "\t" + d->FieldName() + "=" + Hex(value);
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 4 && std::string(argv[1]) == "write")
            return Write(argv[2], static_cast<std::uint8_t>(std::stoi(argv[3], nullptr, 16)));
        if (argc == 3 && std::string(argv[1]) == "read")
            return Read(argv[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: dbf_interop write <folder> <version hex> | read <table>\n");
    return 1;
}
