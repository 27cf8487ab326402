#include "app/model/TextLines.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileOpen.h"

namespace {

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
    for (TPieceLines lines(text_); !lines.Done();) {
        const std::string_view line = lines.Next();
        spans_.push_back({static_cast<std::uint32_t>(line.data() - data), static_cast<std::uint32_t>(line.size())});
    }
}

TTextLines::TTextLines(const std::vector<std::string> &lines) : joined_(true)
{
    std::size_t total = 0;
    for (const auto &l : lines)
        total += l.size();
    text_.reserve(total);
    spans_.reserve(lines.size());
    for (const auto &l : lines)
        Add(l);
}

TTextLines::TTextLines(std::initializer_list<std::string_view> lines) : joined_(true)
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
    file->fd = platform::OpenFileToRead(fileName);
    if (file->fd < 0)
        throw std::runtime_error(errno == EISDIR || errno == ENODEV ? readError : openError);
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

void TTextLines::WalkFile(bool (*fn)(void *, std::string_view), void *context) const
{
    // buffer[0, held) holds the bytes not yet handed out: the start of a
    // line whose end has not been read yet. A block is read behind it; the
    // piece handed out ends with the last line end read, unless that is a
    // CR last in the buffer, which may be the first half of CR LF.
    constexpr std::size_t kBlock = 256 * 1024;
    std::size_t capacity = kBlock;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t held = 0;
    off_t offset = 0;
    for (;;) {
        if (capacity - held < kBlock) {
            // A line longer than a block: room for another block behind it.
            auto larger = std::make_unique_for_overwrite<char[]>(held + kBlock);
            std::memcpy(larger.get(), buffer.get(), held);
            buffer = std::move(larger);
            capacity = held + kBlock;
        }
        const std::size_t n = ReadAt(file_->fd, buffer.get() + held, kBlock, offset, file_->readError);
        offset += static_cast<off_t>(n);
        const bool atEnd = n == 0;
        const std::size_t size = held + n;
        std::size_t cut = size; // end of the piece
        if (!atEnd) {
            const char *const data = buffer.get();
            std::size_t i = size - (data[size - 1] == '\r' ? 1 : 0);
            while (i > 0 && data[i - 1] != '\n' && data[i - 1] != '\r')
                --i;
            cut = i;
        }
        if (cut > 0 && !fn(context, std::string_view(buffer.get(), cut)))
            return;
        if (atEnd)
            return;
        held = size - cut;
        std::memmove(buffer.get(), buffer.get() + cut, held);
    }
}
