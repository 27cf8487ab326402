// The in-memory table's field kinds beyond the draw table's: large integers,
// BCD, bytes, wide strings, variants, GUIDs, structured fields with their
// children, and the kinds that have no value at all.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/MemoryData.h"
#include "platform/CodePage.h"
#include "platform/Events.h"

using platform::Variant;

namespace {

std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.what();
    }
    return "";
}

TFieldDef Def(const std::string &name, TFieldType type, int size = 0)
{
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    return d;
}

// The record layout, the comparison and the error display, seen from inside.
struct OpenTable : TExMemoryData {
    using TExMemoryData::CompareFields;
    using TExMemoryData::GetRecordSize;
    using TExMemoryData::InternalHandleException;
};

TEST(MemoryFieldKinds, EveryKindWithASlotKeepsItsValue)
{
    OpenTable t;
    t.FieldDefs().Add("BIG", ftLargeint);
    t.FieldDefs().Add("AMOUNT", ftBCD, 2);
    t.FieldDefs().Add("RAW", ftBytes, 4);
    t.FieldDefs().Add("VRAW", ftVarBytes, 6);
    t.FieldDefs().Add("WIDE", ftWideString, 5);
    t.FieldDefs().Add("ANY", ftVariant);
    t.FieldDefs().Add("ID", ftGuid);
    t.FieldDefs().Add("ADDR", ftADT).ChildDefs = {Def("CITY", ftString, 10), Def("ZIP", ftInteger)};
    t.FieldDefs().Add("CUR", ftCursor); // no value: no slot, no field
    t.Open();
    // 1 + 8, 1 + 34, 1 + 4, 1 + 8, 1 + 12, 1 + 16, 1 + 39, 1 + 0, then the
    // children 1 + 11 and 1 + 4.
    EXPECT_EQ(t.GetRecordSize(), 146);
    EXPECT_EQ(t.FindField("CUR"), nullptr);
    ASSERT_NE(t.FindField("ADDR.CITY"), nullptr);

    const std::string guid = "{01234567-89ab-cdef-0123-456789ABCDEF}";
    t.Append();
    t.FieldByName("BIG")->SetAsString("9007199254740993"); // 2^53 + 1: no trip through a double
    t.FieldByName("AMOUNT")->SetAsFloat(-1234.5);
    t.FieldByName("RAW")->SetAsString("ab");
    t.FieldByName("VRAW")->SetAsString("xyz");
    t.FieldByName("WIDE")->SetAsString(platform::Cp1251("Привет"));
    t.FieldByName("ANY")->SetValue(Variant("a text of some length, longer than the slot"));
    t.FieldByName("ID")->SetAsString(guid);
    t.FieldByName("ADDR.CITY")->SetAsString("Omsk");
    t.FieldByName("ADDR.ZIP")->SetAsInteger(644000);
    EXPECT_EQ(ErrorOf([&] { t.FieldByName("ID")->SetAsString("{nope}"); }), "'{nope}' is not a valid GUID value");
    t.Post();
    t.Append();
    t.FieldByName("ANY")->SetValue(Variant(int64_t{42}));
    t.FieldByName("WIDE")->SetAsString(platform::Cp1251("при"));
    t.Post();

    t.First();
    EXPECT_EQ(t.FieldByName("BIG")->AsString(), "9007199254740993");
    EXPECT_EQ(t.FieldByName("BIG")->Value().AsInteger(), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(t.FieldByName("AMOUNT")->AsFloat(), -1234.5);
    unsigned char bcd[34];
    ASSERT_TRUE(t.FieldByName("AMOUNT")->GetData(bcd));
    EXPECT_EQ(bcd[0], 6);    // the digits 123450
    EXPECT_EQ(bcd[1], 0x82); // negative, two places
    EXPECT_EQ(bcd[2], 0x12);
    EXPECT_EQ(t.FieldByName("RAW")->AsString(), std::string("ab\0\0", 4));
    EXPECT_EQ(t.FieldByName("VRAW")->AsString(), "xyz");
    EXPECT_EQ(platform::ToUtf8(t.FieldByName("WIDE")->AsString()), "Приве"); // cut to 5 characters
    EXPECT_EQ(t.FieldByName("ANY")->Value().AsString(), "a text of some length, longer than the slot");
    EXPECT_EQ(t.FieldByName("ID")->AsString(), guid);
    EXPECT_EQ(t.FieldByName("ADDR.CITY")->AsString(), "Omsk");
    EXPECT_EQ(t.FieldByName("ADDR.ZIP")->AsInteger(), 644000);

    t.Next();
    EXPECT_EQ(t.FieldByName("ANY")->Value().type(), Variant::Type::Integer);
    EXPECT_EQ(t.FieldByName("ANY")->AsInteger(), 42);
    for (const char *empty : {"BIG", "AMOUNT", "RAW", "VRAW", "ID", "ADDR.CITY"})
        EXPECT_TRUE(t.FieldByName(empty)->IsNull()) << empty;
    // Wide strings compare as the program's text: "при" before "Приве", case aside.
    char first[12], second[12];
    t.FieldByName("WIDE")->GetData(second);
    t.First();
    t.FieldByName("WIDE")->GetData(first);
    EXPECT_GT(t.CompareFields(first, second, ftWideString, true), 0);

    // An empty text is no value; a variant set to Null holds none.
    t.Edit();
    t.FieldByName("WIDE")->SetAsString("");
    t.FieldByName("ANY")->SetValue(Variant::Null());
    t.Post();
    EXPECT_TRUE(t.FieldByName("WIDE")->IsNull());
    EXPECT_TRUE(t.FieldByName("ANY")->IsNull());
    EXPECT_EQ(t.FieldByName("BIG")->AsString(), "9007199254740993");

    // Persistent fields must all have a value; the rest is refused.
    TExMemoryData p;
    p.CreateField("N", ftLargeint);
    p.CreateField("C", ftCursor);
    EXPECT_EQ(ErrorOf([&] { p.Open(); }), "Field 'C' is of an unknown type");
}

TEST(MemoryFieldKinds, AnUnhandledErrorGoesToTheApplicationsDisplay)
{
    std::string shown;
    platform::SetExceptionHook([&](const std::string &message) { shown = message; });
    OpenTable t;
    t.FieldDefs().Add("N", ftInteger);
    t.Open();
    try {
        t.FieldByName("N")->SetAsInteger(1);
    } catch (const EDatabaseError &) {
        t.InternalHandleException();
    }
    platform::SetExceptionHook(nullptr);
    EXPECT_EQ(shown, "Dataset not in edit or insert mode");
}

} // namespace
