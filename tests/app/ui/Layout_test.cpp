// How the windows meet a user on a small laptop (an available area of 1366 x
// 740 at 96 DPI, the offscreen platform's one screen) in both languages: the
// main window at its default and reset sizes with each of its pages, and
// every dialog. Every visible control lies inside its parent and overlaps no
// sibling, every text fits its control, the grid header has a height, the
// splitters can move, and each window fits the screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <memory>

#include "app/model/Settings.h"
#include "app/ui/uniAbout.h"
#include "app/ui/uniCreatePGVBase.h"
#include "app/ui/uniFindDraw.h"
#include "app/ui/uniOptions.h"
#include "components/ui/MonthCalendar.h"
#include "components/ui/TextEditor.h"

#include "MainWindowFixture.h"

namespace {

// Runs three rounds of posting and processing events, because handling one round of layout events
// can queue more; reading geometry after a single round could see sizes from before the last
// relayout.
void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// "FormMain/tsInput/gbxTrainRange/lblYearFromNeuro" (unnamed parents left out).
QString PathOf(const QWidget *w)
{
    // Walks from the widget up to its top-level window, prepending each name so the path reads
    // from the window down; unnamed widgets and Qt's own "qt_" children are left out.
    QStringList names;
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            names.prepend(p->objectName());
    // The class name goes in parentheses so a control with no object name can still be told apart
    // in a report.
    return names.join(QLatin1Char('/')) + QLatin1String(" (") + QLatin1String(w->metaObject()->className()) +
           QLatin1Char(')');
}

// Strips mnemonic ampersands the way a label shows them, e.g. "Save && E&xit": "&&" becomes \x1
// giving "Save \x1 E&xit", the lone '&' is removed giving "Save \x1 Exit", and \x1 turns back into
// "Save & Exit".
QString Plain(QString text)
{
    // "&Open" shows as "Open"; "&&" as "&".
    text.replace(QLatin1String("&&"), QChar(0x1));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0x1), QLatin1Char('&'));
    return text;
}

// Width in pixels of the text as shown, in the widget's own font, so a bold or larger font is
// measured as drawn.
int TextWidth(const QWidget *w, const QString &text) { return w->fontMetrics().horizontalAdvance(Plain(text)); }

// Every problem found in a window, one line each.
class LayoutCheck {
public:
    // Collects problems from every window and situation instead of failing at the first, so one
    // run reports all of them at the end of the test.
    QStringList problems;

    // Records the situation label used by Problem, lets pending layout settle, checks the frame
    // against the screen's available area and the caption, then walks every visible descendant.
    void Window(QWidget *window, const QString &situation)
    {
        situation_ = situation;
        Settle();
        const QRect area = window->screen()->availableGeometry();
        if (!area.contains(window->frameGeometry()))
            Problem(window, QStringLiteral("window %1 is not inside the available area %2")
                                .arg(Rect(window->frameGeometry()), Rect(area)));
        // The title bar has room for the caption and its buttons.
        const int title = TextWidth(window, window->windowTitle()) + 3 * (window->fontMetrics().height() + 8);
        if (window->width() < title)
            Problem(window, QStringLiteral("caption \"%1\" does not fit %2").arg(window->windowTitle()).arg(window->width()));
        Widget(window);
    }

    // Every splitter of the window lets its handle move both ways.
    void Splitters(QWidget *window, const QString &situation)
    {
        situation_ = situation;
        // Hidden splitters are skipped, since their sizes are not laid out for the current page.
        for (QSplitter *splitter : window->findChildren<QSplitter *>()) {
            if (!splitter->isVisible())
                continue;
            const QList<int> sizes = splitter->sizes();
            for (int i = 0; i < splitter->count(); ++i) {
                QWidget *pane = splitter->widget(i);
                // A pane's floor is the larger of its minimum size hint and any explicit minimum
                // size, taken along the splitter's direction.
                const QSize min = pane->minimumSizeHint().expandedTo(pane->minimumSize());
                const int least = splitter->orientation() == Qt::Horizontal ? min.width() : min.height();
                // Each pane needs 20 px of slack above its floor; because dragging a handle
                // shrinks one neighbour or the other, slack in every pane lets every handle move
                // both ways. A pane of 165 with a floor of 150 is reported.
                if (sizes.value(i) < least + 20)
                    Problem(pane, QStringLiteral("pane of %1 cannot shrink: %2 for at least %3")
                                      .arg(splitter->objectName())
                                      .arg(sizes.value(i))
                                      .arg(least));
            }
        }
    }

private:
    // Formats a rectangle as "x,y wxh" for messages.
    static QString Rect(const QRect &r)
    {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    // Each problem line is "situation: path (class): what".
    void Problem(const QWidget *w, const QString &what) { problems << situation_ + QLatin1String(": ") + PathOf(w) + QLatin1String(": ") + what; }

    // Scroll bars and size grips are exempt only from the overlap test; they are still required to
    // lie inside their parent.
    static bool Internal(const QWidget *w)
    {
        return qobject_cast<const QScrollBar *>(w) || qobject_cast<const QSizeGrip *>(w);
    }

    void Widget(QWidget *w)
    {
        // Only direct children are taken here because the recursion below descends one level at a
        // time, so each parent is compared with its own children.
        const QList<QWidget *> children = w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        QList<QWidget *> shown;
        for (QWidget *child : children)
            if (child->isVisible() && !child->isWindow())
                shown << child;
        // Child geometry is relative to the parent, so the parent's own rectangle starts at 0,0.
        const QRect inside(QPoint(0, 0), w->size());
        for (QWidget *child : shown) {
            if (!inside.contains(child->geometry()))
                Problem(child, QStringLiteral("%1 outside its parent (%2)").arg(Rect(child->geometry()), Rect(inside)));
            Text(child);
            Widget(child);
        }
        // Each unordered pair of visible siblings is compared once, n*(n-1)/2 tests, and the
        // problem is reported on the earlier one.
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j)
                if (!Internal(shown[i]) && !Internal(shown[j]) && shown[i]->geometry().intersects(shown[j]->geometry()))
                    Problem(shown[i], QStringLiteral("overlaps %1").arg(PathOf(shown[j])));
    }

    // Picks the first matching control type and applies its own fit rule; controls of other types
    // get no text check.
    void Text(QWidget *w)
    {
        const int height = w->fontMetrics().height();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // Empty, word-wrapped and rich-text labels are skipped, since a single-line width
            // measure says nothing about them.
            if (label->text().isEmpty() || label->wordWrap() || Qt::mightBeRichText(label->text()))
                return;
            // The room for text is the contents rectangle, which excludes the frame, less the
            // label's margin on every side.
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            if (room.width() < TextWidth(label, label->text()) || room.height() < height)
                Problem(label, QStringLiteral("\"%1\" does not fit %2").arg(label->text()).arg(room.width()));
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            const QStyle *style = button->style();
            // A push button needs its text plus the style's button margin and a frame width on
            // each side.
            const int margins = style->pixelMetric(QStyle::PM_ButtonMargin) + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth);
            if (button->width() < TextWidth(button, button->text()) + margins || button->height() < height)
                Problem(button, QStringLiteral("\"%1\" does not fit %2").arg(button->text()).arg(button->width()));
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) || qobject_cast<QToolButton *>(w)) {
            // Check boxes, radio buttons and tool buttons are all QAbstractButton; these must be
            // at least as wide as the style's size hint, which includes the indicator or icon.
            auto *button = static_cast<QAbstractButton *>(w);
            if (button->text().isEmpty())
                return;
            if (button->width() < button->sizeHint().width() || button->height() < height)
                Problem(button, QStringLiteral("\"%1\" does not fit %2 (needs %3)")
                                    .arg(button->text())
                                    .arg(button->width())
                                    .arg(button->sizeHint().width()));
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            // A group box title needs its text width plus 8 pixels.
            if (group->width() < TextWidth(group, group->title()) + 8)
                Problem(group, QStringLiteral("title \"%1\" does not fit").arg(group->title()));
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
            // The spin box's text is shown by its inner line edit, so that edit's width is what
            // must hold the value plus 4 pixels.
            const QLineEdit *edit = spin->findChild<QLineEdit *>();
            if (edit && edit->width() < TextWidth(spin, spin->text()) + 4)
                Problem(spin, QStringLiteral("\"%1\" does not fit %2").arg(spin->text()).arg(edit->width()));
        } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
            // Visible scroll buttons on a tab bar mean its tabs do not fit side by side.
            for (QToolButton *scroll : bar->findChildren<QToolButton *>())
                if (scroll->isVisible())
                    Problem(bar, QStringLiteral("needs its scroll buttons"));
            for (int i = 0; i < bar->count(); ++i) {
                if (!bar->isTabVisible(i))
                    continue;
                const QRect tab = bar->tabRect(i);
                // Each visible tab must lie wholly inside the bar and be at least its text plus 8
                // pixels wide.
                if (!bar->rect().contains(tab) || tab.width() < TextWidth(bar, bar->tabText(i)) + 8)
                    Problem(bar, QStringLiteral("tab \"%1\" does not fit").arg(bar->tabText(i)));
            }
        } else if (auto *list = qobject_cast<QAbstractItemView *>(w); list && w->objectName().startsWith(QLatin1String("clbx"))) {
            // A check-list box shows all its items (the seven days).
            for (int row = 0; row < list->model()->rowCount(); ++row)
                if (!list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0))))
                    Problem(list, QStringLiteral("item %1 out of view").arg(row));
        } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
            // Only horizontal headers with a model are checked; vertical row headers are skipped.
            if (header->orientation() != Qt::Horizontal || !header->model())
                return;
            if (header->height() < height)
                Problem(header, QStringLiteral("is %1 high").arg(header->height()));
            // The header margin applies on both sides of a section title.
            const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
            for (int i = 0; i < header->count(); ++i) {
                const QString title = header->model()->headerData(i, Qt::Horizontal).toString();
                if (!header->isSectionHidden(i) && header->sectionSize(i) < TextWidth(header, title) + margin)
                    Problem(header, QStringLiteral("title \"%1\" does not fit").arg(title));
            }
        }
    }

    // Label of the window and state being checked, set by Window and Splitters before any Problem
    // call.
    QString situation_;
};

// Builds the main window over a copy of the sample base with both language files present, so it
// starts in Russian.
class LayoutTest : public ProgramFolderTest {
protected:
    // Reset in TearDown before the base fixture's destructor runs, as the fixture requires the
    // window to be gone first.
    std::unique_ptr<ScriptedMain> main;
    TPriorityCalls savedPriority;
    LayoutCheck check;

    void SetUp() override
    {
        // PriorityCalls is swapped for two stubs returning 0 during the test; the saved pair is
        // put back in TearDown.
        savedPriority = PriorityCalls();
        PriorityCalls() = {[] { return 0; }, [](int) { return 0; }};
        // The language files must be in place before the window is built so the Russian one loads
        // at start-up.
        ASSERT_TRUE(CopyLanguageFiles());
        const QString base = CopySampleBase();
        main = std::make_unique<ScriptedMain>(dir.path(), formats);
        main->show();
        main->OpenBase(base);
        ASSERT_TRUE(formats.TableMain().Active());
    }
    void TearDown() override
    {
        main.reset();
        PriorityCalls() = savedPriority;
    }

    // Checks the window and its splitters, then each page of the main tab widget; the tsBase page
    // is checked once per page of its inner PageControlTable.
    void Pages(const QString &situation)
    {
        check.Window(main.get(), situation);
        check.Splitters(main.get(), situation);
        QTabWidget *pages = main->PageControlMain;
        // The forecast by date shows with the date-only input.
        pages->setTabVisible(pages->indexOf(main->tsDatePrognoz), true);
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            if (pages->widget(i) == main->tsBase) {
                for (int j = 0; j < main->PageControlTable->count(); ++j) {
                    main->PageControlTable->setCurrentIndex(j);
                    check.Window(main.get(), situation + QLatin1Char(' ') + main->PageControlTable->widget(j)->objectName());
                }
            } else {
                check.Window(main.get(), situation + QLatin1Char(' ') + pages->widget(i)->objectName());
            }
        }
        pages->setTabVisible(pages->indexOf(main->tsDatePrognoz), false);
        // Returning to the first page leaves the same starting state for the next call.
        pages->setCurrentIndex(0);
    }

    // The dialog is shown first because LayoutCheck skips invisible children, so a hidden dialog
    // would have nothing checked.
    void Dialog(QWidget *dialog, const QString &situation)
    {
        dialog->show();
        check.Window(dialog, situation);
        dialog->hide();
    }

    void Dialogs(const QString &language)
    {
        TfrmOptions *options = main->frmOptions;
        for (int i = 0; i < options->PageControlOptions->count(); ++i) {
            options->PageControlOptions->setCurrentIndex(i);
            Dialog(options, language + QLatin1String(" frmOptions ") + options->PageControlOptions->widget(i)->objectName());
        }
        auto *find = main->findChild<TfrmFindDraw *>(QStringLiteral("frmFindDraw"));
        ASSERT_NE(find, nullptr);
        // The find dialog is checked once for each calendar view style.
        for (int view : {int(cvYearView), int(cvMonthView)}) {
            find->pickDateTime->SetViewStyle(view);
            Dialog(find, language + QLatin1String(" frmFindDraw"));
        }
        Dialog(main->findChild<TfrmCreatePGVBase *>(QStringLiteral("frmCreatePGVBase")), language + QLatin1String(" frmCreatePGVBase"));
        // The about box lives on the stack with the main window as parent and is destroyed when
        // Dialogs returns.
        TAboutBox about(main.get());
        Dialog(&about, language + QLatin1String(" AboutBox"));
        main->ShowRawView(main->Document().CurrentBaseFile());
        // Each editor window opened by ShowRawView is checked and then closed so none stays open
        // for the English pass.
        for (TEditForm *editor : main->findChildren<TEditForm *>()) {
            check.Window(editor, language + QLatin1String(" EditForm"));
            editor->close();
        }
    }
};

// Russian comes first because it loads at start-up, as the menu title confirms; each language is
// checked at the default size, after a size reset, and in every dialog.
TEST_F(LayoutTest, EveryPageAndDialogFitsInBothLanguages)
{
    ASSERT_EQ(main->mnuTable->title(), QString::fromUtf8("&База"));
    // The grid header's height is asserted directly, in addition to the per-header check inside
    // LayoutCheck.
    EXPECT_GT(main->DBGridMain->horizontalHeader()->height(), 0);
    Pages(QStringLiteral("ru default"));
    main->mnuSizeReset->trigger();
    Pages(QStringLiteral("ru reset"));
    Dialogs(QStringLiteral("ru"));

    // Switching to English relayouts the same window, so the "after the switch" pass tests
    // resizing to the new texts rather than a fresh start.
    ASSERT_TRUE(main->SetLanguage(dir.filePath(QStringLiteral("english.lng"))));
    ASSERT_EQ(main->mnuTable->title(), QStringLiteral("&Base"));
    Pages(QStringLiteral("en after the switch"));
    main->mnuSizeReset->trigger();
    Pages(QStringLiteral("en reset"));
    Dialogs(QStringLiteral("en"));

    // All problems are reported together, one per line, in a single failure message.
    EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LayoutTest, TrainingFiguresKeepTheTeachPanelsWidth)
{
    // Long figures of a long run: the panel neither grows nor scrolls
    // sideways, and the figures show whole.
    Settle();
    // The window size and panel width are taken after settling, so only the long figures can
    // change them.
    const QSize window = main->size();
    auto *scroll = main->pnlTeach->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    const int width = main->pnlTeach->width();
    main->sttEpoch->setText(QStringLiteral("1234567"));
    main->lblCumEpoch->setText(QStringLiteral("1234567"));
    for (QLabel *figure : {main->sttError, main->sttErrorTest, main->sttLastError})
        figure->setText(QStringLiteral("-1.23456789012345E-100")); // 15 digits, sign and exponent
    Settle();
    EXPECT_EQ(main->size(), window);
    EXPECT_EQ(main->pnlTeach->width(), width);
    // A horizontal scroll-bar maximum of 0 means the scroll area has nothing to scroll sideways.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    // Framed labels need an extra half 'x' width beyond the text.
    for (QLabel *figure : {main->sttEpoch, main->lblCumEpoch, main->sttError, main->sttErrorTest, main->sttLastError})
        EXPECT_GE(figure->contentsRect().width(), TextWidth(figure, figure->text()) +
                      (figure->frameWidth() > 0 ? figure->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0))
            << figure->objectName().toStdString();
    // Each figure shows its whole frame, the right edge too.
    for (QLabel *figure : {main->sttError, main->sttErrorTest, main->sttLastError})
        EXPECT_LT(figure->mapTo(scroll->viewport(), figure->rect().bottomRight()).x(), scroll->viewport()->width())
            << figure->objectName().toStdString();
}

} // namespace
