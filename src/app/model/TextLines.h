#pragma once
// The lines of a text file, held as the file's text itself: a base of
// 100,000 draws is read line by line without a string per line. CR LF, CR
// and LF all end a line; a last line without its end counts unless it is
// empty.
//
// The lines of a file may also be left in the file (OfFile): each walk
// (ForEachLine, ForEachPiece) reads it again block by block, so a base of a
// million draws is read without its whole text in memory.
#include <cstdint>
#include <cstring>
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
        if (loaded_) {
            for (std::size_t i = 0; i < spans_.size(); ++i)
                if (!fn(i, std::string_view(text_.data() + spans_[i].begin, spans_[i].length)))
                    return;
            return;
        }
        std::size_t index = 0;
        ForEachPiece([&fn, &index](std::string_view piece, bool oneLine) {
            if (oneLine)
                return static_cast<bool>(fn(index++, piece));
            for (TPieceLines lines(piece); !lines.Done();)
                if (!fn(index++, lines.Next()))
                    return false;
            return true;
        });
    }

    // Calls fn(piece, oneLine) for the text in pieces, in order; fn returns
    // whether to go on. A piece holds whole lines as they stand in the text,
    // each with its end (CR LF, CR or LF) but perhaps the last line of the
    // text, and TPieceLines splits it as the lines are split; a CR LF is
    // never cut in two. A piece with oneLine set is one line as it was given
    // (line breaks and all), not to be split. The view of a piece is valid
    // during the call.
    template <typename F> void ForEachPiece(F &&fn) const
    {
        if (!loaded_) {
            using Fn = std::remove_reference_t<F>;
            WalkFile([](void *f, std::string_view piece) { return static_cast<bool>((*static_cast<Fn *>(f))(piece, false)); },
                     &fn);
            return;
        }
        if (!joined_) {
            if (!text_.empty())
                fn(std::string_view(text_), false);
            return;
        }
        for (std::size_t i = 0; i < spans_.size(); ++i)
            if (!fn(std::string_view(text_.data() + spans_[i].begin, spans_[i].length), true))
                return;
    }

    // Where the next line starts after a line that ends at stop (before
    // end): past its CR LF, CR or LF.
    static const char *NextLine(const char *stop, const char *end)
    {
        return stop + (*stop == '\r' && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
    }

    // The lines of a piece one after another.
    class TPieceLines {
    public:
        explicit TPieceLines(std::string_view piece) : p_(piece.data()), end_(piece.data() + piece.size()) {}
        // True once every line was taken (an empty last line without its end
        // is none).
        bool Done() const { return p_ == end_; }
        std::string_view Next()
        {
            // The next LF is kept for the lines before it, so that a text of
            // CR-only lines is not searched to its end for each of them.
            if (lf_ < p_) {
                lf_ = static_cast<const char *>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
                if (!lf_)
                    lf_ = end_;
            }
            const auto *cr = static_cast<const char *>(std::memchr(p_, '\r', static_cast<std::size_t>(lf_ - p_)));
            const char *stop = cr ? cr : lf_;
            const std::string_view line(p_, static_cast<std::size_t>(stop - p_));
            p_ = stop == end_ ? end_ : NextLine(stop, end_);
            return line;
        }
        // Where the next line starts.
        const char *Position() const { return p_; }
        // Goes on from p (the start of a line of this piece).
        void MoveTo(const char *p) { p_ = p; }

    private:
        const char *p_;
        const char *end_;
        const char *lf_ = nullptr;
    };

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
    void WalkFile(bool (*fn)(void *, std::string_view), void *context) const;

    // Filled on first use when the lines are left in a file.
    mutable std::string text_;
    mutable std::vector<Span> spans_;
    std::shared_ptr<const File> file_;
    mutable bool loaded_ = true;
    bool joined_ = false; // lines given one by one, held without their ends
};
