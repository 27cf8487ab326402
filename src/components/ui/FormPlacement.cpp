/*
 * Ties a window to its stored placement. An event filter on the form restores the placement when
 * the program shows the window and saves it when a close is followed by a hide. While the window
 * is visible, moves, resizes and state changes keep a copy in last_ for saving later. Saving and
 * restoring each open a fresh INI storage and publish it through current_ while the model's key
 * functions run and linked objects are signalled; current_ is cleared again even when something
 * throws. Geometry is the widget's frameless normal area, and frame margins are added only to keep
 * the whole window on a screen.
 */
#include "components/ui/FormPlacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "components/IniStore.h"
#include "components/ui/DrawUtilsQt.h"

namespace {

TRect RectOf(const QRect &r) { return FromQRect(r); }

} // namespace

TFormPlacement::TFormPlacement(QWidget *form) : QObject(form), form_(form)
{
    if (form) {
        form->installEventFilter(this);
        // A form that is not a top-level window starts with every option flag cleared.
        if (!form->isWindow())
            Options = 0;
    }
}

TFormPlacement::~TFormPlacement()
{
    // A form destroyed without closing: its last placement is kept.
    if (Active && restored_ && !saved_) {
        try {
            Save(last_, lastVisible_);
        } catch (...) {
            // Nothing to tell anybody while the window goes away.
        }
    }
}

void TFormPlacement::AddLink(TIniLink *link)
{
    if (std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

void TFormPlacement::RemoveLink(TIniLink *link) { links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end()); }

void TFormPlacement::SetMinMaxInfo(const TWinMinMaxInfo &info)
{
    minMax_ = info;
    ApplyLimits();
}

void TFormPlacement::SetPreventResize(bool on)
{
    if (on == preventResize_)
        return;
    preventResize_ = on;
    ApplyLimits();
}

void TFormPlacement::ApplyLimits()
{
    if (!form_)
        return;
    const bool visible = form_->isVisible();
    if (preventResize_) {
        // Freezing the current size makes the minimum equal the maximum, which SetPlacement checks
        // later so that it keeps the size.
        form_->setFixedSize(form_->size());
        form_->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    } else {
        form_->setMinimumSize(minMax_.MinTrackWidth, minMax_.MinTrackHeight);
        // A zero maximum means unlimited: MaxTrackWidth 0 gives QWIDGETSIZE_MAX. A zero minimum
        // passes straight through as no minimum.
        form_->setMaximumSize(minMax_.MaxTrackWidth > 0 ? minMax_.MaxTrackWidth : QWIDGETSIZE_MAX,
                              minMax_.MaxTrackHeight > 0 ? minMax_.MaxTrackHeight : QWIDGETSIZE_MAX);
        form_->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    }
    // Changing a window's flags hides it.
    if (visible && !form_->isVisible())
        form_->show();
}

QString TFormPlacement::StorageFileName() const
{
    // The registry option turns the default registry key into a path under the user's config
    // directory, with backslashes becoming directory separators and .ini appended.
    if (UseRegistry) {
        const std::string key = DefaultRegistryKey(QCoreApplication::applicationFilePath().toStdString(),
                                                   QCoreApplication::applicationName().toStdString(), true, "");
        QString path = QString::fromStdString(key).replace(QLatin1Char('\\'), QLatin1Char('/'));
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + path +
               QStringLiteral(".ini");
    }
    if (!IniFileName.isEmpty())
        return IniFileName;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') +
           QString::fromStdString(DefaultIniFileName(QCoreApplication::applicationFilePath().toStdString()));
}

std::string TFormPlacement::Section() const
{
    if (!IniSection.isEmpty())
        return IniSection.toStdString();
    return DefaultFormSection(form_ ? form_->metaObject()->className() : "");
}

TIniStore *TFormPlacement::IniObject() const { return current_ ? &current_->Store() : nullptr; }

std::unique_ptr<TIniPlacementStorage> TFormPlacement::OpenStorage() const
{
    const QString file = StorageFileName();
    // The file's directory is created first so that a first save into a new settings folder can
    // open its file.
    QDir().mkpath(QFileInfo(file).absolutePath());
    return std::make_unique<TIniPlacementStorage>(file.toStdString());
}

TPlacementScreen TFormPlacement::ScreenInfo() const
{
    // The screen size and logical DPI of the form's screen are passed to the model's reading and
    // writing of the keys.
    const QScreen *screen = form_ ? ScreenFor(form_->frameGeometry()) : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect g = screen->geometry();
    return TPlacementScreen{g.width(), g.height(), qRound(screen->logicalDotsPerInch())};
}

TPlacementRecord TFormPlacement::Placement() const
{
    TPlacementRecord p;
    if (!form_)
        return p;
    // For a maximised, minimised or full-screen form, geometry() is not the normal area, so
    // normalGeometry() is taken instead; full-screen is still recorded as swNormal.
    const bool special = form_->isMaximized() || form_->isMinimized() || form_->isFullScreen();
    p.ShowCmd = form_->isMinimized() ? swMinimized : form_->isMaximized() ? swMaximized : swNormal;
    p.NormalPosition = RectOf(special ? form_->normalGeometry() : form_->geometry());
    return p;
}

void TFormPlacement::SetPlacement(const TPlacementRecord &placement)
{
    if (!form_)
        return;
    if (!placement.NormalPosition.IsEmpty()) {
        QRect r = ToQRect(placement.NormalPosition);
        // A form of fixed size takes the position only.
        if (form_->minimumSize() == form_->maximumSize())
            r.setSize(form_->size());
        form_->setGeometry(r);
        KeepOnScreen();
    }
    switch (placement.ShowCmd) {
    case swMaximized:
        // Clearing the minimised bit makes a stored maximised state show the window maximised
        // rather than minimised.
        form_->setWindowState((form_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        break;
    case swMinimized:
        form_->setWindowState(form_->windowState() | Qt::WindowMinimized);
        break;
    default:
        break;
    }
}

QMargins TFormPlacement::FrameMarginsOf(const QWidget *window)
{
    if (const QWindow *handle = window ? window->windowHandle() : nullptr) {
        const QMargins margins = handle->frameMargins();
        if (!margins.isNull())
            return margins;
    }
    // Before the window is shown the window system has not told its frame:
    // a title bar and thin borders as most window managers draw them.
    if (!window)
        return {};
    const int border = 4;
    // Example: a font height of 16 gives a top margin of 16 + 8 + 4 = 28 and 4 on the other sides.
    return {border, window->fontMetrics().height() + 2 * border + 4, border, border};
}

QScreen *TFormPlacement::ScreenFor(const QRect &frame)
{
    // The probe point sits 8 pixels below the frame's top edge at its horizontal centre, roughly
    // inside the title bar.
    if (QScreen *screen = QGuiApplication::screenAt(QPoint(frame.center().x(), frame.top() + 8)))
        return screen;
    QScreen *best = QGuiApplication::primaryScreen();
    // Because the search starts at zero, a screen replaces the primary one only if it overlaps the
    // frame by some area.
    long long bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry() & frame;
        const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

void TFormPlacement::KeepOnScreen(QWidget *window)
{
    if (!window || window->isMaximized() || window->isFullScreen() || window->isMinimized())
        return;
    const QMargins frame = FrameMarginsOf(window);
    // The frame is added so that the title bar and borders are kept on the screen, not only the
    // client area.
    const QRect outer = window->geometry().marginsAdded(frame);
    const QScreen *screen = ScreenFor(outer);
    if (!screen)
        return;
    const TRect kept = ::KeepOnScreen(RectOf(outer), RectOf(screen->availableGeometry()));
    // Only the top-left corner is compared, and the size is kept. The frame offset is added back:
    // kept.Left 0 with a left frame of 4 gives a client x of 4.
    if (kept.Left != outer.left() || kept.Top != outer.top())
        window->setGeometry(QRect(QPoint(kept.Left + frame.left(), kept.Top + frame.top()), window->size()));
}

void TFormPlacement::KeepOnScreen() { KeepOnScreen(form_); }

void TFormPlacement::Remember()
{
    if (!form_)
        return;
    last_ = Placement();
    lastVisible_ = form_->isVisible();
}

void TFormPlacement::Save(const TPlacementRecord &placement, bool visible)
{
    std::unique_ptr<TIniPlacementStorage> storage = OpenStorage();
    // current_ stays set while the save runs so that linked objects can reach the storage through
    // IniObject from their signal handlers.
    current_ = storage.get();
    try {
        std::string active;
        if ((Options & fpActiveControl) && form_ && form_->focusWidget())
            active = form_->focusWidget()->objectName().toStdString();
        SavePlacementKeys(*storage, Section(), placement, ScreenInfo(), Options, Version, visible, active);
        // Links are signalled over a copy, so a handler that links or unlinks does not disturb the
        // loop.
        for (TIniLink *link : std::vector<TIniLink *>(links_))
            emit link->OnSavePlacement();
        // The flush comes after the links have written, so their keys are stored together with the
        // placement's.
        storage->Flush();
    } catch (...) {
        current_ = nullptr;
        // current_ is cleared before the exception goes on, so IniObject never returns the storage
        // after it has been freed.
        throw;
    }
    current_ = nullptr;
    // Marking the placement as saved stops the destructor from saving it again.
    saved_ = true;
    emit OnSavePlacement();
}

void TFormPlacement::SaveFormPlacement()
{
    if (!form_)
        return;
    Remember();
    Save(last_, lastVisible_);
}

void TFormPlacement::RestoreFormPlacement()
{
    if (!form_)
        return;
    std::unique_ptr<TIniPlacementStorage> storage = OpenStorage();
    current_ = storage.get();
    try {
        const TRestoredPlacement r =
            ReadPlacementKeys(*storage, Section(), Placement(), ScreenInfo(), Options, Version);
        // An outdated record, such as one whose stored FormVersion is below Version, applies
        // nothing and signals no link, though the flags below are still updated.
        if (!r.Outdated) {
            TPlacementRecord p = Placement();
            if (r.HasPosition)
                p.NormalPosition = r.Placement.NormalPosition;
            // With no stored state, the form is shown normal even if it is maximised now.
            p.ShowCmd = r.HasState ? r.State : swNormal;
            if (r.HasPosition || r.HasState)
                SetPlacement(p);
            // Focus returns to the named control only if that control is enabled and can take
            // focus.
            if (!r.ActiveControl.empty())
                if (auto *w = form_->findChild<QWidget *>(QString::fromStdString(r.ActiveControl));
                    w && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
                    w->setFocus(Qt::OtherFocusReason);
            for (TIniLink *link : std::vector<TIniLink *>(links_))
                emit link->OnRestorePlacement();
        }
    } catch (...) {
        current_ = nullptr;
        throw;
    }
    current_ = nullptr;
    restored_ = true;
    saved_ = false;
    // After reading, the window counts as restored and unsaved, and its new placement becomes the
    // copy the destructor would save.
    Remember();
    emit OnRestorePlacement();
}

bool TFormPlacement::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != form_)
        return false;
    try {
        switch (e->type()) {
        case QEvent::Show:
            // Before the window is mapped: it comes up where it was.
            if (Active && !e->spontaneous())
                RestoreFormPlacement();
            break;
        case QEvent::Close:
            // Records that a close event arrived, so that the next hide can be told apart from an
            // ordinary hide().
            closing_ = true;
            break;
        case QEvent::Hide:
            // Hidden after a close that went through: the form may close.
            if (closing_ && Active && restored_ && !e->spontaneous())
                SaveFormPlacement();
            closing_ = false;
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // Moves of a hidden form are not remembered, so the last visible placement is the one
            // that gets saved.
            if (form_->isVisible())
                Remember();
            break;
        default:
            break;
        }
    } catch (const std::exception &) {
        // A placement that cannot be read or written leaves the window as it is.
    }
    // The filter only observes; every event still reaches the form.
    return false;
}

TIniLink::TIniLink(QObject *parent) : QObject(parent) {}

TIniLink::~TIniLink()
{
    // Unlinking stops the placement from signalling a link that has been destroyed.
    if (placement_)
        placement_->RemoveLink(this);
}

void TIniLink::SetPlacement(TFormPlacement *placement)
{
    if (placement_ == placement)
        return;
    if (placement_)
        placement_->RemoveLink(this);
    placement_ = placement;
    if (placement)
        placement->AddLink(this);
}

// For example, the section Main gives Main\.
std::string TIniLink::RootSection() const { return placement_ ? placement_->Section() + "\\" : std::string(); }
