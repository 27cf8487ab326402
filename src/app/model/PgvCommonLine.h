#pragma once
// The common data line of a .pgv base, read in one pass: the date as three
// runs of digits joined by dots, then runs of digits (or nothing, an empty
// ball) between ";", each run at most nine digits, the line shorter than
// MaxLength bytes. Every line the program writes is of this form, and
// opening a base is mostly reading such lines, so they are read without a
// branch per character or per digit: 16 bytes at a time give where the
// separators are, where the line ends and, for each digit, the number its
// digit and the one before it make; a field of up to four digits is then
// one or two of those numbers.
//
// Anything else (a sign, a longer number, a stray character, no such date,
// more balls than fields, a longer line) is not read here: the full reader
// gives the same values for it or says what is wrong.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class TMemoryLoader;

class TPgvCommonLine {
public:
    static constexpr std::size_t MaxLength = 256;

    // For a table of ballFields ball fields.
    explicit TPgvCommonLine(std::size_t ballFields);

    // Reads the line that starts at p and ends at the first CR or LF before
    // end (or at end) into values: the date, the year, the draw number, then
    // one per ball field (empty beyond those the line gives); balls is how
    // many the line gives, up to its last one. Where the line ends when it
    // is a common line; null when it is not (values then hold nothing of use).
    const char *Read(const char *p, const char *end, std::optional<std::int32_t> *values, std::size_t &balls);
    // The same straight into a record the loader appends: only a common
    // line appends one (null when the loader takes none).
    const char *Read(const char *p, const char *end, TMemoryLoader &loader);
    // The same for a line on its own: true when the whole of it is a common line.
    bool Read(std::string_view line, std::optional<std::int32_t> *values, std::size_t &balls)
    {
        const char *end = line.data() + line.size();
        return !line.empty() && Read(line.data(), end, values, balls) == end;
    }

private:
    // Read for lines shorter than Length (a multiple of 64); longer is set
    // when the line is not.
    template <class Out>
    const char *ReadInto(const char *p, const char *end, Out &out, std::size_t &balls);
    template <std::size_t Length, class Out>
    const char *ReadShorterThan(const char *p, const char *end, Out &out, std::size_t &balls, bool &longer);
    // The date number of a day; false when there is no such date.
    bool DateNumber(std::int32_t day, std::int32_t month, std::int32_t year, std::int32_t &date)
    {
        if (year != year_ && !TakeYear(year))
            return false;
        if (month < 1 || month > 12 || day < 1 || day > days_[month])
            return false;
        date = dayZero_[month] + day;
        return true;
    }
    // Makes the year the one of the last date read; false when no date has it.
    bool TakeYear(std::int32_t year);

    std::size_t room_;
    // A line's values on their way to a record, for lines read field by field.
    std::vector<std::optional<std::int32_t>> scratch_;
    // The year of the last date read (draws come in date order, many to a
    // year; 0: none yet), and for each of its months the date number of the
    // day before its first and its number of days.
    std::int32_t year_ = 0;
    std::int32_t dayZero_[13] = {};
    std::int32_t days_[13] = {};
};
