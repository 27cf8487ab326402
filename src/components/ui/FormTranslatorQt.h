#pragma once
// The Qt half of form translation: setting a string property of a live
// window or control by the name a language file uses, and the translator
// component a main window owns.
//
// Property names in language files are the program's own ("Caption",
// "Hint", "Text", ...). A control that has a string Q_PROPERTY of that name
// (our own widgets declare Caption/Hint) gets it set directly; for Qt's
// standard widgets the few names the files use are mapped here, in one place:
//   Caption -> text of buttons, labels and actions; title of group boxes and
//              menus; the tab text of a tab page; the title of a window
//   Hint    -> tool tip (and status tip of an action)
// Any other name must be a writable QString property of the object (letter
// case aside). Nothing else is ever set: no dynamic properties are created,
// non-string properties are left alone, and the object name is never changed.
#include <QObject>
#include <QString>

#include <memory>

#include "components/FormTranslator.h"

class QWidget;

// Sets the string property `property` of `target` to `text`; false when the
// object has no such writable string property (nothing is changed then).
bool SetStringPropertyByName(QObject *target, const QString &property, const QString &text);

// Applies one TRANSLATIONS line to every registered form (TFormList) whose
// name equals the line's form name exactly. Returns how many properties were
// set. Exceptions from property setters are not caught here.
int ApplyTranslationLine(const TTranslationLine &line);

// The dialogs the translator shows; tests replace them through
// TQtFormTranslator::SetDialogs.
class TTranslatorDialogs {
public:
    virtual ~TTranslatorDialogs() = default;
    virtual void ShowChooseLanguage(QWidget *parent);
    virtual bool SelectLanguageFile(QWidget *parent, const QString &initialDir,
                                    const QString &filter, QString &fileName);
};

// The translator component: owned by a window (its QObject parent), it holds
// the headless TFormTranslator and answers its UI needs with Qt.
class TQtFormTranslator : public QObject, public TFormTranslatorUi {
    Q_OBJECT
public:
    explicit TQtFormTranslator(QWidget *owner);
    ~TQtFormTranslator() override;

    TFormTranslator &Translator() { return translator_; }

    // Dialogs for every translator from now on (nullptr: the real ones). The
    // caller keeps ownership.
    static void SetDialogs(TTranslatorDialogs *dialogs);

    void ShowChooseLanguage() override;
    bool SelectLanguageFile(const std::string &initialDir, const std::string &filter,
                            std::string &fileName) override;
    void ApplyTranslation(const TTranslationLine &line) override;

private:
    QWidget *owner_;
    TFormTranslator translator_;
};

// "Language Files |*.lng" (description|patterns|...) as a Qt file-dialog
// filter: "Language Files (*.lng)".
QString QtFileFilter(const QString &filter);
