#pragma once
// The lines of a text file, held as the file's text itself: a base of
// 100,000 draws is read line by line without a string per line. CR LF, CR
// and LF all end a line; a last line without its end counts unless it is
// empty.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class TTextLines {
public:
    TTextLines() = default;
    // Splits the text into its lines. Raises std::length_error for a text of
    // 4 GiB or more.
    explicit TTextLines(std::string text);
    // Lines given one by one (each taken whole, line breaks and all).
    TTextLines(const std::vector<std::string> &lines);
    TTextLines(std::initializer_list<std::string_view> lines);

    std::size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::string_view operator[](std::size_t i) const { return {text_.data() + spans_[i].begin, spans_[i].length}; }
    // Every line as a string of its own.
    std::vector<std::string> Lines() const;

private:
    struct Span {
        std::uint32_t begin;
        std::uint32_t length;
    };
    void Add(std::string_view line);

    std::string text_;
    std::vector<Span> spans_;
};
