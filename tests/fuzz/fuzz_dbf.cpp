// The DBF reader with its memo files: the input holds a table and a memo
// file (two bytes, little-endian, give the table's length; the table bytes
// follow, the rest is the memo, written both as .DBT and as .FPT). The table
// is opened read-only and every record is read: each field as text and as its
// typed value, each memo whole. The only errors are the engine's own.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"

namespace {

// Memos longer than this are read in part: the reader's cost is what is
// looked at, not the target's own buffer.
constexpr std::int32_t MaxMemoRead = 1 << 20;
constexpr int MaxRecords = 5000;

void ReadField(XBO_dBaseFld &table, std::int32_t n, std::vector<char> &buffer)
{
    try {
        (void)table.FieldGet(n);
        (void)table.StringGet(n);
        switch (table.FieldType(n)) {
        case 'N':
        case 'F':
        case 'B':
        case 'I':
        case 'Y':
            (void)table.NumberGet(n);
            break;
        case 'D':
        case 'T':
            (void)table.DateGet(n);
            break;
        case 'L':
            (void)table.LogicGet(n);
            break;
        default:
            break;
        }
        if (table.MemoOf(n)) {
            const std::int32_t size = table.MemoSize(n);
            fuzz::Check(size >= 0, "a memo of negative size");
            std::int32_t wanted = std::min(size, MaxMemoRead);
            buffer.resize(static_cast<std::size_t>(wanted) + 1);
            fuzz::Check(table.MemoGet(n, buffer.data(), wanted), "a memo field without its memo");
            fuzz::Check(wanted >= 0 && wanted <= std::min(size, MaxMemoRead), "a memo read past its buffer");
        }
    } catch (const EXBaseError &) {
        // A field that does not read (a bad number, a memo block outside its
        // file): the next field is read all the same.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t tableLength = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    const char *bytes = reinterpret_cast<const char *>(data) + 2;
    const std::string path = fuzz::ScratchFile("T.DBF");
    fuzz::WriteFile(path, std::string_view(bytes, tableLength));
    const std::string_view memo(bytes + tableLength, size - 2 - tableLength);
    fuzz::WriteFile(fuzz::ScratchFile("T.DBT"), memo);
    fuzz::WriteFile(fuzz::ScratchFile("T.FPT"), memo);

    try {
        XBO_dBaseFld table(path, "", false, false);
        std::vector<char> buffer;
        table.GetRec(xbgrFirst);
        for (int read = 0; !table.Eof() && read < MaxRecords; ++read) {
            (void)table.Deleted();
            for (std::int32_t n = 1; n <= table.FieldCount(); ++n)
                ReadField(table, n, buffer);
            table.GetRec(xbgrNext);
        }
    } catch (const EXBaseError &) {
    }
    return 0;
}
