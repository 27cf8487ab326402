#pragma once
// How the windows size their controls for the font in use: pages that ask
// for all the room their controls need yet scroll when made smaller, spin
// edits as wide as their numbers, memos a few lines high.
#include <QAbstractSpinBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

// The controls of a page or panel inside a frameless scroll area. The page
// asks for the room its controls need at least (so a window sized from its
// size hint shows everything), yet it may be made smaller, by a splitter or
// a small screen, and then scrolls instead of forcing the window to grow.
class TPageScroll : public QScrollArea {
public:
    // Fills `page` (which must have no layout yet); Content() is where the
    // page's controls go.
    explicit TPageScroll(QWidget *page) : QScrollArea(page)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        auto *content = new QWidget(this);
        setWidget(content);
        viewport()->setAutoFillBackground(false);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(this);
    }

    QWidget *Content() const { return widget(); }

    QSize sizeHint() const override
    {
        const int frame = 2 * frameWidth();
        return widget()->minimumSizeHint() + QSize(frame, frame);
    }
};

// A spin edit as wide as a number of `digits` digits and a sign needs with
// its font and style (the size hint of a spin edit counts the widest number
// of its whole range, which for most of ours is never typed).
inline void FitSpinWidth(QAbstractSpinBox *spin, int digits)
{
    const QFontMetrics metrics(spin->font());
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.buttonSymbols = spin->buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp |
                         QStyle::SC_SpinBoxDown;
    option.frame = spin->hasFrame();
    const int text = metrics.horizontalAdvance(QStringLiteral("-") + QString(digits, QLatin1Char('0'))) + 2;
    const int height = spin->findChild<QLineEdit *>() ? spin->findChild<QLineEdit *>()->sizeHint().height()
                                                      : metrics.height();
    const QSize size = spin->style()->sizeFromContents(QStyle::CT_SpinBox, &option, QSize(text, height), spin);
    spin->setMinimumWidth(size.width());
    spin->setMaximumWidth(size.width());
}

// Digits of the longest number between min and max, at most `cap`.
inline int DigitsOf(long long min, long long max, int cap = 7)
{
    int digits = 1;
    for (long long v = std::max(min < 0 ? -min : min, max < 0 ? -max : max); v >= 10; v /= 10)
        ++digits;
    return std::min(digits, cap);
}

// A memo at least `lines` lines high.
inline void SetMemoLines(QPlainTextEdit *memo, int lines)
{
    const QFontMetrics metrics(memo->font());
    memo->setMinimumHeight(lines * metrics.lineSpacing() + 2 * memo->frameWidth() +
                           2 * int(memo->document()->documentMargin()) + 2);
}
