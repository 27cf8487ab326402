/*
 * Converts between a QTextDocument and the TRichDocument model in both directions.
 * RichFromDocument walks each block and its fragments, turning every fragment into a run with a
 * fully resolved font and merging neighbours whose formats are equal. RichToDocument clears the
 * document and rebuilds it through one cursor, one block per paragraph. The two alignment helpers
 * translate between Qt flags and TRichAlignment on the way in and out.
 */
#include "components/ui/RichTextDocument.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace {

// The checks run in this order, so a value carrying both AlignHCenter and AlignRight maps to
// Center. Anything neither centred, justified nor right or trailing, including 0 and AlignLeading,
// becomes Left.
TRichAlignment AlignmentOf(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return TRichAlignment::Center;
    if (a & Qt::AlignJustify)
        return TRichAlignment::Justify;
    if (a & (Qt::AlignRight | Qt::AlignTrailing))
        return TRichAlignment::Right;
    return TRichAlignment::Left;
}

// Left, and any value outside the four enumerators, falls through to AlignLeft.
Qt::Alignment QtAlignment(TRichAlignment a)
{
    switch (a) {
    case TRichAlignment::Right: return Qt::AlignRight;
    case TRichAlignment::Center: return Qt::AlignHCenter;
    case TRichAlignment::Justify: return Qt::AlignJustify;
    case TRichAlignment::Left: break;
    }
    return Qt::AlignLeft;
}

} // namespace

TRichDocument RichFromDocument(const QTextDocument &document)
{
    TRichDocument rich;
    const QFont base = document.defaultFont();
    // Every block gives one paragraph, even an empty one; an empty block yields a paragraph with
    // no runs.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        TRichParagraph paragraph;
        paragraph.Alignment = AlignmentOf(block.blockFormat().alignment());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString text = fragment.text();
            text.remove(QChar::ObjectReplacementCharacter); // pictures have no place here
            // A fragment that held only object characters leaves no run behind.
            if (text.isEmpty())
                continue;
            const QTextCharFormat cf = fragment.charFormat();
            // resolve(base) fills every attribute the fragment does not set from the default font,
            // so two runs compare equal whether their attributes were explicit or inherited.
            const QFont font = cf.font().resolve(base);
            TRichCharFormat f;
            f.FontName = font.family().toStdString();
            const double points = font.pointSizeF();
            // Sizes are stored in half points, rounded: 10.5 pt gives 21 and 11.3 pt gives 23
            // (22.6 rounded). A font sized in pixels reports -1 here and is stored as 0.
            f.HalfPoints = points > 0 ? static_cast<int>(std::lround(points * 2)) : 0;
            f.Bold = font.bold();
            f.Italic = font.italic();
            f.Underline = font.underline();
            f.StrikeOut = font.strikeOut();
            if (cf.hasProperty(QTextFormat::ForegroundBrush) && cf.foreground().style() != Qt::NoBrush)
                f.Color = cf.foreground().color().rgb() & 0xFFFFFFu;
            TRichRun run{text.toStdString(), f};
            // Neighbouring fragments with equal formats are joined, so this function never emits
            // two adjacent runs of one format.
            if (!paragraph.Runs.empty() && paragraph.Runs.back().Format == run.Format)
                paragraph.Runs.back().Text += run.Text;
            else
                paragraph.Runs.push_back(std::move(run));
        }
        rich.Paragraphs.push_back(std::move(paragraph));
    }
    return rich;
}

void RichToDocument(const TRichDocument &rich, QTextDocument &document)
{
    // clear() leaves a single empty block. The first paragraph reuses it through setBlockFormat
    // instead of inserting, so no empty paragraph appears at the start.
    document.clear();
    QTextCursor cursor(&document);
    bool first = true;
    for (const TRichParagraph &p : rich.Paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(QtAlignment(p.Alignment));
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block, QTextCharFormat());
        first = false;
        for (const TRichRun &r : p.Runs) {
            QTextCharFormat cf;
            // An empty name or a size of 0 leaves that property unset, so the document's default
            // font shows through. A stored 21 becomes 10.5 pt.
            if (!r.Format.FontName.empty())
                cf.setFontFamilies({QString::fromStdString(r.Format.FontName)});
            if (r.Format.HalfPoints > 0)
                cf.setFontPointSize(r.Format.HalfPoints / 2.0);
            cf.setFontWeight(r.Format.Bold ? QFont::Bold : QFont::Normal);
            cf.setFontItalic(r.Format.Italic);
            cf.setFontUnderline(r.Format.Underline);
            cf.setFontStrikeOut(r.Format.StrikeOut);
            // Without a colour no foreground is set. QColor::fromRgb ignores the alpha of a QRgb,
            // so the stored 0xRRGGBB is drawn opaque.
            if (r.Format.Color)
                cf.setForeground(QColor::fromRgb(*r.Format.Color));
            cursor.insertText(QString::fromStdString(r.Text), cf);
        }
    }
}
