#pragma once
// The about box: program name, version, a line on what it does and a link
// to the program's web page (when it has one). Created on demand from the
// help menu, shown modally and freed afterwards.
#include <QDialog>

class QLabel;
class QPushButton;
class TUserInterface;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // The program's web page; it has none yet, and the link stays hidden
    // while this is empty.
    static constexpr const char *WebAddress = "";

    explicit TAboutBox(QWidget *owner);

    QLabel *lblProductName;
    QLabel *lblVersion;
    QLabel *lblDescription;
    QLabel *lnkWebSite;
    QPushButton *btnOK;
};

// The help menu's "about" command: the box, in the current language, shown
// modally. Any failure while creating or showing it shows
// Translate("Error of creating Form of About Box") instead.
void ShowAboutBox(QWidget *owner, TUserInterface &ui);
