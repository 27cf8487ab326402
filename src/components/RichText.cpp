#include "components/RichText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "platform/CodePage.h"
#include "platform/Trim.h"

namespace {

// ---------------------------------------------------------------- text helpers

using platform::AppendUtf8;

// The upper half of Windows code page 1252 from 0x80 to 0x9F; the rest of
// the page is Latin-1. Bytes the page leaves undefined keep their number.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character of a byte in a code page. CP1251 and CP866 (the OEM page of
// Cyrillic systems) are known; every other page is read as CP1252.
char32_t DecodeByte(unsigned char b, int codePage)
{
    // ASCII bytes are the same in every supported page.
    if (b < 0x80)
        return b;
    if (codePage == 1251)
        return platform::ByteToUnicode(b, platform::CodePage::Cp1251);
    if (codePage == 866)
        return platform::ByteToUnicode(b, platform::CodePage::Cp866);
    // Bytes 0x80 to 0x9F come from the table; bytes from 0xA0 up are read as the Latin-1 character
    // with the same number.
    if (b < 0xA0)
        return Cp1252High[b - 0x80];
    return b;
}

// The code page of a font's character set (\fcharset); 0 for "the
// document's own".
int CharsetCodePage(int charset)
{
    // Charsets outside this list give 0, so CurrentCodePage falls back to the document's page.
    // DecodeByte reads 1250, 1253, 1254 and 1257 as CP1252.
    switch (charset) {
    case 0: return 1252;
    case 204: return 1251;
    case 255: return 866;
    case 238: return 1250;
    case 161: return 1253;
    case 162: return 1254;
    case 186: return 1257;
    default: return 0;
    }
}

// ---------------------------------------------------------------- reader

enum class TDest { Text, Skip, FontTable, ColorTable };

// The state a group saves and restores.
struct TGroupState {
    // Copied on each '{' and restored on the matching '}', so destination, font and formatting set
    // inside a group end with it.
    TDest Dest = TDest::Text;
    int Font = -1; // font number; -1: none given
    int HalfPoints = 0;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false, Hidden = false;
    int Color = -1; // index into the colour table; -1: none given
    TRichAlignment Alignment = TRichAlignment::Left;
    int UnicodeSkip = 1; // \uc: fallback characters after \uN
};

struct TFontEntry {
    std::string Name; // UTF-8
    int CodePage = 0; // 0: the document's
    // Set by EndFontName; after that, further characters of the entry are ignored.
    bool NameDone = false;
};

// Destinations whose content is no text of the document.
bool IsSkippedDestination(std::string_view word)
{
    static constexpr std::string_view skipped[] = {
        "stylesheet", "info",       "pict",        "object",    "header",    "headerl",   "headerr",
        "headerf",    "footer",     "footerl",     "footerr",   "footerf",   "footnote",  "annotation",
        "xe",         "tc",         "txe",         "rxe",       "filetbl",   "revtbl",    "listtable",
        "listoverridetable",        "pntxta",      "pntxtb",    "fldinst",   "themedata", "colorschememapping",
        "latentstyles", "datastore", "shp",        "nonshppict", "bkmkstart", "bkmkend",  "generator",
        "userprops",  "xmlnstbl",   "mmathPr",     "rsidtbl",   "pgdsctbl",  "objdata",   "objclass",
        "atnid",      "atnauthor",  "ftnsep",      "ftnsepc",   "ftncn",     "aftnsep",   "aftnsepc",
        "aftncn",     "template",   "author",      "operator",  "title",     "subject",   "keywords",
        "doccomm",    "company",    "comment",     "buptim",    "creatim",   "revtim",    "printim",
        "blipuid",    "shpinst",    "shptxt",      "sp",        "sn",        "sv",        "do",
    };
    // A linear search over the list. Any match turns the rest of the current group into Skip.
    return std::find(std::begin(skipped), std::end(skipped), word) != std::end(skipped);
}

class TRtfReader {
public:
    explicit TRtfReader(std::string_view rtf) : s_(rtf) {}

    TRichDocument Read()
    {
        // The main loop dispatches on each byte: braces push and pop the state, a backslash starts
        // a control word or symbol, and other bytes are text.
        stack_.reserve(16);
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            switch (c) {
            case '{':
                skipFallback_ = 0;
                // Beyond MaxDepth, an opening brace pushes nothing and is only counted. Its
                // closing brace then uses up that count instead of popping a state saved by a
                // shallower group.
                if (stack_.size() < MaxDepth)
                    stack_.push_back(state_);
                else
                    ++overflow_;
                break;
            case '}':
                skipFallback_ = 0;
                EndGroup();
                break;
            case '\\':
                ControlSequence();
                break;
            // Raw line breaks in the file are ignored.
            case '\r':
            case '\n':
                break;
            default:
                if (Skipping())
                    break;
                if (c == '\t')
                    TextChar(U'\t');
                else if (static_cast<unsigned char>(c) >= 0x20)
                    TextByte(static_cast<unsigned char>(c));
                break;
            }
        }
        // A last paragraph without \par is kept only if it has text.
        FlushParagraph(false);
        return std::move(doc_);
    }

private:
    static constexpr std::size_t MaxDepth = 10000;

    bool Skipping()
    {
        // Each call that returns true uses up one fallback character.
        if (skipFallback_ > 0) {
            --skipFallback_;
            return true;
        }
        return false;
    }

    // The rest of the group is skipped; a font name begun in it ends here,
    // as it would at its ";" or at the group's end. One not begun yet (no
    // more than spaces) is still to come: word processors put a skipped
    // group, the font's panose figures say, before the name.
    void SkipGroup()
    {
        if (state_.Dest == TDest::FontTable) {
            auto it = fonts_.find(fontEntry_);
            if (it != fonts_.end() && it->second.Name.find_first_not_of(' ') == std::string::npos)
                it->second.Name.clear();
            else
                EndFontName();
        }
        // Skip lives in the group state, so it ends when the group closes. TextByte and TextChar
        // drop everything while it holds.
        state_.Dest = TDest::Skip;
    }

    void EndGroup()
    {
        // Matches an opening brace that went unsaved past MaxDepth.
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.empty())
            return; // a stray brace
        // A font table entry ends with its group even without its ";".
        if (state_.Dest == TDest::FontTable)
            EndFontName();
        // The group's saved state comes back whole, including its destination.
        state_ = stack_.back();
        stack_.pop_back();
    }

    void ControlSequence()
    {
        // A backslash at the very end of the input does nothing.
        if (pos_ >= s_.size())
            return;
        const char c = s_[pos_];
        // Any non-letter after a backslash is a control symbol of one character.
        if (!IsLetter(c)) {
            ++pos_;
            ControlSymbol(c);
            return;
        }
        std::size_t start = pos_;
        while (pos_ < s_.size() && IsLetter(s_[pos_]))
            ++pos_;
        // The whole run of letters is consumed, but only its first 32 are compared against known
        // words.
        const std::string_view word = s_.substr(start, std::min<std::size_t>(pos_ - start, 32));
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        // A minus counts only when a digit follows it.
        if (pos_ < s_.size() && s_[pos_] == '-' && pos_ + 1 < s_.size() && IsDigit(s_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        // Only the first 10 digits are added; later ones are consumed and ignored. For example,
        // \fs99999999999 gives 9999999999, which is clamped to 2147483647 and then to 3276 by the
        // \fs rule.
        while (pos_ < s_.size() && IsDigit(s_[pos_])) {
            if (digits < 10)
                param = param * 10 + (s_[pos_] - '0');
            ++digits;
            ++pos_;
            hasParam = true;
        }
        if (negative)
            param = -param;
        param = std::clamp<long long>(param, -2147483647LL - 1, 2147483647LL);
        // Exactly one space is consumed, so a second space is text.
        if (pos_ < s_.size() && s_[pos_] == ' ')
            ++pos_; // the delimiting space belongs to the word
        if (word == "bin") {
            // Raw bytes follow; they are no RTF.
            pos_ += static_cast<std::size_t>(std::clamp<long long>(param, 0, static_cast<long long>(s_.size() - pos_)));
            return;
        }
        // Inside a fallback, a whole control word counts as one fallback character and is dropped.
        if (skipFallback_ > 0) {
            --skipFallback_;
            return;
        }
        ControlWord(word, hasParam, static_cast<int>(param));
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void ControlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            int value = 0;
            // Reads up to two hex digits and stops at the first non-hex character. For example,
            // \'4g gives byte 4 and leaves "g" as text. With no digits the byte is 0, and later
            // steps drop it.
            for (int i = 0; i < 2 && pos_ < s_.size(); ++i) {
                const int h = HexValue(s_[pos_]);
                if (h < 0)
                    break;
                value = value * 16 + h;
                ++pos_;
            }
            // A \'hh counts as one fallback character.
            if (!Skipping())
                TextByte(static_cast<unsigned char>(value));
            return;
        }
        case '*':
            // A destination this reader does not know, by definition.
            SkipGroup();
            return;
        case '\r':
        case '\n':
            // A backslash before a raw line break ends a paragraph, like \par.
            if (!Skipping())
                Paragraph();
            return;
        default:
            break;
        }
        // All remaining symbols count as one fallback character each.
        if (Skipping())
            return;
        switch (c) {
        case '\\': case '{': case '}':
            // Escaped braces and backslashes go through TextByte, so in the font table they become
            // part of the name.
            TextByte(static_cast<unsigned char>(c));
            break;
        case '~':
            TextChar(U'\u00A0');
            break;
        case '_':
            TextChar(U'\u2011');
            break;
        case '\t':
            TextChar(U'\t');
            break;
        default:
            break; // \- optional hyphen, \| \: and the others: nothing
        }
    }

    void ControlWord(std::string_view w, bool hasParam, int param)
    {
        // A word with no parameter, or a non-zero one, switches on. For example, \b sets bold and
        // \b0 clears it.
        const bool on = !hasParam || param != 0;
        TGroupState &st = state_;
        // Skipped destinations are checked first, so they are skipped even inside the font or
        // colour table.
        if (IsSkippedDestination(w)) {
            SkipGroup();
            return;
        }
        if (w == "fonttbl") {
            st.Dest = TDest::FontTable;
            return;
        }
        if (w == "colortbl") {
            st.Dest = TDest::ColorTable;
            return;
        }
        if (st.Dest == TDest::FontTable) {
            if (w == "f") {
                EndFontName();
                fontEntry_ = param;
                // operator[] creates an empty entry or reuses an existing one. A repeated number
                // whose name is already done keeps its first name.
                fonts_[param];
            } else if (w == "fcharset") {
                auto it = fonts_.find(fontEntry_);
                if (it != fonts_.end())
                    it->second.CodePage = CharsetCodePage(param);
            } else if (w == "u") {
                FontNameChar(UnicodeOf(param));
                skipFallback_ = st.UnicodeSkip;
            }
            return;
        }
        if (st.Dest == TDest::ColorTable) {
            // Components not given stay 0 once any one is given.
            if (w == "red")
                red_ = std::clamp(param, 0, 255), colorGiven_ = true;
            else if (w == "green")
                green_ = std::clamp(param, 0, 255), colorGiven_ = true;
            else if (w == "blue")
                blue_ = std::clamp(param, 0, 255), colorGiven_ = true;
            return;
        }
        // Document settings count wherever they stand.
        if (w == "ansi") {
            codePage_ = 1252;
        } else if (w == "ansicpg") {
            // Only 1251 and 866 are decoded as themselves; every other page here, including 437,
            // 850 and 10000, is read as CP1252.
            codePage_ = param;
        } else if (w == "pc") {
            codePage_ = 437;
        } else if (w == "pca") {
            codePage_ = 850;
        } else if (w == "mac") {
            codePage_ = 10000;
        } else if (w == "deff") {
            // The current font is taken only when no \f has been seen yet in this group state.
            defaultFont_ = param;
            if (st.Font < 0)
                st.Font = param;
        } else if (w == "uc") {
            st.UnicodeSkip = std::clamp(param, 0, 10);
        } else if (w == "plain") {
            st.Font = defaultFont_;
            st.HalfPoints = 0;
            st.Bold = st.Italic = st.Underline = st.StrikeOut = st.Hidden = false;
            st.Color = -1;
        } else if (w == "f") {
            st.Font = param;
        } else if (w == "fs") {
            st.HalfPoints = std::clamp(param, 0, 3276);
        } else if (w == "b") {
            st.Bold = on;
        } else if (w == "i") {
            st.Italic = on;
        } else if (w == "ulnone") {
            st.Underline = false;
        } else if (w.size() >= 2 && w.substr(0, 2) == "ul" && w != "ulc") {
            st.Underline = on;
        } else if (w == "strike" || w == "striked") {
            st.StrikeOut = on;
        } else if (w == "cf") {
            // The index is not checked here; Format ignores one beyond the colour table.
            st.Color = param;
        } else if (w == "v") {
            st.Hidden = on;
        } else if (w == "pard") {
            // \pard resets only the alignment.
            st.Alignment = TRichAlignment::Left;
        } else if (w == "ql") {
            st.Alignment = TRichAlignment::Left;
        } else if (w == "qr") {
            st.Alignment = TRichAlignment::Right;
        } else if (w == "qc") {
            st.Alignment = TRichAlignment::Center;
        } else if (w == "qj" || w == "qd") {
            st.Alignment = TRichAlignment::Justify;
        } else if (w == "par" || w == "row" || w == "nestrow") {
            Paragraph();
        } else if (w == "line") {
            // The writer turns U+2028 back into \line.
            TextChar(U'\u2028');
        } else if (w == "tab" || w == "cell" || w == "nestcell") {
            TextChar(U'\t');
        } else if (w == "u") {
            TextChar(UnicodeOf(param));
            skipFallback_ = st.UnicodeSkip;
        } else if (w == "emdash") {
            TextChar(U'\u2014');
        } else if (w == "endash") {
            TextChar(U'\u2013');
        } else if (w == "emspace") {
            TextChar(U'\u2003');
        } else if (w == "enspace") {
            TextChar(U'\u2002');
        } else if (w == "qmspace") {
            TextChar(U'\u2005');
        } else if (w == "bullet") {
            TextChar(U'\u2022');
        } else if (w == "lquote") {
            TextChar(U'\u2018');
        } else if (w == "rquote") {
            TextChar(U'\u2019');
        } else if (w == "ldblquote") {
            TextChar(U'\u201C');
        } else if (w == "rdblquote") {
            TextChar(U'\u201D');
        }
        // Anything else (page layout, lists, tabs stops, languages, ...) has
        // no place in the editor and is passed over.
    }

    // The character of a \uN value: negative values count from 65536; the
    // two halves of a surrogate pair become one character.
    char32_t UnicodeOf(int param)
    {
        // Values outside 16 bits give 0, which TextChar drops.
        if (param < -32768 || param > 65535)
            return 0;
        // Negative values are the signed form of a 16-bit unit, e.g. -4 + 65536 = 65532.
        char32_t u = static_cast<char32_t>(param < 0 ? param + 65536 : param) & 0xFFFF;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high half returns 0, which is dropped, and waits for its low half. For example,
            // 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            highSurrogate_ = u;
            return 0;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            if (highSurrogate_ == 0)
                return 0;
            u = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (u - 0xDC00);
        }
        // Any non-surrogate clears a waiting high half, and a low half with none waiting is
        // dropped.
        highSurrogate_ = 0;
        return u;
    }

    int CurrentCodePage() const
    {
        // A font's own charset wins over the document's code page.
        if (state_.Font >= 0) {
            auto it = fonts_.find(state_.Font);
            if (it != fonts_.end() && it->second.CodePage != 0)
                return it->second.CodePage;
        }
        return codePage_;
    }

    void TextByte(unsigned char b)
    {
        switch (state_.Dest) {
        case TDest::Text:
            TextChar(DecodeByte(b, CurrentCodePage()));
            break;
        case TDest::FontTable:
            // In the font table, ';' ends the name, and other bytes are decoded by that entry's
            // page or the document's.
            if (b == ';') {
                EndFontName();
            } else {
                auto it = fonts_.find(fontEntry_);
                FontNameChar(DecodeByte(b, it != fonts_.end() && it->second.CodePage ? it->second.CodePage
                                                                                    : codePage_));
            }
            break;
        case TDest::ColorTable:
            if (b == ';') {
                // An entry with no components is stored empty, so a run that names it has no
                // explicit colour.
                colors_.push_back(colorGiven_ ? std::optional<std::uint32_t>(
                                                    static_cast<std::uint32_t>(red_ << 16 | green_ << 8 | blue_))
                                              : std::nullopt);
                red_ = green_ = blue_ = 0;
                colorGiven_ = false;
            }
            break;
        case TDest::Skip:
            break;
        }
    }

    void FontNameChar(char32_t c)
    {
        auto it = fonts_.find(fontEntry_);
        // Control characters, unknown entries and names already ended add nothing. The 256 check
        // keeps each name near that length in bytes.
        if (c < 0x20 || it == fonts_.end() || it->second.NameDone)
            return;
        if (it->second.Name.size() < 256)
            AppendUtf8(it->second.Name, c);
    }

    void EndFontName()
    {
        auto it = fonts_.find(fontEntry_);
        if (it != fonts_.end()) {
            it->second.NameDone = true;
            // Names are written "Name;" with the odd space in front.
            std::string &n = it->second.Name;
            // platform::Trim removes the leading space that names are written with.
            n = std::string(platform::Trim(n));
        }
    }

    TRichCharFormat Format() const
    {
        TRichCharFormat f;
        if (state_.Font >= 0) {
            auto it = fonts_.find(state_.Font);
            // An unknown font number leaves the name empty.
            if (it != fonts_.end())
                f.FontName = it->second.Name;
        }
        f.HalfPoints = state_.HalfPoints;
        f.Bold = state_.Bold;
        f.Italic = state_.Italic;
        f.Underline = state_.Underline;
        f.StrikeOut = state_.StrikeOut;
        // \cf counts the entries of the colour table from 0; an entry
        // written as a bare ";" (the first, as a rule) is the automatic colour.
        if (state_.Color >= 0 && static_cast<std::size_t>(state_.Color) < colors_.size())
            f.Color = colors_[static_cast<std::size_t>(state_.Color)];
        return f;
    }

    void TextChar(char32_t c)
    {
        // Control characters other than the tab are no text (line ends in
        // the file are layout; breaks are \par and \line).
        if ((c < 0x20 && c != '\t') || state_.Dest != TDest::Text || state_.Hidden)
            return;
        std::string utf8;
        AppendUtf8(utf8, c);
        TRichCharFormat f = Format();
        // Each character sets the paragraph alignment from the current state, and Paragraph sets
        // it once more at \par, so the alignment in force at \par wins.
        paragraph_.Alignment = state_.Alignment;
        // A character of the same format as the last run joins it. For example, "ab" in one format
        // is one run, not two.
        if (!paragraph_.Runs.empty() && paragraph_.Runs.back().Format == f) {
            paragraph_.Runs.back().Text += utf8;
        } else {
            paragraph_.Runs.push_back(TRichRun{std::move(utf8), std::move(f)});
        }
        hasText_ = true;
    }

    void Paragraph()
    {
        // \par inside the font table, colour table or a skipped group is ignored.
        if (state_.Dest != TDest::Text)
            return;
        paragraph_.Alignment = state_.Alignment;
        FlushParagraph(true);
    }

    void FlushParagraph(bool ended)
    {
        // A \par keeps even an empty paragraph, so blank lines survive. The end of input keeps
        // only a paragraph with text.
        if (ended || hasText_)
            doc_.Paragraphs.push_back(std::move(paragraph_));
        paragraph_ = TRichParagraph();
        hasText_ = false;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    TGroupState state_;
    std::vector<TGroupState> stack_;
    std::size_t overflow_ = 0;
    int skipFallback_ = 0;
    char32_t highSurrogate_ = 0;
    int codePage_ = 1252;
    int defaultFont_ = -1;
    std::map<int, TFontEntry> fonts_;
    // This is the entry that font-table text and \fcharset apply to.
    int fontEntry_ = -2;
    // The position in this list is the \cf number.
    std::vector<std::optional<std::uint32_t>> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorGiven_ = false;
    TRichDocument doc_;
    TRichParagraph paragraph_;
    bool hasText_ = false;
};

// ---------------------------------------------------------------- writer

// Characters of UTF-8 text; a byte that begins no character counts as U+FFFD.
template <typename F> void ForEachChar(std::string_view utf8, F f)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        platform::Utf8Char ch;
        // A byte that begins no valid character gives U+FFFD and advances by one byte, so the loop
        // always moves on.
        if (platform::ReadUtf8(utf8, i, ch) == platform::Utf8Read::Ok) {
            f(ch.Code);
            i += ch.Length;
        } else {
            f(U'\uFFFD');
            ++i;
        }
    }
}

void WriteChar(std::string &out, char32_t c)
{
    char buf[16];
    if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c == '\t') {
        // Tabs and line breaks are written as control words followed by a space.
        out += "\\tab ";
    } else if (c == U'\u2028' || c == '\n' || c == '\r') {
        // Raw CR and LF inside text are written as \line too.
        out += "\\line ";
    } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else if (c < 0x20) {
        // Other control characters have no place in the text.
    } else if (const int b = platform::UnicodeToByte(c, platform::CodePage::Cp1251); b >= 0x80) {
        std::snprintf(buf, sizeof buf, "\\'%02x", b);
        out += buf;
    } else {
        // Outside the code page: the character itself, "?" for readers that
        // do not know \u. Beyond 16 bits as a surrogate pair.
        auto unit = [&](unsigned u) {
            std::snprintf(buf, sizeof buf, "\\u%d?", static_cast<int>(static_cast<std::int16_t>(u)));
            out += buf;
        };
        if (c > 0xFFFF) {
            const unsigned v = static_cast<unsigned>(c) - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(static_cast<unsigned>(c));
        }
    }
}

void WriteText(std::string &out, std::string_view utf8)
{
    ForEachChar(utf8, [&](char32_t c) { WriteChar(out, c); });
}

} // namespace

bool IsRtf(std::string_view bytes)
{
    std::size_t i = 0;
    // A UTF-8 byte-order mark and white space may come first.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    // substr on short input gives a shorter view, so input of fewer than five bytes after the skip
    // returns false.
    return bytes.substr(i, 5) == "{\\rtf";
}

// Each call builds a new reader, so no state carries over between documents.
TRichDocument ReadRtf(std::string_view rtf) { return TRtfReader(rtf).Read(); }

std::string WriteRtf(const TRichDocument &document)
{
    // Fonts and colours are listed in order of first use. A font's position is its \f number, and
    // a colour's position plus 1 is its \cf number.
    std::vector<std::string> fonts;
    std::vector<std::uint32_t> colors;
    bool unnamedFont = false;
    for (const TRichParagraph &p : document.Paragraphs) {
        for (const TRichRun &r : p.Runs) {
            if (r.Format.FontName.empty())
                unnamedFont = true;
            else if (std::find(fonts.begin(), fonts.end(), r.Format.FontName) == fonts.end())
                fonts.push_back(r.Format.FontName);
            if (r.Format.Color && std::find(colors.begin(), colors.end(), *r.Format.Color) == colors.end())
                colors.push_back(*r.Format.Color);
        }
    }

    // The document is declared CP1251, the page WriteChar uses for \'hh bytes.
    std::string out = "{\\rtf1\\ansi\\ansicpg1251";
    // A run without a font name must not take the first font of the table.
    if (!unnamedFont && !fonts.empty())
        out += "\\deff0";
    out += "\\uc1{\\fonttbl";
    char buf[64];
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        // Every font is given charset 204, which the reader maps to 1251. A ';' in a name is left
        // out because the reader would end the name there.
        std::snprintf(buf, sizeof buf, "{\\f%zu\\fnil\\fcharset204 ", i);
        out += buf;
        std::string name;
        ForEachChar(fonts[i], [&](char32_t c) {
            if (c != ';')
                WriteChar(name, c);
        });
        out += name;
        out += ";}";
    }
    // The leading ';' is the empty automatic entry that takes \cf0, which is why colour indices
    // start at 1.
    out += "}\r\n{\\colortbl ;";
    for (std::uint32_t c : colors) {
        std::snprintf(buf, sizeof buf, "\\red%u\\green%u\\blue%u;", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        out += buf;
    }
    out += "}\r\n";

    for (const TRichParagraph &p : document.Paragraphs) {
        // The reader's \pard resets alignment to Left, and the \q word that follows sets it.
        out += "\\pard";
        switch (p.Alignment) {
        case TRichAlignment::Left: out += "\\ql"; break;
        case TRichAlignment::Right: out += "\\qr"; break;
        case TRichAlignment::Center: out += "\\qc"; break;
        case TRichAlignment::Justify: out += "\\qj"; break;
        }
        for (const TRichRun &r : p.Runs) {
            const TRichCharFormat &f = r.Format;
            // Each run is a group starting with \plain, so no format carries into the next run.
            out += "{\\plain";
            if (!f.FontName.empty()) {
                // The name was collected above, so the search always finds it.
                const auto i = std::find(fonts.begin(), fonts.end(), f.FontName) - fonts.begin();
                std::snprintf(buf, sizeof buf, "\\f%td", i);
                out += buf;
            }
            // A size of 0 is left out; the reader's \plain already gives 0.
            if (f.HalfPoints > 0) {
                std::snprintf(buf, sizeof buf, "\\fs%d", f.HalfPoints);
                out += buf;
            }
            if (f.Bold)
                out += "\\b";
            if (f.Italic)
                out += "\\i";
            if (f.Underline)
                out += "\\ul";
            if (f.StrikeOut)
                out += "\\strike";
            if (f.Color) {
                const auto i = std::find(colors.begin(), colors.end(), *f.Color) - colors.begin();
                std::snprintf(buf, sizeof buf, "\\cf%td", i + 1);
                out += buf;
            }
            // The space ends the last control word. The reader consumes exactly one space, so a
            // run that begins with a space keeps it.
            out += ' ';
            WriteText(out, r.Text);
            out += '}';
        }
        // Every paragraph, the last included, ends with \par, so the reader gets the same count
        // back.
        out += "\\par\r\n";
    }
    out += "}\r\n";
    return out;
}
