#include "app/model/TextLines.h"

#include <cstring>
#include <limits>
#include <stdexcept>

TTextLines::TTextLines(std::string text) : text_(std::move(text))
{
    if (text_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("the text is too large");
    const char *const data = text_.data();
    const std::size_t size = text_.size();
    // One line per line break, most files being all draws.
    std::size_t breaks = 0;
    for (const char *p = data; (p = static_cast<const char *>(std::memchr(p, '\n', size - (p - data)))); ++p)
        ++breaks;
    spans_.reserve(breaks + 1);
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t end = pos;
        while (end < size && data[end] != '\r' && data[end] != '\n')
            ++end;
        spans_.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(end - pos)});
        if (end == size)
            break;
        pos = end + (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n' ? 2 : 1);
    }
}

TTextLines::TTextLines(const std::vector<std::string> &lines)
{
    std::size_t total = 0;
    for (const auto &l : lines)
        total += l.size();
    text_.reserve(total);
    spans_.reserve(lines.size());
    for (const auto &l : lines)
        Add(l);
}

TTextLines::TTextLines(std::initializer_list<std::string_view> lines)
{
    for (std::string_view l : lines)
        Add(l);
}

void TTextLines::Add(std::string_view line)
{
    if (text_.size() + line.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("the text is too large");
    spans_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(line.size())});
    text_.append(line);
}

std::vector<std::string> TTextLines::Lines() const
{
    std::vector<std::string> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        out.emplace_back((*this)[i]);
    return out;
}
