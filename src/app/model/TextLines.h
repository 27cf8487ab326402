#pragma once
// The lines of a text file, held as the file's text itself: a base of
// 100,000 draws is read line by line without a string per line. CR LF, CR
// and LF all end a line; a last line without its end counts unless it is
// empty.
//
// The lines of a file may also be left in the file (OfFile): each walk
// (ForEachLine) reads it again block by block, so a base of a million draws
// is read without its whole text in memory.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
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

    // The lines of a file, left in it. The file is opened now (and held
    // open): std::runtime_error(openError) when it cannot be. A walk that
    // cannot read it raises std::runtime_error(readError). The first use of
    // size(), [] or Lines() reads the whole text in (as the constructor from
    // a text does).
    static TTextLines OfFile(const std::string &fileName, std::string openError, std::string readError);

    std::size_t size() const
    {
        Need();
        return spans_.size();
    }
    bool empty() const { return size() == 0; }
    std::string_view operator[](std::size_t i) const
    {
        Need();
        return {text_.data() + spans_[i].begin, spans_[i].length};
    }
    // Every line as a string of its own.
    std::vector<std::string> Lines() const;

    // Calls fn(index, line) for every line in order (index from 0); fn
    // returns whether to go on. The view of a line is valid during the call.
    template <typename F> void ForEachLine(F &&fn) const
    {
        if (!loaded_) {
            using Fn = std::remove_reference_t<F>;
            WalkFile([](void *f, std::size_t i, std::string_view line) { return (*static_cast<Fn *>(f))(i, line); },
                     &fn);
            return;
        }
        for (std::size_t i = 0; i < spans_.size(); ++i)
            if (!fn(i, std::string_view(text_.data() + spans_[i].begin, spans_[i].length)))
                return;
    }

private:
    struct Span {
        std::uint32_t begin;
        std::uint32_t length;
    };
    // An open file; shared by copies, closed with the last of them.
    struct File {
        int fd = -1;
        std::string readError;
        File() = default;
        File(const File &) = delete;
        File &operator=(const File &) = delete;
        ~File();
    };
    void Add(std::string_view line);
    void Split();
    void Need() const
    {
        if (!loaded_)
            Load();
    }
    void Load() const;
    void WalkFile(bool (*fn)(void *, std::size_t, std::string_view), void *context) const;

    // Filled on first use when the lines are left in a file.
    mutable std::string text_;
    mutable std::vector<Span> spans_;
    std::shared_ptr<const File> file_;
    mutable bool loaded_ = true;
};
