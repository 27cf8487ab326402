// RTF: files as LibreOffice, Word and WordPad write them, small pieces of the
// format one by one, damaged input, and the round trip of what the editor
// can set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "components/RichText.h"

namespace {

namespace fs = std::filesystem;

std::string Fixture(const char *name)
{
    // Reads a fixture whole, in binary mode so line ends reach the reader as written. A file that
    // fails to open yields an empty string.
    std::ifstream in(fs::path(PROGNOVIK_FIXTURES) / "rtf" / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TRichCharFormat Fmt(std::string font, int halfPoints)
{
    // A format with only font and size set. Sizes are in half points, so 20 is a 10-point font.
    TRichCharFormat f;
    f.FontName = std::move(font);
    f.HalfPoints = halfPoints;
    return f;
}

// Each helper takes a copy and switches on one attribute, so they nest, as in Colored(Italic(f),
// c).
TRichCharFormat Bold(TRichCharFormat f) { f.Bold = true; return f; }
TRichCharFormat Italic(TRichCharFormat f) { f.Italic = true; return f; }
TRichCharFormat Underline(TRichCharFormat f) { f.Underline = true; return f; }
TRichCharFormat Struck(TRichCharFormat f) { f.StrikeOut = true; return f; }
TRichCharFormat Colored(TRichCharFormat f, std::uint32_t c) { f.Color = c; return f; }

TRichParagraph Para(TRichAlignment a, std::vector<TRichRun> runs) { return TRichParagraph{a, std::move(runs)}; }

using enum TRichAlignment;

TEST(RichText, ReadsLibreOffice)
{
    const std::string rtf = Fixture("libreoffice.rtf");
    ASSERT_TRUE(IsRtf(rtf));
    const TRichDocument doc = ReadRtf(rtf);
    const auto sans = Fmt("DejaVu Sans", 20), serif = Fmt("DejaVu Serif", 0);
    const TRichDocument expected{{
        Para(Left, {{"Тираж 17: ", sans}, {"3 17 22", Bold(sans)}}),
        Para(Center, {{"Прогноз", Colored(Italic(Fmt("DejaVu Serif", 28)), 0xFF0000)}}),
        Para(Right, {{"right €", Underline(Fmt("DejaVu Sans Mono", 16))}, {" ", serif}, {"struck", Struck(serif)}}),
        Para(Justify, {{"Naïve café 日本", serif}}),
    }};
    // The whole document is compared: paragraphs, alignments, and runs split wherever the format
    // changes.
    EXPECT_EQ(doc, expected);
}

TEST(RichText, ReadsWord)
{
    // Style sheet, header, field instruction, bookmarks, hidden text,
    // pictures, binary data, theme and data store: none of it is text.
    const TRichDocument doc = ReadRtf(Fixture("word.rtf"));
    const auto calibri = Fmt("Calibri", 22);
    const TRichDocument expected{{
        Para(Left, {{"Жирный", Bold(calibri)},
                    {" текст, ", calibri},
                    {"link", Colored(Underline(calibri), 0x0000FF)},
                    {"№ 5", calibri}}),
        Para(Right, {{"Red struck", Colored(Struck(Fmt("Arial", 32)), 0xFF0000)}}),
        Para(Left, {{"A1\tB1\t", calibri}}), // a table row: cells by tabs
        Para(Justify, {{"Pic end after", Italic(calibri)}}),
    }};
    EXPECT_EQ(doc, expected);
}

TEST(RichText, ReadsWordPad)
{
    const TRichDocument doc = ReadRtf(Fixture("wordpad.rtf"));
    const auto calibri = Fmt("Calibri", 22);
    const TRichDocument expected{{
        Para(Left, {{"Привет ", calibri}, {"мир", Bold(calibri)}}),
        Para(Center, {{"Centered", Colored(Italic(Fmt("Courier New", 28)), 0x0000FF)}}),
        Para(Right, {{"right", Underline(calibri)}, {" ", calibri}, {"gone", Struck(calibri)}}),
    }};
    EXPECT_EQ(doc, expected);
}

// The text of a document, paragraphs joined by "|".
std::string Text(const TRichDocument &doc)
{
    // Joins only the runs' text; formats are ignored, so the cases below check text extraction
    // alone.
    std::string s;
    for (std::size_t i = 0; i < doc.Paragraphs.size(); ++i) {
        if (i)
            s += '|';
        for (const TRichRun &r : doc.Paragraphs[i].Runs)
            s += r.Text;
    }
    return s;
}

TEST(RichText, PiecesOfTheFormat)
{
    struct Case {
        const char *rtf;
        const char *text;
    } cases[] = {
        {"{\\rtf1 plain text}", "plain text"},
        {"{\\rtf1 a\\par b\\par}", "a|b"},
        {"{\\rtf1 a\\par\\par b}", "a||b"},
        {"{\\rtf1 a\\\nb}", "a|b"}, // backslash and line end: a paragraph
        {"{\\rtf1 \\\\ \\{ \\} \\~\\_\\-x}", "\\ { } \u00A0\u2011x"},
        {"{\\rtf1 a\\tab b\\line c}", "a\tb\u2028c"},
        {"{\\rtf1\\ansi\\ansicpg1252 \\'80\\'e9}", "€é"},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'E1}", "Аб"},
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 X;}{\\f1\\fcharset0 Y;}}\\f0\\'c0\\f1\\'c0}", "АÀ"},
        {"{\\rtf1 \\u1055?\\u1088?}", "Пр"},
        {"{\\rtf1\\uc2 \\u1055\\'3f\\'3fx}", "Пx"},
        {"{\\rtf1\\uc0 \\u1055 x}", "Пx"},
        {"{\\rtf1 {\\u1055}?}", "П?"}, // the fallback ends with the group
        {"{\\rtf1 \\u-10179?\\u-8704?}", "😀"},
        {"{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}", "—–•‘’“”"},
        {"{\\rtf1 a{\\*\\unknown b{c}}d{\\info{\\title t}}e}", "ade"},
        {"{\\rtf1 x\\madeupword123 y\\b0\\i-5 z}", "xyz"},
        {"{\\rtf1 a\\bin4 {}\\b}", "a"},
        {"{\\rtf1 a\\bin99999999999 bcd}", "a"},
        {"{\\rtf1 a{\\v hidden}b}", "ab"},
        // Damaged: unbalanced, cut short, stray braces, bad hex.
        {"{\\rtf1 abc\\par def", "abc|def"},
        {"{\\rtf1 a}}}b", "ab"},
        {"{\\rtf1 a\\'", "a"},
        {"{\\rtf1 a\\'zzb\\", "azzb"},
        {"{\\rtf1 a\\'0a\\'01\\'09b}", "a\tb"},
        {"{\\rtf1 \\fs99999999999999 \\cf-4 \\f-1 \\u99999999 ?x}", "x"},
        {"", ""},
    };
    // The input is shown with each failure, since the cases differ only in their RTF.
    for (const Case &c : cases)
        EXPECT_EQ(Text(ReadRtf(c.rtf)), c.text) << c.rtf;
    // IsRtf accepts a byte-order mark and whitespace before the opening group, but not plain text.
    EXPECT_FALSE(IsRtf("plain text"));
    EXPECT_TRUE(IsRtf("\xEF\xBB\xBF \r\n{\\rtf1}"));

    // Thousands of groups deep does not take the reader down.
    std::string deep = "{\\rtf1 ";
    // 200000 groups opened and closed around one word. After they balance, " end" in the outer
    // group is still read.
    deep.append(200000, '{');
    deep += "deep";
    deep.append(200000, '}');
    deep += " end}";
    EXPECT_EQ(Text(ReadRtf(deep)), "deep end");
}

TEST(RichText, WhatTheEditorSetsComesBack)
{
    // A font name with braces and Cyrillic letters makes the writer escape its font table, and 21
    // is an odd half-point size.
    const auto named = Fmt("Times New Roman", 24), cyrillic = Fmt("Шрифт {особый}", 21);
    const TRichDocument doc{{
        Para(Left, {{"Тираж № 5: 3,17,22 — €", named}, {" bold", Bold(named)}}),
        Para(Center, {{"tab\there, line\u2028break", Colored(Italic(cyrillic), 0x123456)}}),
        Para(Right, {{"\\{braces}\\ 😀 日本", Struck(Underline(Fmt("", 0)))}}),
        Para(Left, {}),
        Para(Justify, {{"just", Colored(named, 0x123456)}, {"ified", Colored(named, 0xFF0000)}}),
        Para(Left, {}),
    }};
    const std::string rtf = WriteRtf(doc);
    EXPECT_TRUE(IsRtf(rtf));
    // 7-bit text in the program's code page.
    for (const char c : rtf)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    // The writer declares code page 1251 for its hex escapes.
    EXPECT_NE(rtf.find("\\ansicpg1251"), std::string::npos);
    // Each Cyrillic letter of "Тираж" appears as one hex escape in that code page.
    EXPECT_NE(rtf.find("\\'d2\\'e8\\'f0\\'e0\\'e6"), std::string::npos); // "Тираж"
    // Reading back gives an equal document, including empty paragraphs, an empty font name, tabs,
    // line breaks and characters outside the code page.
    EXPECT_EQ(ReadRtf(rtf), doc);
    EXPECT_EQ(ReadRtf(WriteRtf(TRichDocument{})), TRichDocument{});
}

} // namespace
