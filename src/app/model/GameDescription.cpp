/*
 * Reads and rewrites the option lines "[Key=Value]" of a base description. A read runs each line
 * through ApplyCommonKeys and ApplyDays. They find keys with LineHasKey and store each value that
 * converts in both the game state and the options page. Key names come from a TKeyNames table that
 * one of the three presets fills, so one parser serves .pgv, .vdr and .pdb bases. A write builds
 * TRefreshKey entries from the page, and RefreshLines rewrites each line that holds a known key.
 * It adds separate lines for the other keys such a line fed, so none is lost. The strict integer
 * and boolean parsers decide both what a read accepts and which extra lines a rewrite adds.
 */
#include "app/model/GameDescription.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "app/model/uniLanguage.h"
#include "platform/CodePage.h"

namespace {

bool Has(std::string_view key, std::string_view line)
{
    // An empty key name never matches here, although LineHasKey itself reports position 1 for an
    // empty key.
    return !key.empty() && LineHasKey(key, line) > 0;
}

void ApplyInt(std::string_view line, std::int32_t &gameValue, std::int32_t &pageValue)
{
    // Both targets change only when the value parses, so "[NumberOfBalls1=6x]" leaves the game and
    // the page with what they held before.
    std::int32_t v = 0;
    if (TryParseInt32(ExtractOptionValue(line), v)) {
        gameValue = v;
        pageValue = v;
    }
}

// Steps shared by the .pgv and the .vdr description: everything but the days.
void ApplyCommonKeys(std::string_view line, const TKeyNames &keys, TGameState &game,
                     TOptionsPageValues &page)
{
    // Each key is tested on its own, so one line naming two keys sets both from the same value:
    // "[NumberOfBalls1 NumberOfBalls2=5]" sets both counts to 5.
    if (Has(keys.NumberOfBalls1, line))
        ApplyInt(line, game.NumberOfBalls1, page.speNumberOfBalls1);
    if (Has(keys.NumberOfBalls2, line))
        ApplyInt(line, game.NumberOfBalls2, page.speNumberOfBalls2);
    if (Has(keys.EndOfBalls1, line))
        ApplyInt(line, game.EndOfBalls1, page.speEndOfBalls1);
    if (Has(keys.EndOfBalls2, line)) {
        // No game value: the page keeps it so that a save writes back the
        // file's number instead of the page's default.
        std::int32_t v = 0;
        if (TryParseInt32(ExtractOptionValue(line), v))
            page.speEndOfBalls2 = v;
    }
    if (Has(keys.GameName, line)) {
        // The text is taken as it stands, including an empty value.
        game.GameName = ExtractOptionValue(line);
        page.edtGameName = game.GameName;
    }
    if (Has(keys.MultipleAppearance, line)) {
        bool b = false;
        if (TryParseBool(ExtractOptionValue(line), b)) {
            game.MultipleAppearance = b;
            page.cbxMultipleAppearance = b;
        }
    }
    if (Has(keys.StartOfBalls1, line))
        ApplyInt(line, game.StartOfBalls1, page.speStartOfBalls1);
    if (Has(keys.StartOfBalls2, line))
        ApplyInt(line, game.StartOfBalls2, page.speStartOfBalls2);
}

void ApplyDays(std::string_view line, const TKeyNames &keys, TGameState &game,
               TOptionsPageValues &page)
{
    // Days only accumulate: nothing here clears DrawingDays or clbxDrawingDates, so a day set
    // before this line stays set.
    if (!Has(keys.DrawingDates, line))
        return;
    const std::string value = ExtractOptionValue(line);
    for (std::int32_t day = 0; day < 7; ++day) {
        // Each day name is a case-insensitive substring search in the value, so "SAT,tue" marks
        // days 2 and 6, and "Sunday" marks day 0.
        if (LineHasKey(DayNames[day], value) == 0)
            continue;
        page.clbxDrawingDates[day] = true;
        // Held in week order, each day once, however often and in whatever
        // order the text names them (a description may hold two days lines).
        auto it = std::lower_bound(game.DrawingDays.begin(), game.DrawingDays.end(), day);
        if (it == game.DrawingDays.end() || *it != day)
            game.DrawingDays.insert(it, day);
    }
}

using TKeySlot = std::string TKeyNames::*;

// The slots take the names TKeyNames starts with: the .pgv and .vdr
// spellings.
void SetInitialNames(TKeyNames &k, std::initializer_list<TKeySlot> slots)
{
    // A default-constructed TKeyNames holds the initial .pgv/.vdr spellings, so each listed slot
    // is reset to them whatever the target held.
    static const TKeyNames initial;
    for (const TKeySlot slot : slots)
        k.*slot = initial.*slot;
}

// The keys the .pgv and the .vdr description both have.
void SetTextBaseKeyNames(TKeyNames &k)
{
    SetInitialNames(k, {&TKeyNames::OptionsStart, &TKeyNames::OptionsEnd, &TKeyNames::NumberOfBalls1,
                        &TKeyNames::NumberOfBalls2, &TKeyNames::EndOfBalls1, &TKeyNames::EndOfBalls2,
                        &TKeyNames::GameName, &TKeyNames::MultipleAppearance, &TKeyNames::StartOfBalls1,
                        &TKeyNames::StartOfBalls2, &TKeyNames::DrawingDates});
}

} // namespace

void SetPgvKeyNames(TKeyNames &k)
{
    SetTextBaseKeyNames(k);
    SetInitialNames(k, {&TKeyNames::DataStart, &TKeyNames::DataEnd, &TKeyNames::MultipleDrawings,
                        &TKeyNames::RequiredToWin, &TKeyNames::GameType});
}

void SetVdrKeyNames(TKeyNames &k)
{
    SetTextBaseKeyNames(k);
    SetInitialNames(k, {&TKeyNames::DataFileName, &TKeyNames::dbfYEAR, &TKeyNames::dbfDRAW,
                        &TKeyNames::dbfDATE, &TKeyNames::dbfBall});
}

void SetPdbKeyNames(TKeyNames &k)
{
    // Only these slots get .pdb names; the slots not named here or in the SetInitialNames call
    // keep whatever the previous preset left in them.
    k.OptionsStart = "dbVersion";
    k.OptionsEnd = "TicketData";
    SetInitialNames(k, {&TKeyNames::DataStart, &TKeyNames::DataEnd, &TKeyNames::GameName,
                        &TKeyNames::MultipleAppearance});
    k.NumberOfBalls1 = "NumberOfBallsH1";
    k.NumberOfBalls2 = "NumberOfBallsH2";
    k.EndOfBalls1 = "RangeOfBalls1";
    k.StartOfBalls1 = "StartOfBalls";
}

void ResetOptionsPage(TOptionsPageValues &page)
{
    page.speNumberOfBalls1 = 6;
    page.speNumberOfBalls2 = 0;
    page.speEndOfBalls1 = 36;
    page.speEndOfBalls2 = 36;
    page.edtGameName.clear();
    page.cbxMultipleAppearance = false;
    page.speStartOfBalls1 = 1;
    page.speStartOfBalls2 = 1;
    // Emptied DBF edits disable those keys in RefreshVdrOptionLines, so a later .vdr refresh
    // leaves their lines as they were.
    page.edtDBFFileName.clear();
    page.edtDateFieldName.clear();
    page.edtYearFieldName.clear();
    page.edtDrawFieldName.clear();
    page.edtBallFieldName.clear();
    page.clbxDrawingDates.fill(false);
}

TKeyScreen::TKeyScreen(std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys) {
        // An empty key matches every line in LineHasKey, so the screen must pass every line.
        if (key.empty()) {
            all_ = true;
            continue;
        }
        // Every byte that LineHasKey takes for the key's first letter.
        const char first = platform::AnsiLowerChar(key[0]);
        for (int c = 0; c < 256; ++c)
            if (platform::AnsiLowerChar(static_cast<char>(c)) == first) {
                first_[static_cast<std::size_t>(c)] = true;
                lowest_ = std::min(lowest_, static_cast<unsigned char>(c));
            }
    }
}

// The result is the match's index plus one. For key "ball" in "[NumberOfBalls1=6]", the 'b' at
// index 4 fails on 'e'; the 'B' at index 9 matches, giving 10.
std::size_t LineHasKey(std::string_view key, std::string_view line)
{
    // No lower-cased copies: candidates for the key's first letter are found
    // with memchr in either case (the reader tests every line of a base
    // against four markers), the rest compared through the lower-case map.
    if (key.size() > line.size())
        return 0;
    // Tested after the size check, so an empty key returns 1 even for an empty line.
    if (key.empty())
        return 1;
    const char lower = platform::AnsiLowerChar(key[0]);
    const char upper = platform::AnsiUpperChar(lower);
    const char *const begin = line.data();
    // Starts beyond this could not fit the whole key: a 3-byte key in a 5-byte line may start at
    // 0, 1 or 2, so last is begin+3.
    const char *const last = begin + (line.size() - key.size()) + 1; // past the last start
    for (const char *p = begin; p < last;) {
        const auto *a = static_cast<const char *>(std::memchr(p, lower, static_cast<std::size_t>(last - p)));
        // Digits and punctuation have no separate upper case, so only one search is made for them.
        const auto *b = upper == lower
                            ? nullptr
                            : static_cast<const char *>(std::memchr(p, upper, static_cast<std::size_t>(last - p)));
        // The earlier of the two hits is tried first, so the first match in the line is the one
        // returned.
        const char *at = a && b ? std::min(a, b) : a ? a : b;
        if (!at)
            return 0;
        std::size_t k = 1;
        while (k < key.size() && platform::AnsiLowerChar(at[k]) == platform::AnsiLowerChar(key[k]))
            ++k;
        if (k == key.size())
            return static_cast<std::size_t>(at - begin) + 1;
        // Moving on by one byte keeps overlapping starts in play.
        p = at + 1;
    }
    return 0;
}

std::string MakeOptionLine(std::string_view key, std::string_view value)
{
    std::string s;
    s.reserve(key.size() + value.size() + 3);
    s += '[';
    s += key;
    s += '=';
    s += value;
    s += ']';
    return s;
}

std::string ExtractOptionValue(std::string_view line)
{
    const std::size_t close = line.find(']');
    const std::string_view head = line.substr(0, close);
    // An "=" after the first "]" is ignored: "[A]x=1" has head "[A" and gives ''. A line without
    // "]" is read to its end, so "[A=6" gives "6".
    const std::size_t eq = head.rfind('=');
    if (eq == std::string_view::npos)
        return {};
    return std::string(head.substr(eq + 1));
}

std::string Quoted(std::string_view text)
{
    std::string q;
    q.reserve(text.size() + 2);
    q += '"';
    q += text;
    q += '"';
    return q;
}

bool ReadNumberField(std::string_view text, std::string_view what, std::int32_t &value, std::string &why)
{
    // Empty text is reported apart, since TryParseInt32 would reject it under the less precise
    // second message; value is written only on success.
    if (text.empty()) {
        why = TranslateArgs("the %1 is empty", {Translate(what)});
        return false;
    }
    if (!TryParseInt32(text, value)) {
        why = TranslateArgs("the %1 %2 is not a whole number", {Translate(what), Quoted(text)});
        return false;
    }
    return true;
}

bool TryParseInt32(std::string_view text, std::int32_t &value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A lone sign such as "-" has no digits and is rejected.
    if (i == text.size())
        return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        // The bound is one above the int32 maximum so that "-2147483648" gets through: 2147483648
        // is negated and fits. "2147483648" passes this loop but fails the check below. Stopping
        // early also keeps long digit strings from overflowing v.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool TryParseBool(std::string_view text, bool &value)
{
    const std::string lower = platform::AnsiLowerCase(text);
    // Words are compared after lower-casing, so "TRUE" is true. Any other text goes to the integer
    // parser: "2" is true, "0" is false, and "yes" fails with value untouched.
    if (lower == "true") {
        value = true;
        return true;
    }
    if (lower == "false") {
        value = false;
        return true;
    }
    std::int32_t n = 0;
    if (!TryParseInt32(text, n))
        return false;
    value = n != 0;
    return true;
}

std::optional<std::string> GameRangeError(const TGameState &game, const TKeyNames &keys)
{
    const auto outside = [](const std::string &key, std::int32_t value, std::int32_t high, const char *what) {
        return key + "=" + std::to_string(value) + ": " +
               TranslateArgs("%1 must lie between 0 and %2", {Translate(what), std::to_string(high)});
    };
    // The checks run in order and only the first failure is reported. Counts of 200 and 60 pass
    // singly, but their sum of 260 exceeds 252 and gives the combined message naming both keys.
    if (game.NumberOfBalls1 < 0 || game.NumberOfBalls1 > MaxBallFields)
        return outside(keys.NumberOfBalls1, game.NumberOfBalls1, MaxBallFields, "the number of balls");
    if (game.NumberOfBalls2 < 0 || game.NumberOfBalls2 > MaxBallFields)
        return outside(keys.NumberOfBalls2, game.NumberOfBalls2, MaxBallFields, "the number of bonus balls");
    if (std::int64_t{game.NumberOfBalls1} + game.NumberOfBalls2 > MaxBallFields)
        return keys.NumberOfBalls1 + "=" + std::to_string(game.NumberOfBalls1) + ", " + keys.NumberOfBalls2 + "=" +
               std::to_string(game.NumberOfBalls2) + ": " +
               TranslateArgs("a draw holds at most %1 balls", {std::to_string(MaxBallFields)});
    if (game.EndOfBalls1 < 0 || game.EndOfBalls1 > MaxBallNumber)
        return outside(keys.EndOfBalls1, game.EndOfBalls1, MaxBallNumber, "the highest ball number");
    return std::nullopt;
}

void ParseOptionLine(std::string_view line, const TKeyNames &keys, TGameState &game,
                     TOptionsPageValues &page)
{
    // The .pgv-only keys MultipleDrawings, RequiredToWin and GameType are not read here.
    ApplyCommonKeys(line, keys, game, page);
    ApplyDays(line, keys, game, page);
}

void ParseVdrOptionLine(std::string_view line, const TKeyNames &keys, TGameState &game,
                        TOptionsPageValues &page, TBaseState &base)
{
    ApplyCommonKeys(line, keys, game, page);
    // The value, even an empty one, goes both into the base state and into the page edit that
    // shows it.
    auto text = [&](const std::string &key, std::string &state, std::string &edit) {
        if (Has(key, line)) {
            state = ExtractOptionValue(line);
            edit = state;
        }
    };
    text(keys.dbfYEAR, base.DbfYearField, page.edtYearFieldName);
    text(keys.dbfDATE, base.DbfDateField, page.edtDateFieldName);
    text(keys.dbfDRAW, base.DbfDrawField, page.edtDrawFieldName);
    text(keys.dbfBall, base.DbfBallPrefix, page.edtBallFieldName);
    text(keys.DataFileName, base.DbfDataFileName, page.edtDBFFileName);
    ApplyDays(line, keys, game, page);
}

std::string DrawingDatesText(const TOptionsPageValues &page)
{
    std::string s;
    // Days come out in week order whatever order they were checked in, so a read of "Sat,Tue"
    // writes back "Tue,Sat".
    for (std::size_t day = 0; day < DayNames.size(); ++day) {
        if (!page.clbxDrawingDates[day])
            continue;
        if (!s.empty())
            s += ',';
        s += DayNames[day];
    }
    return s;
}

std::vector<std::string> BallOptionLines(const TKeyNames &keys, const TOptionsPageValues &page)
{
    return {
        MakeOptionLine(keys.NumberOfBalls1, std::to_string(page.speNumberOfBalls1)),
        MakeOptionLine(keys.NumberOfBalls2, std::to_string(page.speNumberOfBalls2)),
        MakeOptionLine(keys.EndOfBalls1, std::to_string(page.speEndOfBalls1)),
        MakeOptionLine(keys.EndOfBalls2, std::to_string(page.speEndOfBalls2)),
        MakeOptionLine(keys.StartOfBalls1, std::to_string(page.speStartOfBalls1)),
        MakeOptionLine(keys.StartOfBalls2, std::to_string(page.speStartOfBalls2)),
    };
}

namespace {

// One key the refresh writes: its name, the page's value, whether the page
// may write it (a .vdr edit left empty may not), and whether a reader takes
// a line's value for it (a number key only a whole number).
struct TRefreshKey {
    std::string_view Key;
    std::string Value;
    bool Enabled = true;
    // Takes is asked only about a line's secondary keys: when the reader would have rejected the
    // line's value for that key, the key gets no line of its own.
    bool (*Takes)(std::string_view value) = nullptr;
};

bool TakesAny(std::string_view) { return true; }
bool TakesInt(std::string_view v)
{
    std::int32_t n = 0;
    return TryParseInt32(v, n);
}
bool TakesBool(std::string_view v)
{
    bool b = false;
    return TryParseBool(v, b);
}

std::vector<TRefreshKey> CommonRefreshKeys(const TKeyNames &keys, const TOptionsPageValues &page)
{
    return {
        {keys.NumberOfBalls1, std::to_string(page.speNumberOfBalls1), true, TakesInt},
        {keys.NumberOfBalls2, std::to_string(page.speNumberOfBalls2), true, TakesInt},
        {keys.EndOfBalls1, std::to_string(page.speEndOfBalls1), true, TakesInt},
        {keys.EndOfBalls2, std::to_string(page.speEndOfBalls2), true, TakesInt},
        {keys.GameName, page.edtGameName, true, TakesAny},
        {keys.MultipleAppearance, page.cbxMultipleAppearance ? "true" : "false", true, TakesBool},
        {keys.StartOfBalls1, std::to_string(page.speStartOfBalls1), true, TakesInt},
        {keys.StartOfBalls2, std::to_string(page.speStartOfBalls2), true, TakesInt},
        {keys.DrawingDates, DrawingDatesText(page), true, TakesAny},
    };
}

// The key a line is written for: of the keys it holds, the one that comes
// first in the line (-1 when it holds none).
int PrimaryKey(std::string_view line, const std::vector<TRefreshKey> &keys)
{
    int best = -1;
    std::size_t bestPos = 0;
    // Empty key names are skipped. When two keys start at the same position, the earlier entry of
    // the list wins, since only a strictly smaller position replaces best.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].Key.empty())
            continue;
        const std::size_t pos = LineHasKey(keys[k].Key, line);
        if (pos > 0 && (best < 0 || pos < bestPos)) {
            best = static_cast<int>(k);
            bestPos = pos;
        }
    }
    return best;
}

// Every line that holds a key is rewritten from the page. A line holding
// several keys gave each of them its value when it was read, so none may be
// lost: the line is written for the key it starts with, and each other key
// the reader took from it gets a line of its own, unless another line is
// that key's own line already (which keeps a rewritten description from
// growing at every save).
void RefreshLines(std::vector<std::string> &lines, const std::vector<TRefreshKey> &keys)
{
    std::vector<int> primary(lines.size());
    std::vector<bool> ownLine(keys.size(), false);
    // First pass: mark every key that is the primary key of some line, so the second pass adds no
    // duplicate line for it.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        primary[i] = PrimaryKey(lines[i], keys);
        if (primary[i] >= 0)
            ownLine[static_cast<std::size_t>(primary[i])] = true;
    }
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const int first = primary[i];
        // Lines with no known key, such as markers and unknown keys, are copied unchanged.
        if (first < 0) {
            out.push_back(line);
            continue;
        }
        const TRefreshKey &own = keys[static_cast<std::size_t>(first)];
        // A disabled key, such as a .vdr edit left empty, keeps the line's original text.
        out.push_back(own.Enabled ? MakeOptionLine(own.Key, own.Value) : line);
        const std::string value = ExtractOptionValue(line);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const TRefreshKey &other = keys[k];
            // Example: "[NumberOfBalls1 NumberOfBalls2=5]" with no other NumberOfBalls2 line, and
            // page values 6 and 1, becomes "[NumberOfBalls1=6]" followed by "[NumberOfBalls2=1]".
            // At the next save both keys have own lines, so nothing more is added.
            if (static_cast<int>(k) == first || ownLine[k] || !other.Enabled || other.Key.empty() ||
                LineHasKey(other.Key, line) == 0 || !other.Takes(value))
                continue;
            out.push_back(MakeOptionLine(other.Key, other.Value));
        }
    }
    // The list is replaced only after the whole output is built, so an exception part-way leaves
    // lines untouched.
    lines = std::move(out);
}

} // namespace

void RefreshOptionLines(std::vector<std::string> &lines, const TKeyNames &keys,
                        const TOptionsPageValues &page)
{
    RefreshLines(lines, CommonRefreshKeys(keys, page));
}

bool RefreshVdrOptionLines(std::vector<std::string> &lines, const TKeyNames &keys,
                           const TOptionsPageValues &page)
{
    // Because RefreshLines assigns only at its end, a thrown exception leaves the lines as they
    // were and the result is false.
    try {
        std::vector<TRefreshKey> all = CommonRefreshKeys(keys, page);
        const auto vdr = [&](std::string_view key, const std::string &edit, std::string value) {
            // Enabled follows the edit, not the value: an empty edit keeps the line as read.
            all.push_back({key, std::move(value), !edit.empty(), TakesAny});
        };
        vdr(keys.dbfYEAR, page.edtYearFieldName, page.edtYearFieldName);
        vdr(keys.dbfDATE, page.edtDateFieldName, page.edtDateFieldName);
        vdr(keys.dbfDRAW, page.edtDrawFieldName, page.edtDrawFieldName);
        vdr(keys.dbfBall, page.edtBallFieldName, page.edtBallFieldName);
        // The file name is written with AddDbfExt, matching the default description.
        vdr(keys.DataFileName, page.edtDBFFileName,
            page.edtDBFFileName.empty() ? std::string() : AddDbfExt(page.edtDBFFileName));
        RefreshLines(lines, all);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::vector<std::string> DefaultOptionLines(std::string_view baseName)
{
    return {
        "[Options Start]",
        "[GameName=Unknown]",
        "[GameType=Pick6]",
        "[RequiredToWin=3]",
        "[DrawingDates=Tue,Sat]",
        "[VoiceResults=Unknown]",
        "[InternetResults=none]",
        "[MultipleAppearance=false]",
        "[MultipleDrawings=False]",
        "[DrawingTimes=Evening]",
        "[NumberOfBalls1=6]",
        "[NumberOfBalls2=0]",
        "[EndOfBalls1=49]",
        "[EndOfBalls2=36]",
        "[StartOfBalls1=1]",
        "[StartOfBalls2=0]",
        MakeOptionLine("DataFileName", AddDbfExt(baseName)),
        "[dbfYEAR=YEAR]",
        "[dbfDRAW=DRAW]",
        "[dbfDATE=none]",
        "[dbfBall=P]",
        "[Options End]",
    };
}

bool WriteDefaultOptions(std::vector<std::string> &lines, std::string_view baseName)
{
    try {
        // The lines are replaced only once DefaultOptionLines has returned, so a failure leaves
        // them as they were.
        lines = DefaultOptionLines(baseName);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::string BaseFileName(std::string_view path)
{
    // The folder is cut before the extension is searched, so "/x.y/name" gives "name" and
    // "a.b.pgv" gives "a.b".
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    return std::string(name);
}

std::string AddDbfExt(std::string_view name)
{
    std::string s(name);
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    // A dot inside a folder name is no extension: "dir.v/base" becomes "dir.v/base.dbf", and
    // "base.txt" becomes "base.txt.dbf".
    const bool hasDot = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    if (!hasDot || name.substr(dot) != ".dbf")
        s += ".dbf";
    return s;
}
