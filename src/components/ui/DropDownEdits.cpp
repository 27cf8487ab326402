/*
 * Line edits with an embedded button and an optional popup window, plus file, folder and date
 * edits built on them. TCustomComboEdit keeps its state in model_ (button width, popup shown,
 * read-only). A button click or key reaches DoButtonClick, which opens or closes the popup.
 * OpenPopup and ClosePopup run the virtual steps WritePopupValue, ReadPopupValue,
 * ConfirmPopupValue and ApplyPopupValue that subclasses replace. TCustomDateEdit connects its date
 * model to the text through callbacks in CP1251 and pushes week and hint settings into the
 * calendar popup. Qt key events are turned into virtual-key codes and TShortCut values for the
 * models.
 */
#include "components/ui/DropDownEdits.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QUrl>

#include "components/FileUtils.h"
#include "components/ui/BrowseFolderDlg.h"
#include "components/ui/DrawUtilsQt.h"
#include "components/ui/PopupCalendar.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

using platform::FromCp1251;
using platform::ToCp1251;

// A pixmap of a logical size for drawing at the screen's pixel ratio.
QPixmap CanvasOf(int width, int height, qreal ratio)
{
    // The size is in device pixels and never below 1. For example, 10x4 at ratio 1.5 gives 15x6.
    // The transparent fill lets the button show wherever nothing is drawn.
    QPixmap pixmap(qMax(1, qRound(width * ratio)), qMax(1, qRound(height * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

int VirtualKeyOf(const QKeyEvent *e)
{
    const int k = e->key();
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    // The keypad plus and minus are checked before the switch; without the keypad modifier they
    // map to 0.
    if (keypad && k == Qt::Key_Plus)
        return VK_ADD;
    if (keypad && k == Qt::Key_Minus)
        return VK_SUBTRACT;
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: break;
    }
    // Qt's F-keys are consecutive, so Key_F4 gives 3 + VK_F4 - 3 = VK_F4, and the other F-keys
    // take the codes next to it.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return VK_F4 - 3 + (k - Qt::Key_F1);
    // Qt's codes for A-Z and 0-9 are their uppercase ASCII values, so they pass through unchanged.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return k;
    return 0;
}

TShortCut ShortCutOf(const QKeyEvent *e)
{
    // A key that maps to 0 still carries its Shift, Ctrl and Alt flags.
    TShortCut s = static_cast<TShortCut>(VirtualKeyOf(e));
    if (e->modifiers() & Qt::ShiftModifier)
        s |= scShift;
    if (e->modifiers() & Qt::ControlModifier)
        s |= scCtrl;
    if (e->modifiers() & Qt::AltModifier)
        s |= scAlt;
    return s;
}

// ---- popup window

TPopupWindow::TPopupWindow(TCustomComboEdit *owner) : QFrame(owner, Qt::Popup), owner_(owner)
{
    // The popup is a child window of the edit and stays hidden until ShowAt.
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    hide();
}

// The signal is connected to the owner's ClosePopup in SetPopup.
void TPopupWindow::FinishPopup(bool accept) { emit OnPopupClose(accept); }

// Polishing here puts the style's sizes in force before OpenPopup reads the window's width and
// height.
void TPopupWindow::FitToContents() { ensurePolished(); }

// Empty hooks: the date edit hands the open calendar its keys through these.
void TPopupWindow::PopupKeyDown(QKeyEvent *) {}

void TPopupWindow::PopupKeyPress(char) {}

void TPopupWindow::ShowAt(const QPoint &origin)
{
    // The window itself there, whatever frame the window system counts.
    setGeometry(QRect(origin, size()));
    show();
    raise();
}

void TPopupWindow::HideWindow()
{
    // hiding_ marks a hide the edit asked for, so hideEvent does not close the popup a second
    // time.
    hiding_ = true;
    hide();
    hiding_ = false;
}

void TPopupWindow::mousePressEvent(QMouseEvent *e)
{
    // A Qt::Popup window also gets presses made outside it; only presses inside reach the frame.
    if (rect().contains(e->position().toPoint())) {
        QFrame::mousePressEvent(e);
        return;
    }
    // A press outside closes the popup: on the edit's button it takes the
    // popup's value (and the press does not reach the button to open it
    // again); anywhere else it leaves the text as it was.
    const QPoint global = e->globalPosition().toPoint();
    TEditButton *button = owner_->Button();
    const bool onButton =
        button->isVisible() && QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).contains(global);
    // The attribute is also set back to false, so a press anywhere other than the button is
    // replayed to the widget under it.
    setAttribute(Qt::WA_NoMouseReplay, onButton);
    owner_->ClosePopup(onButton);
    e->accept();
}

void TPopupWindow::mouseReleaseEvent(QMouseEvent *e)
{
    // A left release inside the contents accepts the value; a release elsewhere, such as on the
    // frame, cancels.
    if (e->button() == Qt::LeftButton)
        FinishPopup(contentsRect().contains(e->position().toPoint()));
    QFrame::mouseReleaseEvent(e);
}

void TPopupWindow::keyPressEvent(QKeyEvent *e)
{
    // The edit keeps the keyboard.
    owner_->keyPressEvent(e);
}

void TPopupWindow::hideEvent(QHideEvent *e)
{
    QFrame::hideEvent(e);
    // Closed by the window system (another window came up): no value taken.
    if (!hiding_ && owner_->PopupVisible())
        owner_->ClosePopup(false);
}

// ---- the button inside the edit

TEditButton::TEditButton(TCustomComboEdit *edit) : TExSpeedButton(edit), edit_(edit)
{
    // At home inside a line edit: a frame only under the mouse, the glyph
    // in its colours.
    SetFlat(true);
    SetGrayedInactive(false);
    setCursor(Qt::ArrowCursor);
}

void TEditButton::Click()
{
    // The press that set noAction_ already closed the popup with its value; this click is
    // swallowed once so the popup does not open again.
    if (noAction_) {
        noAction_ = false;
        return;
    }
    TExSpeedButton::Click();
}

void TEditButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        // This must be decided before the base press handler runs, because the click follows that
        // handler.
        noAction_ = edit_->Popup() && edit_->PopupVisible();
        if (!noAction_) {
            // The edit takes focus only when it can be tabbed to, is enabled, and does not already
            // have it.
            if ((edit_->focusPolicy() & Qt::TabFocus) && edit_->isEnabled() && !edit_->hasFocus())
                edit_->setFocus(Qt::MouseFocusReason);
        } else {
            edit_->ClosePopup(true);
        }
    }
    TExSpeedButton::mousePressEvent(e);
}

void TEditButton::paintEvent(QPaintEvent *e)
{
    TExSpeedButton::paintEvent(e);
    // When the button is not pressed, two lines on its left edge in the button and light colours
    // set it off from the text.
    if (State() == bsDown || State() == bsExclusive)
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::Button));
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(1, 1, 1, height() - 2);
}

// ---- combo edit

TCustomComboEdit::TCustomComboEdit(QWidget *parent) : QLineEdit(parent)
{
    button_ = new TEditButton(this);
    // Clicks pass the model's check first, so a disallowed click does nothing.
    connect(button_, &TExSpeedButton::clicked, this, [this] {
        if (model_.ButtonClickAllowed())
            DoButtonClick();
    });
    // The signal goes through the virtual TextChanged, so the date edit can hold back the changes
    // it makes while formatting.
    connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
    PlaceButton();
}

TCustomComboEdit::~TCustomComboEdit()
{
    // The popup goes while the edit is whole, without taking a value.
    if (popup_) {
        // The model is marked closed before delete. The popup's hideEvent then finds no open popup
        // and does not call back into the edit.
        disconnect(popup_, nullptr, this, nullptr);
        model_.PopupClosed();
        delete popup_;
        popup_ = nullptr;
    }
}

void TCustomComboEdit::SetPopup(TPopupWindow *popup)
{
    if (popup_ == popup)
        return;
    // The edit owns its popup: the old one is closed without taking its value and then deleted.
    // Passing null leaves the edit without a popup.
    if (popup_) {
        if (model_.PopupVisible())
            ClosePopup(false);
        delete popup_;
    }
    popup_ = popup;
    model_.SetHasPopup(popup != nullptr);
    if (popup)
        connect(popup, &TPopupWindow::OnPopupClose, this, &TCustomComboEdit::ClosePopup);
}

void TCustomComboEdit::PlaceButton()
{
    const bool visible = model_.ButtonVisible();
    const int bw = visible ? model_.ButtonWidth() : 0;
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this) : 0;
    // The button sits inside the frame on the right, or on the left in right-to-left layouts. For
    // example, a width of 120, a frame of 2 and a button of 20 give x = 98.
    const int x = layoutDirection() == Qt::RightToLeft ? frame : width() - frame - bw;
    button_->setGeometry(x, frame, bw, qMax(0, height() - 2 * frame));
    button_->setVisible(visible);
    if (layoutDirection() == Qt::RightToLeft)
        setTextMargins(bw + 1, 0, 0, 0);
    else
        setTextMargins(0, 0, bw + 1, 0);
}

void TCustomComboEdit::SetButtonWidth(int width)
{
    // The model decides whether the width changes, given the edit's width and whether the native
    // window exists yet. If it refuses, nothing is redrawn.
    if (!model_.SetButtonWidth(width, this->width(), !testAttribute(Qt::WA_WState_Created)))
        return;
    // The ellipsis glyph is laid out for the button width, so it must be drawn again.
    if (glyphKind_ == gkEllipsis)
        RebuildGlyph();
    PlaceButton();
    updateGeometry();
}

QString TCustomComboEdit::ButtonHint() const { return button_->toolTip(); }

void TCustomComboEdit::SetButtonHint(const QString &hint) { button_->setToolTip(hint); }

// Read-only is worked out by the model from DirectInput, ReadOnly and the popup state, and is
// applied again after each of them changes.
void TCustomComboEdit::ApplyReadOnly() { QLineEdit::setReadOnly(model_.EditReadOnly()); }

void TCustomComboEdit::SetDirectInput(bool on)
{
    model_.SetDirectInput(on);
    ApplyReadOnly();
}

void TCustomComboEdit::SetReadOnly(bool on)
{
    model_.SetReadOnly(on);
    ApplyReadOnly();
}

QPixmap TCustomComboEdit::Glyph() const { return button_->Glyph(); }

void TCustomComboEdit::SetGlyph(const QPixmap &glyph)
{
    // Marking the glyph as custom keeps RebuildGlyph from replacing it.
    glyphKind_ = gkCustom;
    button_->SetGlyph(glyph);
}

int TCustomComboEdit::NumGlyphs() const { return button_->NumGlyphs(); }

void TCustomComboEdit::SetNumGlyphs(int count)
{
    // Only custom glyphs take the count given: drop-down and ellipsis glyphs always have 1 image,
    // and the default glyph has its own count.
    switch (glyphKind_) {
    case gkDropDown:
    case gkEllipsis:
        count = 1;
        break;
    case gkDefault:
        count = DefaultNumGlyphs();
        break;
    default:
        break;
    }
    button_->SetNumGlyphs(count);
}

void TCustomComboEdit::SetGlyphKind(int kind)
{
    if (kind == glyphKind_)
        return;
    glyphKind_ = kind;
    RebuildGlyph();
    // The default glyph makes the button at least 6 pixels wider than the glyph. For example, a
    // 16-pixel glyph and a 14-pixel button give 22. The drop-down arrow takes the scroll bar's
    // width.
    if (kind == gkDefault && !button_->Glyph().isNull()) {
        SetButtonWidth(qMax(button_->ButtonGlyph().GlyphSize().width() + 6, ButtonWidth()));
    } else if (kind == gkDropDown) {
        SetButtonWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    }
}

void TCustomComboEdit::RebuildGlyph()
{
    const qreal ratio = devicePixelRatioF();
    switch (glyphKind_) {
    case gkDefault:
        button_->SetGlyph(DefaultGlyph());
        button_->SetNumGlyphs(DefaultNumGlyphs());
        break;
    case gkDropDown: {
        // The arrow is half the font height plus 2 pixels, at least 8. A font height of 16 gives
        // 10.
        const int side = qMax(8, fontMetrics().height() / 2 + 2);
        QPixmap arrow = CanvasOf(side, side, ratio);
        QPainter p(&arrow);
        QStyleOption opt;
        opt.initFrom(this);
        opt.rect = QRect(0, 0, side, side);
        opt.state |= QStyle::State_Enabled;
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &opt, &p, this);
        p.end();
        button_->SetGlyph(arrow);
        button_->SetNumGlyphs(1);
        break;
    }
    case gkEllipsis: {
        // The dot positions depend on the button width; each dot is 2x2 pixels, one row down on a
        // canvas 4 pixels high.
        const TEllipsisGlyph g = EllipsisGlyphFor(ButtonWidth());
        QPixmap dots = CanvasOf(g.Width, 4, ratio);
        QPainter p(&dots);
        for (int x : g.Dots)
            p.fillRect(QRectF(x, 1, 2, 2), palette().color(QPalette::ButtonText));
        p.end();
        button_->SetGlyph(dots);
        button_->SetNumGlyphs(1);
        break;
    }
    // A custom glyph is left as it is.
    default:
        break;
    }
}

bool TCustomComboEdit::ButtonWidthStored() const
{
    // The width counts as stored only when it differs from what the glyph kind implies, given the
    // default glyph's width and the scroll bar extent.
    const int glyph = glyphKind_ == gkDefault && !button_->Glyph().isNull() ? button_->ButtonGlyph().GlyphSize().width()
                                                                             : 0;
    return ButtonWidth() != ImpliedButtonWidth(static_cast<TGlyphKind>(glyphKind_), glyph,
                                                style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

void TCustomComboEdit::TextChanged()
{
    // While the popup is open, text changes go to PopupTextChanged instead of the changed signal.
    if (model_.PopupVisible())
        PopupTextChanged();
    else
        emit changed();
}

void TCustomComboEdit::DoButtonClick()
{
    // The signal fires first, then the popup is toggled. Subclasses call this first and then run
    // their own dialogs.
    emit OnButtonClick();
    if (!popup_)
        return;
    if (model_.PopupVisible())
        ClosePopup(true);
    else
        OpenPopup(true);
}

void TCustomComboEdit::OpenPopup(bool disableEdit)
{
    if (!popup_ || !model_.CanOpenPopup())
        return;
    // The popup must be sized before its width and height decide where it goes.
    popup_->FitToContents();
    const QRect edit(mapToGlobal(QPoint(0, 0)), size());
    const TPoint origin = PopupOrigin(FromQRect(edit), TSize{popup_->width(), popup_->height()},
                                      FromQRect(AvailableScreenArea(this)), model_.PopupAlign());
    // An empty text reaches the popup as a null QVariant. The value is written before the popup
    // shows.
    WritePopupValue(text().isEmpty() ? QVariant() : QVariant(text()));
    if (focusPolicy() != Qt::NoFocus && isEnabled())
        setFocus(Qt::OtherFocusReason);
    ShowPopupAt(QPoint(origin.X, origin.Y));
    // The model learns of the popup only after it shows. The read-only state is then applied
    // again, since disableEdit can lock the edit while the popup is open.
    model_.PopupOpened(disableEdit);
    ApplyReadOnly();
}

void TCustomComboEdit::ShowPopupAt(const QPoint &origin) { popup_->ShowAt(origin); }

void TCustomComboEdit::HidePopupWindow() { popup_->HideWindow(); }

void TCustomComboEdit::ClosePopup(bool accept)
{
    // Closing twice, or without a popup, does nothing.
    if (!popup_ || !model_.PopupVisible())
        return;
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // The value is read before the popup hides. The model is marked closed before the focus moves,
    // so the focus and hide handlers already see the popup closed.
    QVariant value = ReadPopupValue();
    HidePopupWindow();
    model_.PopupClosed();
    if (isEnabled() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::OtherFocusReason);
    ApplyReadOnly();
    update();
    // The value is taken only when the close accepts, the subclass confirms it and the edit may be
    // modified. Confirming may change the value first.
    if (accept && ConfirmPopupValue(value) && CanModify()) {
        ApplyPopupValue(value);
        if (hasFocus() && DirectInput())
            selectAll();
    }
}

bool TCustomComboEdit::ConfirmPopupValue(QVariant &) { return true; }

void TCustomComboEdit::ApplyPopupValue(const QVariant &value)
{
    const QString text = value.toString();
    // Setting the same text again does not mark the edit as modified.
    if (this->text() == text)
        return;
    setText(text);
    setModified(true);
}

void TCustomComboEdit::WritePopupValue(const QVariant &value)
{
    if (popup_)
        popup_->WriteValue(value);
}

// Without a popup, an empty string stands for the value.
QVariant TCustomComboEdit::ReadPopupValue() { return popup_ ? popup_->ReadValue() : QVariant(QString()); }

bool TCustomComboEdit::ComboKeyDown(QKeyEvent *e)
{
    // Only a key the model maps to a button click is handled here. It is accepted even when the
    // click is not allowed.
    if (model_.KeyDown(ShortCutOf(e)) != TComboAction::ButtonClick)
        return false;
    if (model_.ButtonClickAllowed())
        DoButtonClick();
    e->accept();
    return true;
}

bool TCustomComboEdit::ComboKeyPress(QKeyEvent *e)
{
    // Only Return, Enter and Escape become characters; every other key goes to the model as '\0'.
    char c = 0;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        c = '\r';
    else if (e->key() == Qt::Key_Escape)
        c = '\x1B';
    switch (model_.KeyPress(c)) {
    case TComboAction::ClosePopupAccept:
    case TComboAction::ClosePopupCancel:
        // Only Return accepts; Escape and the model's other closing keys cancel.
        ClosePopup(c == '\r');
        e->accept();
        return true;
    case TComboAction::DialogKey:
        // Passed on to the window: its default or cancel button.
        if (c == '\r')
            QLineEdit::keyPressEvent(e);
        e->ignore();
        return true;
    default:
        return false;
    }
}

void TCustomComboEdit::keyPressEvent(QKeyEvent *e)
{
    // The order matters: button keys first, then popup and dialog keys, then normal editing.
    if (ComboKeyDown(e) || ComboKeyPress(e))
        return;
    QLineEdit::keyPressEvent(e);
}

void TCustomComboEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // PopupFocusReason is the popup itself taking focus, so the popup stays open; any other focus
    // loss closes it without a value.
    if (e->reason() != Qt::PopupFocusReason && model_.PopupVisible())
        ClosePopup(false);
}

void TCustomComboEdit::mousePressEvent(QMouseEvent *e)
{
    if (popup_ && e->button() == Qt::LeftButton) {
        // If the edit cannot take the focus, the press is dropped. An open popup closes without
        // taking its value.
        setFocus(Qt::MouseFocusReason);
        if (!hasFocus())
            return;
        if (model_.PopupVisible())
            ClosePopup(false);
    }
    QLineEdit::mousePressEvent(e);
}

void TCustomComboEdit::resizeEvent(QResizeEvent *e)
{
    QLineEdit::resizeEvent(e);
    PlaceButton();
}

void TCustomComboEdit::changeEvent(QEvent *e)
{
    QLineEdit::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // The glyphs and the button size depend on the font and the style, so both are rebuilt.
        RebuildGlyph();
        PlaceButton();
        updateGeometry();
        break;
    case QEvent::LayoutDirectionChange:
        PlaceButton();
        if (popup_)
            popup_->setLayoutDirection(layoutDirection());
        break;
    default:
        break;
    }
}

QSize TCustomComboEdit::sizeHint() const
{
    QSize s = QLineEdit::sizeHint();
    const QSize glyph = button_->ButtonGlyph().GlyphSize();
    // The edit is made tall enough for the glyph plus 6 pixels.
    s.setHeight(qMax(s.height(), glyph.height() + 6));
    return s;
}

QSize TCustomComboEdit::minimumSizeHint() const
{
    QSize s = QLineEdit::minimumSizeHint();
    s.setWidth(s.width() + (model_.ButtonVisible() ? ButtonWidth() : 0));
    // The qualified call avoids the virtual sizeHint. TCustomDateEdit::sizeHint calls
    // minimumSizeHint, so a virtual call here would loop forever.
    s.setHeight(qMax(s.height(), TCustomComboEdit::sizeHint().height()));
    return s;
}

// ---- file and folder edits

TFileDirEdit::TFileDirEdit(QWidget *parent) : TCustomComboEdit(parent) { SetGlyphKind(gkDefault); }

QPixmap TFileDirEdit::DefaultGlyph() const
{
    // A folder icon at least 16 pixels square, at the edit's pixel ratio.
    const int side = qMax(16, fontMetrics().height());
    return style()->standardIcon(QStyle::SP_DirIcon, nullptr, this).pixmap(QSize(side, side), devicePixelRatioF());
}

void TFileDirEdit::SetAcceptFiles(bool on)
{
    acceptFiles_ = on;
    // Drops are accepted only while AcceptFiles is on.
    setAcceptDrops(on);
}

void TFileDirEdit::TakeDroppedName(const QString &name) { setText(name); }

void TFileDirEdit::FireBeforeDialog(QString &name, bool &action)
{
    if (OnBeforeDialog)
        OnBeforeDialog(name, action);
}

void TFileDirEdit::FireAfterDialog(QString &name, bool &action)
{
    if (OnAfterDialog)
        OnAfterDialog(name, action);
}

namespace {

QString ConvertNames(const QString &text, bool multiple, std::string (*convert)(std::string_view))
{
    // A single name is converted whole. A list is split on ';', and names whose conversion comes
    // back empty are left out of the result.
    if (!multiple)
        return QString::fromStdString(convert(text.toStdString()));
    QStringList out;
    for (const QString &name : text.split(QLatin1Char(';'))) {
        const QString converted = QString::fromStdString(convert(name.toStdString()));
        if (!converted.isEmpty())
            out << converted;
    }
    return out.join(QLatin1Char(';'));
}

QStringList DroppedNames(const QMimeData *data)
{
    QStringList names;
    if (!data || !data->hasUrls())
        return names;
    // Only local-file URLs count; others are skipped.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    return names;
}

} // namespace

QString TFileDirEdit::LongNames() const { return ConvertNames(text(), multipleDirs_, LongPathOf); }

QString TFileDirEdit::ShortNames() const { return ConvertNames(text(), multipleDirs_, ShortPathOf); }

void TFileDirEdit::dragEnterEvent(QDragEnterEvent *e)
{
    // A drag is accepted only when it carries at least one local file and AcceptFiles is on;
    // otherwise the line edit handles it as text.
    if (acceptFiles_ && !DroppedNames(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        TCustomComboEdit::dragEnterEvent(e);
}

void TFileDirEdit::dragMoveEvent(QDragMoveEvent *e)
{
    if (acceptFiles_ && !DroppedNames(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        TCustomComboEdit::dragMoveEvent(e);
}

void TFileDirEdit::dropEvent(QDropEvent *e)
{
    const QStringList names = acceptFiles_ ? DroppedNames(e->mimeData()) : QStringList();
    if (names.isEmpty()) {
        TCustomComboEdit::dropEvent(e);
        return;
    }
    // Whole names, however long.
    ClearNames();
    for (const QString &name : names) {
        TakeDroppedName(name);
        if (!multipleDirs_)
            break;
    }
    e->acceptProposedAction();
    emit OnDropFiles();
}

TDirectoryEdit::TDirectoryEdit(QWidget *parent) : TFileDirEdit(parent) {}

void TDirectoryEdit::TakeDroppedName(const QString &name)
{
    const std::string path = name.toStdString();
    // A dropped file gives its folder, while a dropped folder stays as it is. In multiple mode,
    // names are appended with ';'.
    const QString taken = FileExists(path) ? QString::fromStdString(ExtractFilePath(path)) : name;
    if (MultipleDirs() && !text().isEmpty())
        setText(text() + QLatin1Char(';') + taken);
    else
        setText(taken);
}

void TDirectoryEdit::DoButtonClick()
{
    // The base runs first: it emits the click signal and toggles any popup.
    TFileDirEdit::DoButtonClick();
    QString name = text();
    bool action = true;
    // The before hook may change the starting name or cancel the dialog.
    FireBeforeDialog(name, action);
    if (!action)
        return;
    const QString root = QStringLiteral("/");
    // The start folder is the text, else the last folder used, else "/". A folder that does not
    // exist falls back to "/".
    if (name.isEmpty())
        name = initialDir_.isEmpty() ? root : initialDir_;
    if (!DirectoryExists(name.toStdString()))
        name = root;
    if (dialogKind_ == dkWin32) {
        action = ChooseFolder(name, dialogText_, HelpContext);
    } else {
        QFileDialog::Options options = QFileDialog::ShowDirsOnly;
        // The Qt dialog stays read-only unless sdAllowCreate is set. An empty result means it was
        // cancelled.
        if (!(DialogOptions & sdAllowCreate))
            options |= QFileDialog::ReadOnly;
        const QString chosen = QFileDialog::getExistingDirectory(this, dialogText_, name, options);
        action = !chosen.isEmpty();
        if (action)
            name = chosen;
    }
    if (isEnabled())
        setFocus(Qt::OtherFocusReason);
    // The after hook may change the chosen name or refuse it.
    FireAfterDialog(name, action);
    if (!action)
        return;
    deselect();
    // In multiple mode, with existing text, the choice is appended after ';'; otherwise it
    // replaces the text.
    if (text().isEmpty() || !MultipleDirs())
        setText(name);
    else
        setText(text() + QLatin1Char(';') + name);
    // Only an existing folder is remembered as the next starting point.
    if (!name.isEmpty() && DirectoryExists(name.toStdString()))
        initialDir_ = name;
}

// ---- date edit

TCustomDateEdit::TCustomDateEdit(QWidget *parent) : TCustomComboEdit(parent)
{
    // The date model reads and writes the edit's text only through these callbacks, converting to
    // and from CP1251.
    model_date_.GetText = [this] { return ToCp1251(displayText()); };
    model_date_.SetText = [this](const std::string &t) { setText(FromCp1251(t)); };
    model_date_.OnMaskChanged = [this](const std::string &mask) { ApplyMask(mask); };
    model_date_.OnSelectAll = [this] { selectAll(); };
    popupColor_ = palette().color(QPalette::Window);
    // The mask is applied before the popup exists, and the calendar gets its settings when it is
    // created.
    ApplyMask(model_date_.EditMask());
    CreatePopup();
    SetGlyphKind(gkDefault);
}

TCustomDateEdit::~TCustomDateEdit()
{
    // The callbacks capture this, so they are cleared before the edit's members and bases are
    // destroyed.
    model_date_.GetText = nullptr;
    model_date_.SetText = nullptr;
    model_date_.OnMaskChanged = nullptr;
    model_date_.OnSelectAll = nullptr;
}

void TCustomDateEdit::ApplyMask(const std::string &mask)
{
    // "!99/99/9999;1; ": digits that may be left blank, the locale's
    // separator for "/", the blank character after the last ";".
    const size_t semi = mask.find(';');
    // For example, "!99/99/9999;1; " with the separator '.' becomes "!00.00.0000; ". A '9' becomes
    // Qt's optional digit '0', the middle field is dropped, and the last character is the blank.
    // An empty mask gets a blank of ' '.
    const std::string body = mask.substr(0, semi);
    const char blank = mask.empty() ? ' ' : mask.back();
    const char sep = DateLocale().DateSeparator;
    static const std::string special = "AaNnXx90Dd#HhBb><!\\[]{}";
    std::string qt;
    for (char c : body) {
        if (c == '9')
            qt += '0';
        else if (c == '/') {
            // A separator that is one of Qt's mask characters is escaped so it shows literally.
            if (special.find(sep) != std::string::npos)
                qt += '\\';
            qt += sep;
        } else
            qt += c;
    }
    qt += ';';
    qt += blank;
    setInputMask(FromCp1251(qt));
}

QSize TCustomDateEdit::minimumSizeHint() const
{
    // The whole date shows, whatever the font.
    QSize s = TCustomComboEdit::minimumSizeHint();
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    // The width is a sample date in the current format plus one '0', with the text margins and the
    // style's frame added; the height stays as it was.
    const QString widest = FromCp1251(FormatDateTime(model_date_.DateFormat(), EncodeDate(2000, 12, 28)));
    const QMargins margins = textMargins();
    const int text = fontMetrics().horizontalAdvance(widest + QLatin1Char('0')) + margins.left() + margins.right();
    const QSize need = style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(text, fontMetrics().height()), this);
    return s.expandedTo(QSize(need.width(), s.height()));
}

QSize TCustomDateEdit::sizeHint() const { return TCustomComboEdit::sizeHint().expandedTo(minimumSizeHint()); }

void TCustomDateEdit::RefreshDateMask()
{
    model_date_.RefreshDateMask();
    // The calendar gets its settings again after the mask is refreshed.
    PushCalendarSettings();
}

void TCustomDateEdit::SetDate(TDateTime date)
{
    model_date_.SetDate(date);
    // The edit's modified flag follows the model's.
    setModified(model_date_.Modified);
}

void TCustomDateEdit::SetDateAndSelect(TDateTime date)
{
    // The model reads DirectInput, so it is copied before each use.
    model_date_.DirectInput = DirectInput();
    model_date_.SetDateAndSelect(date);
    setModified(model_date_.Modified);
}

void TCustomDateEdit::SetBlanksChar(int c)
{
    model_date_.SetBlanksChar(static_cast<char>(c));
}

void TCustomDateEdit::SetYearDigits(int digits) { model_date_.SetYearDigits(static_cast<TYearDigits>(digits)); }

QString TCustomDateEdit::DialogTitle() const { return FromCp1251(model_date_.DialogTitle); }

void TCustomDateEdit::SetDialogTitle(const QString &title) { model_date_.DialogTitle = ToCp1251(title); }

QColor TCustomDateEdit::PopupColor() const { return Popup() ? Popup()->palette().color(QPalette::Window) : popupColor_; }

void TCustomDateEdit::SetPopupColor(const QColor &color)
{
    popupColor_ = color;
    if (Popup()) {
        QPalette pal = Popup()->palette();
        pal.setColor(QPalette::Window, color);
        Popup()->setPalette(pal);
    }
}

void TCustomDateEdit::SetStartOfWeek(int day)
{
    // The day is clamped to 0..6. An unchanged day does not push settings to the calendar again.
    const auto d = static_cast<TDayOfWeek>(qBound(0, day, 6));
    if (d == startOfWeek_)
        return;
    startOfWeek_ = d;
    PushCalendarSettings();
}

void TCustomDateEdit::SetWeekends(int days)
{
    if (days == weekends_)
        return;
    // One bit per day; only the low 7 bits are kept.
    weekends_ = days & 0x7F;
    PushCalendarSettings();
}

void TCustomDateEdit::SetWeekendColor(const QColor &color)
{
    if (color == weekendColor_)
        return;
    weekendColor_ = color;
    PushCalendarSettings();
}

QStringList TCustomDateEdit::CalendarHints() const
{
    QStringList hints;
    for (const std::string &h : model_date_.CalendarHints())
        hints << FromCp1251(h);
    return hints;
}

void TCustomDateEdit::SetCalendarHints(const QStringList &hints)
{
    std::vector<std::string> lines;
    for (const QString &h : hints)
        lines.push_back(ToCp1251(h));
    model_date_.SetCalendarHints(std::move(lines));
    PushCalendarSettings();
}

void TCustomDateEdit::PushCalendarSettings()
{
    // Without a popup there is nothing to push. CreatePopup pushes the settings, so a new calendar
    // gets the current ones.
    if (Popup())
        ApplyCalendarSettings(Popup(), startOfWeek_, static_cast<TDaysOfWeek>(weekends_), weekendColor_,
                              CalendarHints());
}

void TCustomDateEdit::CreatePopup()
{
    // SetPopup takes ownership; the stored colour and settings are then applied to the new popup.
    SetPopup(NewPopupCalendar(this));
    SetPopupColor(popupColor_);
    PushCalendarSettings();
}

void TCustomDateEdit::SetCalendarStyle(int style)
{
    // Dialog mode deletes the popup, so DoButtonClick runs RunDateDialog instead.
    if (style == csPopup && !Popup())
        CreatePopup();
    else if (style == csDialog && Popup())
        SetPopup(nullptr);
}

QPixmap TCustomDateEdit::DefaultGlyph() const
{
    // A small calendar leaf, and its disabled look beside it.
    const int h = qMax(12, fontMetrics().height() - 2);
    // The pixmap holds two cells side by side, enabled on the left and disabled on the right. For
    // example, a font height of 16 gives h = 14, w = 16 and a 32x14 pixmap.
    const int w = h * 7 / 6;
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = CanvasOf(2 * w, h, ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    for (int image = 0; image < 2; ++image) {
        const bool enabled = image == 0;
        const QRectF leaf(image * w + 1.5, 1.5, w - 3, h - 3);
        const QColor ink = enabled ? pal.color(QPalette::Active, QPalette::ButtonText)
                                   : pal.color(QPalette::Disabled, QPalette::ButtonText);
        const QColor band = enabled ? QColor(0xC0, 0x30, 0x30) : pal.color(QPalette::Disabled, QPalette::ButtonText);
        p.setPen(QPen(ink, 1));
        p.setBrush(pal.color(QPalette::Base));
        p.drawRect(leaf);
        p.fillRect(QRectF(leaf.left(), leaf.top(), leaf.width(), leaf.height() / 4 + 1), band);
        const qreal cell = (leaf.width() - 2) / 4;
        const qreal top = leaf.top() + leaf.height() / 4 + 2;
        // The leaf has a coloured band on top and two rows of three squares in the ink colour.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                p.fillRect(QRectF(leaf.left() + 1.5 + col * cell * 1.3, top + row * cell * 1.2, cell * 0.8, cell * 0.8),
                           ink);
    }
    p.end();
    return pixmap;
}

void TCustomDateEdit::WritePopupValue(const QVariant &)
{
    // The value worked out from the text is ignored; the calendar gets the date the model gives.
    if (Popup())
        Popup()->WriteValue(QVariant(model_date_.PopupDate()));
}

bool TCustomDateEdit::ConfirmPopupValue(QVariant &value)
{
    // A null value becomes date 0. The hook is handed to the model on each call, and the model may
    // change the date before it is returned.
    TDateTime d = value.isNull() ? 0 : value.toDouble();
    model_date_.OnAcceptDate = OnAcceptDate;
    const bool ok = model_date_.ConfirmPopupValue(d);
    value = QVariant(d);
    return ok;
}

void TCustomDateEdit::ApplyPopupValue(const QVariant &value)
{
    // The edit is marked modified only when the model reports a change.
    if (model_date_.ApplyPopupValue(value.toDouble()))
        setModified(true);
}

void TCustomDateEdit::TextChanged()
{
    // Text the model writes while formatting raises no changed signal.
    if (model_date_.Formatting())
        return;
    TCustomComboEdit::TextChanged();
}

void TCustomDateEdit::DoButtonClick()
{
    TCustomComboEdit::DoButtonClick();
    // Only dialog mode runs the dialog here; popup mode was already handled by the base.
    if (CalendarStyle() != csDialog)
        return;
    TDateTime d = Date();
    bool action = RunDateDialog(d, DialogTitle(), startOfWeek_, static_cast<TDaysOfWeek>(weekends_), weekendColor_,
                                CalendarHints());
    if (isEnabled())
        setFocus(Qt::OtherFocusReason);
    if (!action)
        return;
    // The hook may still refuse a date the user picked in the dialog.
    if (OnAcceptDate)
        OnAcceptDate(d, action);
    if (!action)
        return;
    SetDate(d);
    if (hasFocus() && DirectInput())
        selectAll();
}

void TCustomDateEdit::keyPressEvent(QKeyEvent *e)
{
    // Whether the popup is open is read once, before any handler can open or close it.
    const bool open = PopupVisible();
    const bool anyModifier = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    model_date_.DirectInput = DirectInput();
    // Whether the model took the key: handed on to the open calendar or
    // handled by the model itself; otherwise the edit gets it.
    const auto taken = [this, e](TDateKeyResult result, const auto &toPopup) {
        switch (result) {
        case TDateKeyResult::ToPopup:
            toPopup();
            break;
        case TDateKeyResult::Handled:
            setModified(isModified() || model_date_.Modified);
            break;
        default:
            return false;
        }
        e->accept();
        return true;
    };
    // The order is: the model's key handling, then button keys, then typed characters for the
    // model, then popup and dialog keys, then normal editing.
    if (taken(model_date_.KeyDown(VirtualKeyOf(e), anyModifier, open), [&] { Popup()->PopupKeyDown(e); }))
        return;
    if (ComboKeyDown(e))
        return;
    const QString typed = e->text();
    // Only single characters typed without Ctrl or Alt go to the model. A character that has no
    // CP1251 form reaches it as '\0'.
    if (typed.size() == 1 && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const std::string c = ToCp1251(typed);
        if (taken(model_date_.KeyPress(c.empty() ? '\0' : c[0], open), [&] { Popup()->PopupKeyPress(c[0]); }))
            return;
    }
    if (ComboKeyPress(e))
        return;
    QLineEdit::keyPressEvent(e);
}

void TCustomDateEdit::focusOutEvent(QFocusEvent *e)
{
    TCustomComboEdit::focusOutEvent(e);
    // Leaving the edit for another control (not for the popup, and not
    // because another program came to the front).
    if (!CheckOnExit() || e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason)
        return;
    try {
        // The model throws EConvertError when the text is no valid date.
        model_date_.CheckExit();
    } catch (const EConvertError &) {
        // The edit keeps the focus and the user is told why.
        const QString message = InvalidDateMessage();
        // The reaction waits until the focus change in progress has finished; then the edit takes
        // the focus back, selects its text and shows the error.
        QTimer::singleShot(0, this, [this, message] {
            setFocus(Qt::OtherFocusReason);
            selectAll();
            ShowControlError(this, message);
        });
    }
}

QString TCustomDateEdit::InvalidDateMessage() const
{
    // The text as the date was read from, blanks of the mask included.
    return tr("''%1'' is not a valid date").arg(displayText());
}

void TCustomDateEdit::changeEvent(QEvent *e)
{
    TCustomComboEdit::changeEvent(e);
    // The locale's date format may have changed: new mask, same date.
    if (e->type() == QEvent::LocaleChange)
        RefreshDateMask();
}

// The mask is refreshed so the edit starts with the current locale's date format.
TDateEdit::TDateEdit(QWidget *parent) : TCustomDateEdit(parent) { RefreshDateMask(); }
