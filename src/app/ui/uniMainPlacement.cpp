// Size and placement of the main window: its default size for the font and
// screen in use, the division of its panes, and keeping it on the screen.
#include "app/ui/uniMain.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

#include "components/ui/CaptionPanel.h"
#include "components/ui/FormPlacement.h"

namespace {

int FirstPane(const QSplitter *splitter)
{
    const QList<int> sizes = splitter->sizes();
    return sizes.isEmpty() ? 0 : sizes.first();
}

// Divides a splitter of the given total length: the first pane gets `first`,
// the other the rest.
void SetFirstPane(QSplitter *splitter, int first, int total)
{
    const int rest = total - first - splitter->handleWidth();
    splitter->setSizes({first, std::max(rest, 0)});
}

// As SetFirstPane, the first pane's length kept as far as it leaves the
// second what that needs (panes divided on a larger screen would squeeze it
// to nothing). When the two needs do not fit together, each pane gets a share
// of the room in proportion to its need, the first no more than it asked.
void SetFirstPaneFitted(QSplitter *splitter, int first, int firstNeed, int secondNeed, int total)
{
    const int room = total - splitter->handleWidth();
    first = std::max(first, 0);
    if (first + secondNeed > room) {
        if (firstNeed + secondNeed <= room)
            first = room - secondNeed;
        else if (firstNeed + secondNeed > 0)
            first = std::min(first, static_cast<int>(qint64(std::max(room, 0)) * firstNeed / (firstNeed + secondNeed)));
    }
    SetFirstPane(splitter, first, total);
}

// Width of a tab bar that shows every tab of the page control, hidden ones
// included.
int FullTabBarWidth(QTabWidget *tabs)
{
    QList<int> hidden;
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i)) {
            hidden << i;
            tabs->setTabVisible(i, true);
        }
    }
    const int width = tabs->tabBar()->sizeHint().width();
    for (int i : hidden)
        tabs->setTabVisible(i, false);
    return width;
}

} // namespace

int TFormMain::MainPagesWidth()
{
    // The tab bar must not need its scroll buttons, whichever pages show.
    const int tabs = FullTabBarWidth(PageControlMain) + 2 * PageControlMain->style()->pixelMetric(QStyle::PM_TabBarBaseOverlap);
    return std::max(PageControlMain->sizeHint().width(), tabs + 8);
}

int TFormMain::TeachPanelWidth() const { return pnlTeach->sizeHint().width(); }

int TFormMain::TopPaneHeight() const
{
    return std::max(PageControlMain->sizeHint().height(), pnlTeach->sizeHint().height());
}

int TFormMain::CheckPanelWidth() const { return cpnlCheck->minimumSizeHint().width(); }

int TFormMain::ResultsHeight() const
{
    // The caption bar over a few lines of results.
    const QFontMetrics metrics(memCheck->font());
    const int memo = 5 * metrics.lineSpacing() + 2 * memCheck->frameWidth() + 8;
    const QMargins panel = cpnlCheck->contentsMargins();
    return std::max(panel.top(), cpnlCheck->BarHeight()) + panel.bottom() + memo;
}

QSize TFormMain::DefaultSize(int mainWidth, int topHeight, int checkWidth)
{
    const int across = std::max({mainWidth + splMain->handleWidth() + TeachPanelWidth(),
                                 checkWidth + splCheck->handleWidth() + cpnlCompare->minimumSizeHint().width(),
                                 TWindowPlacement::OriginalWidth});
    const int menu = menuBar()->heightForWidth(across) > 0 ? menuBar()->heightForWidth(across)
                                                           : menuBar()->sizeHint().height();
    const int down = std::max(menu + topHeight + splTeach->handleWidth() + ResultsHeight() +
                                  statusBar()->sizeHint().height(),
                              TWindowPlacement::OriginalHeight);
    QSize size(across, down);
    // Never larger than the screen the window is on, frame included.
    const QMargins frame = TFormPlacement::FrameMarginsOf(this);
    const QRect area = TFormPlacement::ScreenFor(frameGeometry())->availableGeometry().marginsRemoved(frame);
    size = size.boundedTo(area.size());
    return size.expandedTo(minimumSizeHint()).boundedTo(area.size());
}

void TFormMain::FitWindow(int mainWidth, int topHeight, int checkWidth)
{
    // Layouts changed since (controls added, texts translated) tell their
    // new sizes first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The original sizes were drawn for a smaller font: grown to what the
    // controls need now.
    if (mainWidth == TWindowPlacement::OriginalMainWidth)
        mainWidth = std::max(mainWidth, MainPagesWidth());
    if (topHeight == TWindowPlacement::OriginalTopHeight)
        topHeight = std::max(topHeight, TopPaneHeight());
    if (checkWidth == TWindowPlacement::OriginalCheckWidth)
        checkWidth = std::max(checkWidth, CheckPanelWidth());
    const QSize size = DefaultSize(mainWidth, topHeight, checkWidth);
    resize(size);
    // The splitters get their final lengths when the window is laid out;
    // divided for those lengths now, they keep these sizes then.
    const int menu = menuBar()->heightForWidth(size.width()) > 0 ? menuBar()->heightForWidth(size.width())
                                                                 : menuBar()->sizeHint().height();
    const int middle = size.height() - menu - statusBar()->sizeHint().height();
    FitPanes(mainWidth, topHeight, checkWidth, size.width(), middle);
}

void TFormMain::FitPanes(int mainWidth, int topHeight, int checkWidth, int across, int down)
{
    // The window is as large as the panes and their neighbours' needs unless
    // the screen is smaller: then the panes give way.
    SetFirstPaneFitted(splMain, mainWidth, MainPagesWidth(), TeachPanelWidth(), across);
    SetFirstPaneFitted(splCheck, checkWidth, CheckPanelWidth(), cpnlCompare->sizeHint().width(), across);
    SetFirstPaneFitted(splTeach, topHeight, TopPaneHeight(), ResultsHeight(), down);
}

TWindowPlacement TFormMain::Placement() const
{
    // Position and state in the form placement's one notion of geometry.
    const TPlacementRecord record = formPlacement_->Placement();
    TWindowPlacement p;
    p.Maximized = record.ShowCmd == swMaximized;
    p.Position = QPoint(record.NormalPosition.Left, record.NormalPosition.Top);
    p.MainWidth = FirstPane(splMain);
    p.TopHeight = FirstPane(splTeach);
    p.CheckWidth = FirstPane(splCheck);
    return p;
}

void TFormMain::ApplyPlacement(const TWindowPlacement &placement)
{
    if (placement.Maximized) {
        // The panes are those of the maximized window; restored, it has its
        // default size.
        FitWindow(TWindowPlacement::OriginalMainWidth, TWindowPlacement::OriginalTopHeight, TWindowPlacement::OriginalCheckWidth);
        maximizedPanes_ = {placement.MainWidth, placement.TopHeight, placement.CheckWidth};
    } else {
        FitWindow(placement.MainWidth, placement.TopHeight, placement.CheckWidth);
    }
    TPlacementRecord record;
    record.NormalPosition = Bounds(placement.Position.x(), placement.Position.y(), width(), height());
    record.ShowCmd = placement.Maximized ? swMaximized : swNormal;
    formPlacement_->SetPlacement(record);
}

void TFormMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The window system may take a few steps to maximize the window: the
    // panes it had are set at each, until it is restored or the user moves
    // a splitter.
    if (maximizedPanes_.size() == 3 && isMaximized()) {
        SetFirstPane(splMain, maximizedPanes_[0], splMain->width());
        SetFirstPane(splTeach, maximizedPanes_[1], splTeach->height());
        SetFirstPane(splCheck, maximizedPanes_[2], splCheck->width());
    }
}

void TFormMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMaximized() && !isMinimized())
        maximizedPanes_.clear();
}

void TFormMain::KeepOnScreen() { formPlacement_->KeepOnScreen(); }

void TFormMain::mnuSizeResetClick()
{
    maximizedPanes_.clear();
    if (isMaximized() || isFullScreen())
        showNormal();
    FitWindow(TWindowPlacement::OriginalMainWidth, TWindowPlacement::OriginalTopHeight, TWindowPlacement::OriginalCheckWidth);
    KeepOnScreen();
}
