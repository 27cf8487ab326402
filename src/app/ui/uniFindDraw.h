#pragma once
// The find-draw tool window: a month calendar on which the user picks a
// date; closing the window (by any means) looks up the draw of that date in
// the draw table. Created once with the main window and kept.
#include <QDialog>

#include <cstdint>

#include "components/DateUtils.h"
#include "platform/dataset/DataSet.h"

class TMonthCalendar;

class TfrmFindDraw : public QDialog {
    Q_OBJECT
public:
    // table: the main window's draw table, searched when the window closes.
    TfrmFindDraw(QWidget *owner, TDataSet &table);

    // What the last close found: the picked date (no time), the YEAR and
    // DRAW of its draw, or -1 for both when none took place that day.
    TDateTime PickedDate() const { return pickedDate_; }
    std::int32_t PickedYear() const { return pickedYear_; }
    std::int32_t DrawFound() const { return drawFound_; }

    // Opens the calendar on the days of the month of that draw, or of the
    // January of that year when the base has no such draw.
    void StartAt(std::int32_t year, std::int32_t draw);
    // Takes the calendar's date and looks its draw up.
    void FormCloseQuery();
    // The window's size: its calendar's with the font and language in use
    // and room for its caption, never below the original 172 x 146.
    QSize DefaultSize() const;

    TMonthCalendar *pickDateTime;

protected:
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TDataSet &table_;
    std::int32_t pickedYear_ = -1;
    std::int32_t drawFound_ = -1;
    TDateTime pickedDate_ = 0;
};
