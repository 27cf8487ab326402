#pragma once
// The month calendar control: a title bar with "previous", title and "next"
// buttons over a grid of the days of a month or the months of a year. All
// date logic lives in TMonthCalendarModel; these widgets paint its layout
// and forward mouse and keys to it.
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>

#include "components/MonthCalendarModel.h"

class QPainter;
class QTimer;
class TMonthCalendar;

// Locale facts for DateUtils from a Qt locale: short date format (with "/"
// in place of its separator), separator, month and day names in CP1251.
TDateLocale DateLocaleFromQLocale(const QLocale &locale);
// Installs the system locale's facts (called once at program start).
void ApplySystemDateLocale();

// A 0xBBGGRR colour as Qt's.
QColor ColorFromBGR(std::uint32_t bgr);

// A label that acts as a button: it clicks on release, takes FlyByColor
// while the mouse is over it and repeats while held (AllowTimer).
class TCalendarButton : public QLabel {
    Q_OBJECT
    Q_PROPERTY(uint FlyByColor READ FlyByColor WRITE SetFlyByColor)
    Q_PROPERTY(bool AllowTimer READ AllowTimer WRITE SetAllowTimer)
public:
    explicit TCalendarButton(QWidget *parent = nullptr);

    uint FlyByColor() const { return flyByColor_; }
    void SetFlyByColor(uint color);
    bool FlyBy() const { return flyBy_; }
    void SetFlyBy(bool on);
    bool AllowTimer() const { return allowTimer_; }
    void SetAllowTimer(bool on) { allowTimer_ = on; }
    // The font colour shown while the mouse is elsewhere.
    void SetTextColor(uint color);
    // The control that takes the focus when the button is pressed.
    void SetFocusControl(QWidget *w) { focusControl_ = w; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void ShowColor(uint color);
    void StopTimer();
    void TimerTick();

    uint flyByColor_ = 0x0000FF;
    uint textColor_ = 0xFFFFFF;
    bool flyBy_ = true;
    bool allowTimer_ = true;
    bool pressed_ = false;
    bool hovered_ = false;
    QTimer *timer_ = nullptr; // created on first press
    QWidget *focusControl_ = nullptr;
};

// The day/month grid. It owns the calendar's date model.
class TCalendarGrid : public QWidget {
    Q_OBJECT
public:
    enum CellState { csNormal = 0, csSelected = 1, csFocused = 2, csFixed = 4 };
    // Draws one cell; when unset the grid draws the text centred.
    using TDrawCalendarCellEvent = std::function<void(QPainter &, const QString &text, int col,
                                                      int row, const QRect &rect, int state,
                                                      TTypeOfCell type)>;

    explicit TCalendarGrid(TMonthCalendar &owner);

    TMonthCalendarModel &Model() { return model_; }
    const TMonthCalendarModel &Model() const { return model_; }
    TMonthCalendar &Owner() { return owner_; }
    TCalendarOptions CalOptions() const { return model_.Options(); }
    QRect CellRect(int col, int row) const;
    QString CellText(int col, int row) const;

    QString Caption4Year;
    TDrawCalendarCellEvent OnDrawCalendarCell;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    TMonthCalendar &owner_;
    TMonthCalendarModel model_;
};

class TMonthCalendar : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString Caption4Year READ Caption4Year WRITE SetCaption4Year)
    Q_PROPERTY(int StartOfWeek READ StartOfWeek WRITE SetStartOfWeek)
    Q_PROPERTY(int Day READ Day WRITE SetDay STORED false)
    Q_PROPERTY(int Month READ Month WRITE SetMonth STORED false)
    Q_PROPERTY(int Year READ Year WRITE SetYear STORED false)
    Q_PROPERTY(int ViewStyle READ ViewStyle WRITE SetViewStyle)
    Q_PROPERTY(uint Options READ OptionBits WRITE SetOptionBits)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE SetBorderStyle)
public:
    explicit TMonthCalendar(QWidget *parent = nullptr);

    // The chosen date (date number).
    TDateTime GetDate() const { return grid_->Model().GetDate(); }
    void SetDate(TDateTime date) { grid_->Model().SetCalendarDate(date); }
    int Day() const { return grid_->Model().Day(); }
    int Month() const { return grid_->Model().Month(); }
    int Year() const { return grid_->Model().Year(); }
    void SetDay(int v) { grid_->Model().SetDay(v); }
    void SetMonth(int v) { grid_->Model().SetMonth(v); }
    void SetYear(int v) { grid_->Model().SetYear(v); }
    int WeekNumber() const { return grid_->Model().WeekNumber(); }

    QString Caption4Year() const { return grid_->Caption4Year; }
    void SetCaption4Year(const QString &text);
    int StartOfWeek() const { return static_cast<int>(grid_->Model().StartOfWeek()); }
    void SetStartOfWeek(int day);
    int ViewStyle() const { return grid_->Model().CalendarView(); }
    void SetViewStyle(int view);
    TCalendarOptions Options() const { return grid_->Model().Options(); }
    void SetOptions(TCalendarOptions options);
    uint OptionBits() const { return Options().Bits(); }
    void SetOptionBits(uint bits) { SetOptions(TCalendarOptions::FromBits(bits)); }

    // 0 none (the default), 1 a single line around the control.
    int BorderStyle() const { return frameShape() == QFrame::NoFrame ? 0 : 1; }
    void SetBorderStyle(int style) { setFrameShape(style == 0 ? QFrame::NoFrame : QFrame::Box); }

    const TMonthCalendarColors &Colors() const { return colors_; }
    void SetColors(const TMonthCalendarColors &colors);
    void SetColor(int index, std::uint32_t value);

    TCalendarGrid *Grid() const { return grid_; }
    QWidget *TitlePanel() const { return titlePanel_; }
    TCalendarButton *PrevButton() const { return prevBtn_; }
    TCalendarButton *TitleButton() const { return titleBtn_; }
    TCalendarButton *NextButton() const { return nextBtn_; }

    // Room for every text of both views (day and month names of the date
    // locale, week numbers, the title with its arrows, Caption4Year) in the
    // calendar's font; the size hint is never below 158 x 170.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // Paints one cell in the calendar's colours (the grid's draw handler).
    void DrawCell(QPainter &p, const QString &text, int col, int row, const QRect &rect, int state,
                  TTypeOfCell type);

signals:
    void changed();     // after the date changed
    void viewChanged(); // after the view changed

protected:
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void ApplyColor(int index);
    void UpdateTitle();
    // The title bar as tall as its texts.
    void FitTitleHeight();
    void ButtonClick(TCalendarButton *sender);

    TMonthCalendarColors colors_;
    QWidget *titlePanel_ = nullptr;
    TCalendarGrid *grid_ = nullptr;
    TCalendarButton *titleBtn_ = nullptr;
    TCalendarButton *prevBtn_ = nullptr;
    TCalendarButton *nextBtn_ = nullptr;
};
