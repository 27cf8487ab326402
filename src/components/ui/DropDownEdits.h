#pragma once
// Single-line edits with a button at their right edge: the button runs an
// action (a folder dialog) or drops a window under the edit (the popup
// calendar). TCustomComboEdit is the common base; TDirectoryEdit takes
// folders (typed, chosen or dropped); TDateEdit takes a date in the
// locale's short form, stepped by keys and picked from a popup calendar.
// The rules (where the popup opens, what keys do, how dates are read) are
// TComboEditModel's and TDateEditModel's.
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

#include "components/ComboEditModel.h"
#include "components/DateEditModel.h"
#include "components/ExCalendarModel.h"
#include "components/ui/SpeedButton.h"

class QKeyEvent;
class TCustomComboEdit;

// The virtual key of a key event (numeric-pad + and - as VK_ADD and
// VK_SUBTRACT, letters and digits as their upper-case characters), and the
// key with its Shift, Ctrl and Alt bits as a shortcut number.
int VirtualKeyOf(const QKeyEvent *e);
TShortCut ShortCutOf(const QKeyEvent *e);

// The drop-down window of an edit: a popup frame that hands its keys to the
// edit, so the edit keeps the keyboard while it is open.
class TPopupWindow : public QFrame {
    Q_OBJECT
public:
    explicit TPopupWindow(TCustomComboEdit *owner);

    TCustomComboEdit *Owner() const { return owner_; }
    // The value the popup holds, and the value it is opened on.
    virtual QVariant ReadValue() = 0;
    virtual void WriteValue(const QVariant &value) = 0;
    // Asks the edit to close the popup (the OnPopupClose event).
    virtual void FinishPopup(bool accept);
    virtual QString PopupText() const { return {}; }
    // Takes the size its contents need in the font in use (before opening).
    virtual void FitToContents();
    // Keys of the edit while the popup is open.
    virtual void PopupKeyDown(QKeyEvent *e);
    virtual void PopupKeyPress(char c);

    // Shown at a screen point on top, keeping its size; hidden in place.
    void ShowAt(const QPoint &origin);
    void HideWindow();

signals:
    void OnPopupClose(bool accept);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    TCustomComboEdit *owner_;
    bool hiding_ = false;
};

// The button inside an edit. The click that closes an open popup does not
// open it again.
class TEditButton : public TExSpeedButton {
    Q_OBJECT
public:
    explicit TEditButton(TCustomComboEdit *edit);
    void Click() override;

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    TCustomComboEdit *edit_;
    bool noAction_ = false;
};

class TCustomComboEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int ButtonWidth READ ButtonWidth WRITE SetButtonWidth)
    Q_PROPERTY(QString ButtonHint READ ButtonHint WRITE SetButtonHint)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int ClickKey READ ClickKey WRITE SetClickKey)
    Q_PROPERTY(bool DirectInput READ DirectInput WRITE SetDirectInput)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(int GlyphKind READ GlyphKind WRITE SetGlyphKind)
    Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)
    Q_PROPERTY(int PopupAlign READ PopupAlign WRITE SetPopupAlign)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    explicit TCustomComboEdit(QWidget *parent = nullptr);
    ~TCustomComboEdit() override;

    int ButtonWidth() const { return model_.ButtonWidth(); }
    // 0 or 1 hides the button; a width not below the edit's width is refused.
    void SetButtonWidth(int width);
    QString ButtonHint() const;
    void SetButtonHint(const QString &hint);
    int ClickKey() const { return model_.ClickKey(); }
    void SetClickKey(int key) { model_.SetClickKey(static_cast<TShortCut>(key)); }
    bool DirectInput() const { return model_.DirectInput(); }
    void SetDirectInput(bool on);
    QPixmap Glyph() const;
    // Makes the glyph kind custom.
    void SetGlyph(const QPixmap &glyph);
    int GlyphKind() const { return glyphKind_; }
    void SetGlyphKind(int kind);
    int NumGlyphs() const;
    void SetNumGlyphs(int count);
    int PopupAlign() const { return model_.PopupAlign(); }
    void SetPopupAlign(int align) { model_.SetPopupAlign(static_cast<TPopupAlign>(align)); }
    bool ReadOnly() const { return model_.ReadOnly(); }
    void SetReadOnly(bool on);
    // Whether ButtonWidth differs from what the glyph kind implies.
    bool ButtonWidthStored() const;

    TEditButton *Button() const { return button_; }
    TPopupWindow *Popup() const { return popup_; }
    bool PopupVisible() const { return model_.PopupVisible(); }
    const TComboEditModel &ComboModel() const { return model_; }

    // The popup under the edit (or above it near the screen's bottom).
    virtual void OpenPopup(bool disableEdit = true);
    // Closes an open popup, taking its value when accept.
    void ClosePopup(bool accept);
    // The button's click: OnButtonClick, then the popup opened or closed.
    virtual void DoButtonClick();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The button was clicked (before the popup opens or closes).
    void OnButtonClick();
    // OnChange: the text changed while no popup is open.
    void changed();

protected:
    // Gives the edit a popup (owned).
    void SetPopup(TPopupWindow *popup);
    virtual bool CanModify() const { return !ReadOnly(); }
    virtual QPixmap DefaultGlyph() const { return {}; }
    virtual int DefaultNumGlyphs() const { return 1; }
    virtual void ShowPopupAt(const QPoint &origin);
    virtual void HidePopupWindow();
    virtual bool ConfirmPopupValue(QVariant &value);
    virtual void ApplyPopupValue(const QVariant &value);
    virtual void WritePopupValue(const QVariant &value);
    virtual QVariant ReadPopupValue();
    // Instead of changed while the popup is open.
    virtual void PopupTextChanged() {}
    // The text changed (not by the popup).
    virtual void TextChanged();
    // The combo's keys: the click key, Enter and Escape. True when used.
    bool ComboKeyDown(QKeyEvent *e);
    bool ComboKeyPress(QKeyEvent *e);
    void ApplyReadOnly();
    void RebuildGlyph();

    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

    TComboEditModel model_;

private:
    void PlaceButton();
    friend class TPopupWindow;
    friend class TEditButton;

    TEditButton *button_;
    TPopupWindow *popup_ = nullptr;
    int glyphKind_ = gkCustom;
    bool popupDisablesEdit_ = false;
};

enum TDirDialogKind { dkFramework = 0, dkWin32 = 1 };
enum TSelectDirOpt : unsigned { sdAllowCreate = 1, sdPerformCreate = 2, sdPrompt = 4 };

// An edit of file or folder names: names dropped from a file manager, and
// the events around its dialog.
class TFileDirEdit : public TCustomComboEdit {
    Q_OBJECT
    Q_PROPERTY(bool AcceptFiles READ AcceptFiles WRITE SetAcceptFiles)
    Q_PROPERTY(bool MultipleDirs READ MultipleDirs WRITE SetMultipleDirs)
public:
    explicit TFileDirEdit(QWidget *parent = nullptr);

    bool AcceptFiles() const { return acceptFiles_; }
    void SetAcceptFiles(bool on);
    // Several names joined by ";".
    bool MultipleDirs() const { return multipleDirs_; }
    void SetMultipleDirs(bool on) { multipleDirs_ = on; }

    // Around the dialog: the name may be changed, action false stops.
    std::function<void(QString &name, bool &action)> OnBeforeDialog;
    std::function<void(QString &name, bool &action)> OnAfterDialog;

    // The text with each name in its long or short form.
    virtual QString LongNames() const;
    virtual QString ShortNames() const;

signals:
    // Names were dropped.
    void OnDropFiles();

protected:
    QPixmap DefaultGlyph() const override;
    virtual void TakeDroppedName(const QString &name);
    virtual void ClearNames() {}
    void FireBeforeDialog(QString &name, bool &action);
    void FireAfterDialog(QString &name, bool &action);

    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    bool acceptFiles_ = false;
    bool multipleDirs_ = false;
};

class TDirectoryEdit : public TFileDirEdit {
    Q_OBJECT
    Q_PROPERTY(QString InitialDir READ InitialDir WRITE SetInitialDir)
    Q_PROPERTY(QString DialogText READ DialogText WRITE SetDialogText)
    Q_PROPERTY(int DialogKind READ DialogKind WRITE SetDialogKind)
public:
    explicit TDirectoryEdit(QWidget *parent = nullptr);

    QString InitialDir() const { return initialDir_; }
    void SetInitialDir(const QString &dir) { initialDir_ = dir; }
    QString DialogText() const { return dialogText_; }
    void SetDialogText(const QString &text) { dialogText_ = text; }
    int DialogKind() const { return dialogKind_; }
    void SetDialogKind(int kind) { dialogKind_ = kind; }
    unsigned DialogOptions = 0;
    int HelpContext = 0;

    // Opens the folder dialog on the text's folder and takes the choice.
    void DoButtonClick() override;
    void TakeDroppedName(const QString &name) override;

private:
    QString initialDir_;
    QString dialogText_;
    int dialogKind_ = dkFramework;
};

enum TCalendarStyle { csPopup = 0, csDialog = 1 };

class TCustomDateEdit : public TCustomComboEdit {
    Q_OBJECT
    Q_PROPERTY(int BlanksChar READ BlanksChar WRITE SetBlanksChar)
    Q_PROPERTY(int CalendarStyle READ CalendarStyle WRITE SetCalendarStyle)
    Q_PROPERTY(bool CheckOnExit READ CheckOnExit WRITE SetCheckOnExit)
    Q_PROPERTY(bool DefaultToday READ DefaultToday WRITE SetDefaultToday)
    Q_PROPERTY(QString DialogTitle READ DialogTitle WRITE SetDialogTitle)
    Q_PROPERTY(QColor PopupColor READ PopupColor WRITE SetPopupColor)
    Q_PROPERTY(int StartOfWeek READ StartOfWeek WRITE SetStartOfWeek)
    Q_PROPERTY(int Weekends READ Weekends WRITE SetWeekends)
    Q_PROPERTY(QColor WeekendColor READ WeekendColor WRITE SetWeekendColor)
    Q_PROPERTY(int YearDigits READ YearDigits WRITE SetYearDigits)
    Q_PROPERTY(QStringList CalendarHints READ CalendarHints WRITE SetCalendarHints)
public:
    explicit TCustomDateEdit(QWidget *parent = nullptr);
    ~TCustomDateEdit() override;

    // The date of the text (0 for none).
    TDateTime Date() const { return model_date_.GetDate(); }
    // The date the user gave: a text that holds none (blank included)
    // raises EConvertError "''<text>'' is not a valid date".
    TDateTime CheckedDate() const { return model_date_.StrictDate(); }
    // What is said of a text that is no date: "''<text>'' is not a valid
    // date", through the application's translations.
    QString InvalidDateMessage() const;
    void SetDate(TDateTime date);
    void SetDateAndSelect(TDateTime date);
    // Recomputes format and mask from the locale and rewrites the date.
    void RefreshDateMask();

    int BlanksChar() const { return static_cast<unsigned char>(model_date_.BlanksChar()); }
    void SetBlanksChar(int c);
    int CalendarStyle() const { return Popup() ? csPopup : csDialog; }
    void SetCalendarStyle(int style);
    bool CheckOnExit() const { return model_date_.CheckOnExit; }
    void SetCheckOnExit(bool on) { model_date_.CheckOnExit = on; }
    bool DefaultToday() const { return model_date_.DefaultToday; }
    void SetDefaultToday(bool on) { model_date_.DefaultToday = on; }
    QString DialogTitle() const;
    void SetDialogTitle(const QString &title);
    QColor PopupColor() const;
    void SetPopupColor(const QColor &color);
    int StartOfWeek() const { return static_cast<int>(startOfWeek_); }
    void SetStartOfWeek(int day);
    int Weekends() const { return weekends_; }
    void SetWeekends(int days);
    QColor WeekendColor() const { return weekendColor_; }
    void SetWeekendColor(const QColor &color);
    int YearDigits() const { return model_date_.YearDigits(); }
    void SetYearDigits(int digits);
    QStringList CalendarHints() const;
    // At most four lines are kept.
    void SetCalendarHints(const QStringList &hints);
    // The text is stored in a form only when it holds more than blanks.
    bool TextStored() const { return !model_date_.TextIsBlank(); }

    // May change or refuse the date the popup or the dialog returns.
    std::function<void(TDateTime &date, bool &action)> OnAcceptDate;

    const TDateEditModel &DateModel() const { return model_date_; }
    void DoButtonClick() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QPixmap DefaultGlyph() const override;
    int DefaultNumGlyphs() const override { return 2; }
    void WritePopupValue(const QVariant &value) override;
    bool ConfirmPopupValue(QVariant &value) override;
    void ApplyPopupValue(const QVariant &value) override;
    void TextChanged() override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void CreatePopup();
    void PushCalendarSettings();
    void ApplyMask(const std::string &mask);

    TDateEditModel model_date_;
    QColor popupColor_;
    TDayOfWeek startOfWeek_ = TDayOfWeek::Mon;
    int weekends_ = DayBit(TDayOfWeek::Sun);
    QColor weekendColor_{Qt::red};
};

class TDateEdit : public TCustomDateEdit {
    Q_OBJECT
public:
    explicit TDateEdit(QWidget *parent = nullptr);
};
