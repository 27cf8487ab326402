#pragma once
// Rich text as the text-editor window holds it, and its file form, RTF.
//
// A document is a list of paragraphs, each with its alignment and its runs of
// equally formatted text; a run's format is what the editor's font dialog
// sets: font name, size, bold, italic, underline, strike-out and colour.
// Text is Unicode (UTF-8), so that anything an RTF file carries survives;
// the file itself is written in the program's code page, CP1251, with
// \uN escapes for the characters outside it.
//
// The reader takes what common word processors write and ignores what it does
// not know: destinations such as style sheets, pictures, fields' instructions,
// headers, footers and any "\*" group are skipped, unknown control words pass
// without effect, and a damaged file gives what could be read of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TRichAlignment { Left, Right, Center, Justify };

struct TRichCharFormat {
    std::string FontName; // empty: the reader's default font
    int HalfPoints = 0;   // size in half points; 0: the default size
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    std::optional<std::uint32_t> Color; // 0xRRGGBB; none: the automatic colour

    bool operator==(const TRichCharFormat &) const = default;
};

struct TRichRun {
    std::string Text; // UTF-8; a tab is '\t', a line break inside the paragraph U+2028
    TRichCharFormat Format;

    bool operator==(const TRichRun &) const = default;
};

struct TRichParagraph {
    TRichAlignment Alignment = TRichAlignment::Left;
    std::vector<TRichRun> Runs;

    bool operator==(const TRichParagraph &) const = default;
};

struct TRichDocument {
    std::vector<TRichParagraph> Paragraphs;

    bool operator==(const TRichDocument &) const = default;
};

// True when the bytes look like an RTF file: "{\rtf" at the start, after
// any white space.
bool IsRtf(std::string_view bytes);

// Reads an RTF file. Never fails: text outside any known structure is taken
// as text, and whatever cannot be read is left out. Adjacent runs of the same
// format are joined; a paragraph ends at \par (the text after the last one
// is a paragraph of its own when there is any).
TRichDocument ReadRtf(std::string_view rtf);

// Writes the document as RTF: a font table of the fonts used, a colour table
// of the colours used, then each paragraph with its alignment, each run in a
// group of its own format, each paragraph ended by \par. ReadRtf gives the
// same document back (runs of one format joined).
std::string WriteRtf(const TRichDocument &document);
