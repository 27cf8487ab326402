#include "app/model/TextLines.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds the ends of lines in one piece of text, front to back: the first
// CR or LF from a position on, or the piece's end. The next LF found is
// kept for the lines before it, so a text of CR-only lines is not searched
// to its end for each of them.
class TLineEnds {
public:
    explicit TLineEnds(const char *end) : end_(end), lf_(nullptr) {}
    const char *From(const char *p)
    {
        if (lf_ < p) {
            lf_ = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end_ - p)));
            if (!lf_)
                lf_ = end_;
        }
        const auto *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<std::size_t>(lf_ - p)));
        return cr ? cr : lf_;
    }

private:
    const char *end_;
    const char *lf_;
};

// Reads up to size bytes at offset; the bytes read, 0 at the end of the file.
std::size_t ReadAt(int fd, char *buffer, std::size_t size, off_t offset, const std::string &readError)
{
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw std::runtime_error(readError);
    }
}

} // namespace

TTextLines::TTextLines(std::string text) : text_(std::move(text))
{
    Split();
}

void TTextLines::Split()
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
    TLineEnds ends(data + size);
    while (pos < size) {
        const std::size_t end = static_cast<std::size_t>(ends.From(data + pos) - data);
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

TTextLines::File::~File()
{
    if (fd >= 0)
        ::close(fd);
}

TTextLines TTextLines::OfFile(const std::string &fileName, std::string openError, std::string readError)
{
    auto file = std::make_shared<File>();
    file->fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0)
        throw std::runtime_error(openError);
    struct stat st{};
    if (::fstat(file->fd, &st) != 0 || S_ISDIR(st.st_mode))
        throw std::runtime_error(readError);
    file->readError = std::move(readError);
    TTextLines lines;
    lines.file_ = std::move(file);
    lines.loaded_ = false;
    return lines;
}

void TTextLines::Load() const
{
    std::string text;
    constexpr std::size_t kStep = 1 << 20;
    for (off_t offset = 0;;) {
        text.resize(static_cast<std::size_t>(offset) + kStep);
        const std::size_t n = ReadAt(file_->fd, text.data() + offset, kStep, offset, file_->readError);
        offset += static_cast<off_t>(n);
        if (n == 0) {
            text.resize(static_cast<std::size_t>(offset));
            break;
        }
    }
    text_ = std::move(text);
    spans_.clear();
    const_cast<TTextLines *>(this)->Split();
    loaded_ = true;
}

void TTextLines::WalkFile(bool (*fn)(void *, std::size_t, std::string_view), void *context) const
{
    // buffer[begin, size) holds the bytes not yet handed out: the start of
    // a line whose end has not been read yet.
    constexpr std::size_t kBlock = 256 * 1024;
    std::string buffer;
    std::size_t begin = 0;
    std::size_t index = 0;
    off_t offset = 0;
    bool atEnd = false;
    while (!atEnd) {
        // The unfinished line moves to the front, a block is read behind it.
        buffer.erase(0, begin);
        begin = 0;
        const std::size_t held = buffer.size();
        buffer.resize(held + kBlock);
        const std::size_t n = ReadAt(file_->fd, buffer.data() + held, kBlock, offset, file_->readError);
        buffer.resize(held + n);
        offset += static_cast<off_t>(n);
        atEnd = n == 0;
        const char *const data = buffer.data();
        const char *const end = data + buffer.size();
        TLineEnds ends(end);
        for (;;) {
            const char *p = data + begin;
            const char *stop = ends.From(p);
            // A line's end not read yet; a CR last in the buffer may be the
            // first half of CR LF.
            if (!atEnd && (stop == end || (*stop == '\r' && stop + 1 == end)))
                break;
            if (stop == end) {
                if (stop != p && !fn(context, index, std::string_view(p, static_cast<std::size_t>(stop - p))))
                    return;
                begin = buffer.size();
                break;
            }
            if (!fn(context, index++, std::string_view(p, static_cast<std::size_t>(stop - p))))
                return;
            begin = static_cast<std::size_t>(stop - data) + (*stop == '\r' && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
        }
    }
}
