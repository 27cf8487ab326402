#pragma once
// The month calendars behind the date edit: TExCalendar, a 7 x 7 day grid;
// TLocCalendar, its variant inside the drop-down; TPopupCalendar, the
// drop-down with a title bar of four repeating navigation buttons; and
// TSelectDateDlg, the modal "Select a Date" dialog with the same calendar.
// The grid's layout and stepping are TExCalendarModel's.
#include <QColor>
#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <array>

#include "components/ExCalendarModel.h"
#include "components/ui/DropDownEdits.h"

class QLabel;
class TExTimerSpeedButton;

class TExCalendar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int StartOfWeek READ StartOfWeek WRITE SetStartOfWeek)
    Q_PROPERTY(int Weekends READ Weekends WRITE SetWeekends)
    Q_PROPERTY(QColor WeekendColor READ WeekendColor WRITE SetWeekendColor)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool UseCurrentDate READ UseCurrentDate WRITE SetUseCurrentDate)
public:
    explicit TExCalendar(QWidget *parent = nullptr);

    TExCalendarModel &Model() { return model_; }
    const TExCalendarModel &Model() const { return model_; }
    TDateTime CalendarDate() const { return model_.CalendarDate(); }
    void SetCalendarDate(TDateTime date) { model_.SetCalendarDate(date); }
    int Year() const { return model_.Year(); }
    int Month() const { return model_.Month(); }
    int Day() const { return model_.Day(); }
    void SetYear(int v) { model_.SetYear(v); }
    void SetMonth(int v) { model_.SetMonth(v); }
    void SetDay(int v) { model_.SetDay(v); }
    void NextMonth() { model_.NextMonth(); }
    void PrevMonth() { model_.PrevMonth(); }
    void NextYear() { model_.NextYear(); }
    void PrevYear() { model_.PrevYear(); }
    int StartOfWeek() const { return static_cast<int>(model_.StartOfWeek()); }
    void SetStartOfWeek(int day) { model_.SetStartOfWeek(static_cast<TDayOfWeek>(day)); }
    int Weekends() const { return model_.Weekends(); }
    void SetWeekends(int days) { model_.SetWeekends(static_cast<TDaysOfWeek>(days)); }
    QColor WeekendColor() const { return weekendColor_; }
    void SetWeekendColor(const QColor &color);
    bool ReadOnly() const { return model_.ReadOnly; }
    void SetReadOnly(bool on) { model_.ReadOnly = on; }
    bool UseCurrentDate() const { return model_.UseCurrentDate(); }
    void SetUseCurrentDate(bool on) { model_.SetUseCurrentDate(on); }

    // The text and rectangle of a cell.
    QString CellText(int col, int row) const;
    QRect CellRect(int col, int row) const;
    // Keys as the popup forwards them.
    void CalendarKeyDown(QKeyEvent *e);
    void CalendarKeyPress(char c);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void changed();
    void dblClicked();
    // A left-button release without Shift, Ctrl or Alt on a day cell.
    void dayReleased();

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void changeEvent(QEvent *e) override;
    // Today's cell gets a sunken frame in the drop-down.
    virtual bool FramesToday() const { return false; }

    TExCalendarModel model_;

private:
    QColor weekendColor_{Qt::red};
};

// The grid inside the drop-down: it never takes the focus from the edit.
class TLocCalendar : public TExCalendar {
    Q_OBJECT
public:
    explicit TLocCalendar(QWidget *parent = nullptr);

protected:
    bool FramesToday() const override { return true; }
};

class TPopupCalendar : public TPopupWindow {
    Q_OBJECT
public:
    explicit TPopupCalendar(TCustomComboEdit *owner);

    TLocCalendar *Calendar() const { return calendar_; }
    QLabel *TitleLabel() const { return title_; }
    // Previous year, previous month, next month, next year.
    TExTimerSpeedButton *Button(int i) const { return buttons_[static_cast<size_t>(i)]; }

    // The calendar's date as a date number.
    QVariant ReadValue() override;
    // Null, empty, a text of separators only: today; otherwise the date.
    void WriteValue(const QVariant &value) override;
    // Page Up and Down step months (years with Ctrl); other keys go to the
    // calendar.
    void PopupKeyDown(QKeyEvent *e) override;
    void PopupKeyPress(char c) override;
    // Up to four hints in the buttons' order; an empty line keeps the default.
    void SetHints(const QStringList &hints);
    void FitToContents() override;
    // The title: the calendar's month and year in the date locale's words.
    void UpdateTitle();

protected:
    void changeEvent(QEvent *e) override;
    // Only a day (its release on the grid) or Enter takes the date: a
    // release on the title bar, its label or the margins keeps the popup
    // open, so that the months can be stepped and the title double-clicked.
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    TLocCalendar *calendar_;
    QLabel *title_;
    QWidget *top_;
    std::array<TExTimerSpeedButton *, 4> buttons_{};
};

class TSelectDateDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectDateDlg(QWidget *parent = nullptr);

    TDateTime Date() const { return Calendar->CalendarDate(); }
    void SetDate(TDateTime date);

    TExCalendar *Calendar;
    QLabel *TitleLabel;
    std::array<TExTimerSpeedButton *, 4> Buttons{};

    void PrevYearBtnClick();
    void NextYearBtnClick();
    void PrevMonthBtnClick();
    void NextMonthBtnClick();
    void TopPanelDblClick();
    void CalendarChange();
    void CalendarDblClick();

protected:
    // FormKeyDown: Escape cancels, Enter accepts, Tab and Shift+Tab step a
    // month, Page Up and Down a month (a year with Ctrl).
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
};

// The drop-down calendar of a date edit (owned by it).
TPopupCalendar *NewPopupCalendar(TCustomComboEdit *owner);
// The calendar's first weekday, weekends, their colour and the button hints.
void ApplyCalendarSettings(TPopupWindow *popup, TDayOfWeek startOfWeek, TDaysOfWeek weekends,
                           const QColor &weekendColor, const QStringList &hints);
// The modal date dialog: true with the chosen date on OK. A null date opens
// on today.
bool RunDateDialog(TDateTime &date, const QString &title, TDayOfWeek startOfWeek, TDaysOfWeek weekends,
                   const QColor &weekendColor, const QStringList &hints);
// The arrow glyphs of the navigation buttons (0 previous year .. 3 next year)
// for a button of this height, drawn at the screen's pixel ratio.
QPixmap NavigationGlyph(int which, int height, const QColor &color, qreal ratio);
