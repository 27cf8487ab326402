// Size and placement of the main window: its default size for the font and
// screen in use, the division of its panes, and keeping it on the screen.
#include "app/ui/uniMain.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include <algorithm>

#include "components/ui/CaptionPanel.h"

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

// The screen the window belongs on: the one that holds the middle of its
// title bar, else the one it overlaps most, else the primary one.
QScreen *ScreenFor(const QRect &frame)
{
    if (QScreen *screen = QGuiApplication::screenAt(QPoint(frame.center().x(), frame.top() + 8)))
        return screen;
    QScreen *best = QGuiApplication::primaryScreen();
    int bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry() & frame;
        const int area = common.isEmpty() ? 0 : common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

// The start of a span of `length` moved into [low, high) where it fits, to
// `low` where it does not.
int Clamp(int start, int length, int low, int high)
{
    if (start + length > high)
        start = high - length;
    return std::max(start, low);
}

} // namespace

QMargins TFormMain::FrameMargins() const
{
    if (const QWindow *window = windowHandle()) {
        const QMargins margins = window->frameMargins();
        if (!margins.isNull())
            return margins;
    }
    // Before the window is shown the window system has not told its frame.
    const int border = 4;
    return {border, fontMetrics().height() + 2 * border + 4, border, border};
}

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
                                 TWindowPlacement::PartWidth});
    const int menu = menuBar()->heightForWidth(across) > 0 ? menuBar()->heightForWidth(across)
                                                           : menuBar()->sizeHint().height();
    const int down = std::max(menu + topHeight + splTeach->handleWidth() + ResultsHeight() +
                                  statusBar()->sizeHint().height(),
                              TWindowPlacement::PartHeight);
    QSize size(across, down);
    // Never larger than the screen the window is on, frame included.
    const QMargins frame = FrameMargins();
    const QRect area = ScreenFor(frameGeometry())->availableGeometry().marginsRemoved(frame);
    size = size.boundedTo(area.size());
    return size.expandedTo(minimumSizeHint()).boundedTo(area.size());
}

void TFormMain::FitWindow(int mainWidth, int topHeight, int checkWidth)
{
    // Layouts changed since (controls added, texts translated) tell their
    // new sizes first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The Part's sizes were drawn for a smaller font: grown to what the
    // controls need now.
    if (mainWidth == TWindowPlacement::PartMainWidth)
        mainWidth = std::max(mainWidth, MainPagesWidth());
    if (topHeight == TWindowPlacement::PartTopHeight)
        topHeight = std::max(topHeight, TopPaneHeight());
    if (checkWidth == TWindowPlacement::PartCheckWidth)
        checkWidth = std::max(checkWidth, CheckPanelWidth());
    const QSize size = DefaultSize(mainWidth, topHeight, checkWidth);
    resize(size);
    // The splitters get their final lengths when the window is laid out;
    // divided for those lengths now, they keep these sizes then.
    const int menu = menuBar()->heightForWidth(size.width()) > 0 ? menuBar()->heightForWidth(size.width())
                                                                 : menuBar()->sizeHint().height();
    const int middle = size.height() - menu - statusBar()->sizeHint().height();
    SetFirstPane(splMain, mainWidth, size.width());
    SetFirstPane(splCheck, checkWidth, size.width());
    SetFirstPane(splTeach, topHeight, middle);
}

TWindowPlacement TFormMain::Placement() const
{
    TWindowPlacement p;
    p.Maximized = isMaximized();
    p.Position = (isMaximized() || isFullScreen() ? normalGeometry() : geometry()).topLeft();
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
        FitWindow(TWindowPlacement::PartMainWidth, TWindowPlacement::PartTopHeight, TWindowPlacement::PartCheckWidth);
        maximizedPanes_ = {placement.MainWidth, placement.TopHeight, placement.CheckWidth};
    } else {
        FitWindow(placement.MainWidth, placement.TopHeight, placement.CheckWidth);
    }
    setGeometry(QRect(placement.Position, size()));
    KeepOnScreen();
    if (placement.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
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

void TFormMain::KeepOnScreen()
{
    if (isMaximized() || isFullScreen())
        return;
    const QMargins frame = FrameMargins();
    const QRect outer = geometry().marginsAdded(frame);
    const QRect area = ScreenFor(outer)->availableGeometry();
    const QPoint corner(Clamp(outer.left(), outer.width(), area.left(), area.right() + 1),
                        Clamp(outer.top(), outer.height(), area.top(), area.bottom() + 1));
    if (corner != outer.topLeft())
        setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), size()));
}

void TFormMain::mnuSizeResetClick()
{
    maximizedPanes_.clear();
    if (isMaximized() || isFullScreen())
        showNormal();
    FitWindow(TWindowPlacement::PartMainWidth, TWindowPlacement::PartTopHeight, TWindowPlacement::PartCheckWidth);
    KeepOnScreen();
}
