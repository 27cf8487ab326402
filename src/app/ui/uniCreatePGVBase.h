#pragma once
// The create-base dialog: a few answers about the game make a new, empty base
// in the program's own text format, saved where the user says and opened in
// the main window. Created once with the main window and kept, so it
// remembers its values between uses.
#include <QDialog>

#include <string>
#include <vector>

#include "app/model/CreateBase.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TExCheckListBox;
class TFormMain;

class TfrmCreatePGVBase : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreatePGVBase(TFormMain *main);

    // The answers as the skeleton writer takes them.
    TNewBaseOptions Options() const;
    // The lines last built by OK (the hidden memo of the dialog).
    const std::vector<std::string> &IntNewOptions() const { return intNewOptions_; }

    void btnOKClick();
    void btnCancelClick() { reject(); }

    QLineEdit *edtGameName;
    QSpinBox *speNumberOfBalls1, *speNumberOfBalls2, *speEndOfBalls1, *speEndOfBalls2, *speStartOfBalls1,
        *speStartOfBalls2;
    QCheckBox *cbxMultipleAppearance;
    TExCheckListBox *clbxDrawingDates;
    QPushButton *btnOK, *btnCancel;

private:
    TFormMain *main_;
    std::vector<std::string> intNewOptions_;
};
