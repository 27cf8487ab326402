// The table link: field variables of every field type, the table functions
// with their edge cases, name lookup, the user-function hook, and what index
// files use of the table (production-index flag, collation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "xbase/EngineError.h"
#include "xbase/ExprEval.h"
#include "xbase/interop/TableMaker.h"
#include "xbase/Dates.h"
#include "xbase/TableHandler.h"
#include "xbase/TableLink.h"
#include "xbase/Fields.h"
#include "xbase/IndexCore.h"

using namespace tablemaker;

namespace {

const std::vector<Field> kFields = {
    {"NAME", 'C', 5},   {"LONGTEXT", 'C', 300}, {"NUM1", 'N', 6, 2}, {"FLT", 'F', 8, 3},
    {"DDATE", 'D', 8},  {"OK", 'L', 1},         {"NOTE", 'M', 10},   {"RAW", 'X', 2},
};

// Gives the day number the tests expect for a calendar date: the engine's own encoding of that
// date plus a fixed offset. The DDATE case compares against this value, and so does the value
// written by DatePutN.
std::int32_t Jd(int y, int m, int d)
{
    return static_cast<std::int32_t>(xbEncodeDate(y, m, d)) + 2415019;
}

// A dBase III table with memo: record 1 filled, record 2 blank.
template <class Table = XBO_dBaseFld>
struct LinkTable {
    // The temporary directory holds T.DBF and its memo file T.DBT for as long as the fixture
    // lives.
    TempDir Dir{"link"};
    std::unique_ptr<Table> T;
    LinkTable()
    {
        WriteFile(Dir / "T.DBF", TableBytes(0x83, kFields, {}));
        WriteFile(Dir / "T.DBT", EmptyDbt3("T"));
        // The table opens only after both files exist on disk, so it finds its memo file when it
        // starts.
        T = std::make_unique<Table>((Dir / "T.DBF").string(), "", true, false);
        T->BlankRecord();
        T->FieldPutN("NAME", "Ab");
        T->FieldPutN("LONGTEXT", std::string(300, 'x'));
        T->NumberPutN("NUM1", 12.5);
        T->NumberPutN("FLT", 1.25);
        T->DatePutN("DDATE", Jd(2024, 2, 29));
        T->LogicPutN("OK", true);
        T->FieldPutN("RAW", "zz");
        const std::string memo = "hello memo";
        // Field 7, counting from 1 as FIELDNO does, is NOTE, so the memo text goes to that field
        // of the record being built.
        T->MemoPut(7, memo.data(), static_cast<std::int32_t>(memo.size()));
        T->AppendRec();
        T->BlankRecord();
        T->AppendRec();
        // Record 1, the filled one, is made current again after the two appends, so bare field
        // names evaluate against it until a test moves.
        T->GetRec(1);
    }
    TxbExpUserLink *Link() const { return T->ExpLink(); }
};

// A table that offers functions of its own through FieldHook.
class HookTable : public XBO_dBaseFld {
public:
    using XBO_dBaseFld::XBO_dBaseFld;
    // The engine calls the hook with "FIND" to ask whether a name exists: 0 means yes and -1 means
    // no. It calls with "PARSE" to run the function. The one buffer carries the call's node in and
    // the result out, and the return value is the result's type letter.
    int FieldHook(const std::string &command, const std::string &name, void *buffer) override
    {
        static const std::vector<std::string> known = {"TWICE", "GREET", "DAYONE", "ISBIG", "NOVALUE"};
        const bool knows = std::find(known.begin(), known.end(), name) != known.end();
        if (command == "FIND")
            return knows ? 0 : -1;
        if (command != "PARSE" || !knows)
            return -1;
        auto *bytes = static_cast<char *>(buffer);
        TxbExpFunction *node;
        // The node pointer must be copied out before any result is written, because every branch
        // below overwrites the same bytes.
        std::memcpy(&node, bytes, sizeof node);   // the call's node, a whole pointer
        TxbExpValue argument;
        std::uint8_t type;
        node->FetchArgument(0, xbrtAny, argument, type);
        // Each result has its own layout in the buffer: a double for 'N', NUL-ended text for 'C',
        // a 32-bit day number for 'D', and one 'Y' or 'N' byte for 'L'.
        if (name == "TWICE") {
            const double v = 2 * argument.AsNumber();
            std::memcpy(bytes, &v, sizeof v);
            return 'N';
        }
        if (name == "GREET") {
            std::strcpy(bytes, "hi there");
            return 'C';
        }
        if (name == "DAYONE") {
            const std::int32_t day = 2460000;
            std::memcpy(bytes, &day, sizeof day);
            return 'D';
        }
        if (name == "ISBIG") {
            bytes[0] = argument.AsNumber() > 100 ? 'Y' : 'N';
            return 'L';
        }
        // NOVALUE passes FIND but reaches this return, which the test expects to produce an
        // expression with no value rather than an error.
        return -1;
    }
};

} // namespace

TEST(TableLink, FieldVariablesOfEveryFieldType)
{
    LinkTable<> t;
    struct Case {
        const char *Text;
        std::uint8_t Type;
        std::string Value;   // text, or the number as text
    };
    // NAME keeps its trailing blanks up to width 5, so "Ab" reads as "Ab   ". The 'X' field has an
    // unknown type but still yields its raw bytes as text.
    const Case cases[] = {
        {"NAME", xbrtText, "Ab   "},
        {"LONGTEXT", xbrtText, std::string(300, 'x')},
        {"NUM1", xbrtNumber, "12.5"},
        {"FLT", xbrtNumber, "1.25"},
        {"DDATE", xbrtDate, std::to_string(Jd(2024, 2, 29))},
        {"OK", xbrtBoolean, "True"},
        {"NOTE", xbrtText, "hello memo"},
        {"RAW", xbrtUnknownField, "zz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        const Result r = Eval(c.Text, t.Link());
        EXPECT_EQ(r.Type, c.Type);
        // Dates are compared as day numbers, so DDATE must equal Jd(2024, 2, 29) exactly.
        if (c.Type == xbrtNumber || c.Type == xbrtDate)
            EXPECT_EQ(r.Value.AsNumber(), std::stod(c.Value));
        else
            EXPECT_EQ(r.Value.AsText(), c.Value);
    }

    // The blank record: no date is day 0, an empty memo the empty text.
    t.T->GetRec(2);
    EXPECT_EQ(Eval("DDATE", t.Link()).Value.AsNumber(), 0.0);
    EXPECT_EQ(Eval("NOTE", t.Link()).Value.AsText(), "");
    EXPECT_FALSE(Eval("OK", t.Link()).Value.AsBoolean());

    // One variable per field, in field order, with the field's width.
    const TxbFieldVarReg &vars = t.Link()->FieldVars();
    // There are 8 fields and 8 variables, indexed from 0: index 1 is LONGTEXT (width 300) and
    // index 2 is NUM1 (width 6).
    ASSERT_EQ(vars.Count(), 8);
    EXPECT_EQ(vars[1]->Name(), "LONGTEXT");
    EXPECT_EQ(vars[1]->Width, 300);
    EXPECT_EQ(vars[2]->Width, 6);
    EXPECT_EQ(vars[0]->VarKind(), xbTableFieldVarKind);
    TxbExpHandler key(t.Link(), false, "UPPER(NAME)+DTOS(DDATE)+STR(NUM1)");
    // Each field variable is listed once, in the order it appears in the key and followed by ';',
    // even when it is wrapped in functions.
    EXPECT_EQ(key.CollectNames(xbTableFieldVarKind), "NAME;DDATE;NUM1;");
}

TEST(TableLink, TableFunctionsAndTheirEdgeCases)
{
    LinkTable<> t;
    // Appending records 3 to 10 gives a table of 10 records, so record 7 lies in the middle, away
    // from both ends.
    for (int i = 3; i <= 10; ++i) {
        t.T->BlankRecord();
        t.T->AppendRec();
    }
    t.T->GetRec(7);
    EXPECT_EQ(Eval("RECNO()", t.Link()).Value.AsNumber(), 7.0);
    EXPECT_FALSE(Eval("DELETED()", t.Link()).Value.AsBoolean());
    t.T->DeleteRec();
    EXPECT_TRUE(Eval("DELETED()", t.Link()).Value.AsBoolean());
    t.T->GetRec(1);
    EXPECT_FALSE(Eval("BOF()", t.Link()).Value.AsBoolean());
    // Stepping back from record 1, the first record, is what sets BOF. In the same way, stepping
    // next from the last record sets EOF.
    t.T->GetRec(xbgrPrior);
    EXPECT_TRUE(Eval("BOF()", t.Link()).Value.AsBoolean());
    t.T->GetRec(xbgrLast);
    t.T->GetRec(xbgrNext);
    EXPECT_TRUE(Eval("EOF()", t.Link()).Value.AsBoolean());

    // TYPE looks the field up whatever the case of the name, and a memo field reports 'M', not the
    // text type.
    EXPECT_EQ(Eval("TYPE('num1')", t.Link()).Value.AsText(), "N");
    EXPECT_EQ(Eval("TYPE('Note')", t.Link()).Value.AsText(), "M");
    EXPECT_EQ(Eval("FIELDNO('ddate')", t.Link()).Value.AsNumber(), 5.0);
    EXPECT_EQ(Eval("FIELDNO('nosuch')", t.Link()).Value.AsNumber(), 0.0);
    // An unknown name in TYPE is an error, not an empty answer. The message names the table file
    // and the name in upper case.
    const std::string error = ::ErrorOf([&] { Eval("TYPE('nosuch')", t.Link()); });
    EXPECT_TRUE(StartsWith(error, "dBase field name is invalid - ")) << error;
    EXPECT_NE(error.find("T.DBF->NOSUCH"), std::string::npos) << error;

    // LEN(...) is the built-in (a text's length); the table's LEN is
    // registered after TYPE and reached only through the registry.
    EXPECT_EQ(Eval("LEN('NAME')", t.Link()).Value.AsNumber(), 4.0);
    const TxbFunctionReg &functions = t.Link()->Functions();
    std::string names;
    for (TxbUserDefFunction *f : functions)
        names += f->FunctionName() + " ";
    // Registration order fixes the indexes: functions[5] is the table's LEN, which a bare LEN(...)
    // in an expression never reaches.
    EXPECT_EQ(names, "RECNO DELETED BOF EOF TYPE LEN FIELDNO ");
    TxbExpHandler handler(t.Link());
    // The call is built by hand with a text argument so that the table's LEN runs directly,
    // bypassing the built-in LEN.
    TxbExpFunction call(handler, *functions[5]);
    call.AddArgument(std::make_unique<TxbExpTextLit>("longtext"));
    TxbExpValue value;
    std::uint8_t type = xbrtNone;
    ASSERT_TRUE(functions[5]->Execute(call, value, type));
    EXPECT_EQ(type, xbrtNumber);
    EXPECT_EQ(value.AsNumber(), 44.0);   // the length byte: 300 - 256
}

TEST(TableLink, NamesResolveInAnyCaseAndQualifiedAndUnknownOnesAreRefused)
{
    LinkTable<> t;
    // Any prefix before the dot, even one that does not match the table's name, still resolves to
    // the field.
    for (const char *text : {"num1", "Num1", "NUM1", "T.NUM1", "orders.num1"})
        EXPECT_EQ(Eval(text, t.Link()).Value.AsNumber(), 12.5) << text;
    const std::string error = ErrorOf("nosuch(1)", t.Link());
    EXPECT_NE(error.find("NOSUCH"), std::string::npos) << error;
    // The message is identical whatever the case of the unknown name, so the name must be
    // upper-cased before it is reported.
    EXPECT_EQ(error, ErrorOf("NOSUCH(1)", t.Link()));
}

TEST(TableLink, CompiledConditionsReadNumberFieldsAsTheTableDoes)
{
    // Number fields as other programs leave them: right- and left-aligned,
    // signed, blank, with an exponent or more digits than a double holds
    // exactly. Compiled conditions read the digits where they lie; each must
    // give what NumberGet gives, in every record and through a filter walked
    // over the mapped table.
    const char *texts[] = {"        12.50", "           -3", "             ", "7            ", "        1.5e3",
                           "12345678901234567", "  -0.00000001", "           10", "   0000000011"};
    TempDir dir("link");
    std::vector<std::string> records;
    for (size_t i = 0; i < std::size(texts); ++i) {
        // Each buffer holds the field's width plus the terminating NUL: 17 for N and 10 for F.
        char n[18], f[11];
        std::snprintf(n, sizeof n, "%17s", texts[i]);
        // F runs from -5 in steps of 2.5: record 1 holds -5.000, record 3 holds 0.000, and record
        // 9 holds 15.000.
        std::snprintf(f, sizeof f, "%10.3f", 2.5 * static_cast<double>(i) - 5);
        // Each record is 30 bytes: the deletion flag, 17 for N, 1 for C, 10 for F and 1 for D. The
        // digits '9' and '8' sit against the number fields, so a reader that ran past a field's
        // width would return a different number.
        records.push_back(std::string(" ") + n + "9" + f + "8");   // digits beside the fields
    }
    const std::vector<Field> fields = {{"N", 'N', 17, 2}, {"C", 'C', 1}, {"F", 'F', 10, 3}, {"D", 'C', 1}};
    WriteFile(dir / "N.DBF", TableBytes(0x03, fields, records));
    struct Case {
        const char *Text;
        double (*Want)(double n, double f);
    };
    const Case cases[] = {
        {"N", [](double n, double) { return n; }},
        {"N + F * 2", [](double n, double f) { return n + f * 2; }},
        {"N > 10", [](double n, double) { return double(n > 10); }},
        {"(N # 0) .AND. (F < 0)", [](double n, double f) { return double(n != 0 && f < 0); }},
        {"(N <= 10) .OR. (F = 2.5)", [](double n, double f) { return double(n <= 10 || f == 2.5); }},
        {"((N >= -3) .AND. (N < 12)) .OR. (F > 10)",
         [](double n, double f) { return double((n >= -3 && n < 12) || f > 10); }},
        {".NOT. ((N = 7) .OR. (F = 0))", [](double n, double f) { return double(n != 7 && f != 0); }},
    };
    {
        XBO_dBaseFld t((dir / "N.DBF").string(), "", false, false);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Text);
            TxbExpHandler h(t.ExpLink(), false, c.Text);
            // Every case must compile into a typed expression, since that compiled path is the one
            // this test checks against NumberGet.
            EXPECT_TRUE(h.IsTyped());
            for (t.GetRec(xbgrFirst); !t.Eof(); t.GetRec(xbgrNext)) {
                SCOPED_TRACE(t.RecNo());
                TxbExpValue v;
                h.Evaluate(v);
                EXPECT_EQ(v.AsNumber(), c.Want(t.NumberGet(1), t.NumberGet(3)));
            }
        }
    }
    {
        XBO_dBHandler h((dir / "N.DBF").string(), false, false, "");
        ASSERT_TRUE(h.Mapped());
        h.EnableFilter(true);
        for (const Case &c : cases) {
            // The first two cases contain none of <, >, = or #, so they compute values rather than
            // pick records, and no filter is made from them.
            if (!std::strpbrk(c.Text, "<>=#"))
                continue;   // not a condition
            SCOPED_TRACE(c.Text);
            std::vector<std::int32_t> want, got;
            // The filter is switched off while the expected records are collected, so every record
            // is counted.
            for (h.EnableFilter(false), h.GetRec(xbgrFirst); !h.Eof(); h.GetRec(xbgrNext))
                if (c.Want(h.NumberGet(1), h.NumberGet(3)) != 0)
                    want.push_back(h.RecNo());
            h.SetFilterExpression(c.Text, false, true);
            h.EnableFilter(true);
            for (h.GetRec(xbgrFirst); !h.Eof(); h.GetRec(xbgrNext))
                got.push_back(h.RecNo());
            EXPECT_EQ(got, want);
            // Each condition must match at least one record, so an empty result from the filter
            // cannot pass unnoticed.
            EXPECT_FALSE(want.empty());
        }
    }

    // Digits the table cannot read raise the table's error, named as
    // NumberGet names it.
    records[3].replace(1, 17, std::string(14, ' ') + "12x");
    WriteFile(dir / "N.DBF", TableBytes(0x03, fields, records));
    XBO_dBaseFld t((dir / "N.DBF").string(), "", false, false);
    t.GetRec(4);
    // In record 4, F holds 2.5, so F < 0 is false and the .OR. must go on to read N. That read is
    // what raises the error.
    TxbExpHandler bad(t.ExpLink(), false, "(F < 0) .OR. (N > 1)");
    const std::string error = ErrorOf([&] { t.NumberGet(1); });
    EXPECT_NE(error.find("Invalid number in field N->N (              12x)"), std::string::npos) << error;
    EXPECT_EQ(ErrorOf([&] {
                  TxbExpValue v;
                  bad.Evaluate(v);
              }),
              error);
}

TEST(TableLink, FunctionsOfTheTableThroughItsHook)
{
    LinkTable<HookTable> t;
    EXPECT_EQ(Eval("TWICE(21)", t.Link()).Value.AsNumber(), 42.0);
    // NUM1 holds 12.5, so twice gives 25 and the sum is 26. The lower-case name is found as well.
    EXPECT_EQ(Eval("twice(NUM1) + 1", t.Link()).Value.AsNumber(), 26.0);
    ASSERT_NE(t.Link()->FindFunction("TWICE"), nullptr);   // registered once found
    EXPECT_EQ(Eval("GREET()", t.Link()).Value.AsText(), "hi there");
    const Result day = Eval("DAYONE()", t.Link());
    EXPECT_EQ(day.Type, xbrtDate);
    EXPECT_EQ(day.Value.AsNumber(), 2460000.0);
    EXPECT_TRUE(Eval("ISBIG(500)", t.Link()).Value.AsBoolean());
    EXPECT_FALSE(Eval("ISBIG(5)", t.Link()).Value.AsBoolean());
    EXPECT_EQ(Eval("NOVALUE()", t.Link()).Type, xbrtNoValue);
    // An unknown name fails FIND, so evaluating it gives an error rather than no value.
    EXPECT_FALSE(ErrorOf("UNKNOWN()", t.Link()).empty());
}

TEST(TableLink, ProductionIndexFlagAndTheEngineCollation)
{
    LinkTable<> t;
    EXPECT_FALSE(t.T->ProductionIndex());
    t.T->SetProductionIndex(true);
    // The flag is bit 0 of byte 28 in the DBF header, and it is already in the file while the
    // table is still open.
    EXPECT_EQ(ReadFile(t.Dir / "T.DBF")[28] & 1, 1);
    // Reopening the table shows that the flag is read back from the file, not kept only in memory.
    t.T.reset();
    t.T = std::make_unique<XBO_dBaseFld>((t.Dir / "T.DBF").string(), "", true, false);
    EXPECT_TRUE(t.T->ProductionIndex());
    EXPECT_TRUE(t.T->ProductionIndexWanted());
    t.T->SetProductionIndex(false);
    EXPECT_EQ(ReadFile(t.Dir / "T.DBF")[28] & 1, 0);

    const TxbCollation &c = xbCollation();
    // The engine's default collation orders all 256 byte values as themselves.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(c.Order[i], i);
    // The GENERAL slot is the CDX unit's: filled when a CDX file opens
    // (CdxIndex tests), whatever ran before in this process.
}
