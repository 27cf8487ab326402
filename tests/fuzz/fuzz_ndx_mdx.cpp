// NDX and MDX index files as other programs may hand them over: the input's
// first byte chooses the kind (even NDX, odd MDX), the rest is the file. It
// is opened read-only on a small table of names, amounts and dates, and
// every tag is walked both ways, sought, and checked by the verifier. The
// only errors are the engine's own, and a file that opened must not crash
// whatever its pages say.
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "xbase/TableBuilders.h"
#include "xbase/Fields.h"
#include "xbase/Common.h"
#include "xbase/MdxIndex.h"
#include "xbase/NdxIndex.h"

namespace {

constexpr int MaxSteps = 5000;

// NAME C 10, AMOUNT N 10.2, BORN D with a few records, made once.
const std::string &TablePath()
{
    static const std::string path = [] {
        const std::string p = fuzz::ScratchFile("T.DBF");
        XBO_DBFBuild build(p);
        build.InsertField("NAME", 'C', 10, 0);
        build.InsertField("AMOUNT", 'N', 10, 2);
        build.InsertField("BORN", 'D', 8, 0);
        build.Complete();
        XBO_dBaseFld table(p, "", true, false);
        for (int i = 0; i < 20; ++i) {
            table.BlankRecord();
            table.FieldPutN("NAME", "N" + std::to_string(i % 7));
            table.NumberPutN("AMOUNT", (i % 9) * 2.5 - 7);
            table.AppendRec();
        }
        return p;
    }();
    return path;
}

void Walk(XBobjIndexTag &tag, int top, int step)
{
    int steps = 0;
    for (std::int32_t r = tag.KeyRead(top); r != 0 && steps < MaxSteps; r = tag.KeyRead(step))
        ++steps;
}

void Exercise(XBobjIndexTag &tag)
{
    try {
        tag.TagOpen(xbtoTop);
        Walk(tag, xbkrTop, xbkrNext);
        Walk(tag, xbkrBottom, xbkrPrior);
        XBobjIndexKeyData key(xbKeyRoom);
        for (const char *text : {"N3", "5", "20240101", ""}) {
            key.SetAsString(text);
            key.Reference = -1;
            (void)tag.KeyFind(key);
        }
        key.SetAsDouble(-2);
        (void)tag.KeyFind(key);
        tag.TagSetRange("N1", false, true, false, "N5");
        Walk(tag, xbkrTop, xbkrNext);
        tag.TagRelease();
    } catch (const EXBaseError &) {
        // A damaged page: reported, the next tag is tried all the same.
    }
    (void)xbVerifyIndexTag(tag, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool mdx = data[0] & 1;
    const std::string path = fuzz::ScratchFile(mdx ? "T.MDX" : "T.NDX");
    fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1));
    try {
        XBO_dBaseFld table(TablePath(), "", false, false);
        std::unique_ptr<XBobjIndexFile> file;
        if (mdx)
            file = std::make_unique<XBobjMDXFile>(&table, path, false, false, false, false);
        else
            file = std::make_unique<XBobjNDXFile>(&table, path, false, false, false, false);
        if (file->Opened())
            for (int i = 0; i < file->TagCount(); ++i)
                Exercise(*file->TagByIndex(i));
    } catch (const EXBaseError &) {
    }
    return 0;
}
