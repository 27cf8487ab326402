#pragma once
// The options page "Характеристики" (tsOptions) of the main window's table
// pages: the game description of the open base for editing, and the DBF
// names of a .vdr base in the group "только для dbf файлов".
//
// The page is bound to the model's page values (TOptionsPageValues). A change
// the user makes goes into those values at once and emits userChanged(), on
// which the main window marks the base modified; it never touches the game
// state or the table. ShowValues() puts the model's values on the controls
// (after a read or a close) and emits nothing.
#include <QWidget>

#include "app/model/GameDescription.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class TExCheckListBox;

class TOptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit TOptionsPage(QWidget *parent = nullptr);

    // The page edits *values from now on (the caller keeps them alive) and
    // shows them. nullptr unbinds: the page then only keeps its controls.
    void Bind(TOptionsPageValues *values);
    // Shows the bound values again, after the model changed them.
    void ShowValues();
    // Shows the given values (and stores them in the bound ones) without
    // counting as a user change.
    void SetValues(const TOptionsPageValues &values);
    // What the controls show.
    TOptionsPageValues Values() const;

signals:
    // The user changed a control; the bound values already hold the change.
    void userChanged();

private:
    void ControlChanged();
    QSpinBox *AddSpin(QWidget *parent, const char *name);
    // An edit with its caption label in a grid; the edit spans `span` columns.
    QLineEdit *AddEdit(QGridLayout *grid, int row, int column, const char *name, const char *caption, int span = 1);

    TOptionsPageValues *bound_ = nullptr;
    TOptionsPageValues shown_; // what the controls show, in the model's bytes
    bool showing_ = false;

    QLineEdit *edtGameName_;
    QSpinBox *speNumberOfBalls1_;
    QSpinBox *speNumberOfBalls2_;
    QSpinBox *speEndOfBalls1_;
    QSpinBox *speEndOfBalls2_;
    QSpinBox *speStartOfBalls1_;
    QSpinBox *speStartOfBalls2_;
    QCheckBox *cbxMultipleAppearance_;
    TExCheckListBox *clbxDrawingDates_;
    QGroupBox *gbxForDBFFiles_;
    QLineEdit *edtDBFFileName_;
    QLineEdit *edtDateFieldName_;
    QLineEdit *edtYearFieldName_;
    QLineEdit *edtDrawFieldName_;
    QLineEdit *edtBallFieldName_;
};
