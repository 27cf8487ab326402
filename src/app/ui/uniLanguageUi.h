#pragma once
// Language and help commands of the main window: the translator created at
// start-up, the language menu command and the help menu command.
#include <QLocale>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QUrl;
class QWidget;
class TQtFormTranslator;
class TUserInterface;

// Creates the application's one translator, owned by the main window (which
// must already carry its objectName and be registered in TFormList), loads
// the default language file (asking for one when it is missing), translates
// the existing forms and chooses the help document. Call it first when the
// main window is created; Translate() works from then on until the window is
// destroyed.
TQtFormTranslator *InitLanguage(QWidget *formMain);

// The language menu command: the language-file dialog; on OK the language is
// recorded in the program's INI file, every existing form is translated and
// the help document and Qt's own texts follow the new language. Nothing
// happens without a translator or when the dialog is cancelled (false).
bool ChangeLanguage(QWidget *formMain);

// Puts every form into the language of fileName at once, without the dialog
// and without recording the choice. False without a translator.
bool SetLanguageFile(QWidget *formMain, const std::string &fileName);

// Qt's own texts (standard dialogs and buttons) and the locale (month and
// day names, date formats, also those of the date functions) follow the
// language file: Qt's Russian translations are loaded for "russian.lng",
// none for any other file, whose language is taken to be English. Without a
// language file nothing changes. Done by InitLanguage and the two functions
// above; undone when the main window's translator goes.
void ApplyQtLanguage(QWidget *formMain, const std::string &languageFile);

// The locale of a language: the system's own when it speaks that language,
// else the language's usual one (Russian: Russia; English: the United
// Kingdom, whose dates read day, month, year).
QLocale LocaleForLanguage(QLocale::Language language);

// What a language switch carries over from the old language to the new one:
// texts the program put together from messages (status texts, captions that
// change while it runs) are shown again in the new language. Built from the
// "Messages" sections of the two language files (an empty name: the
// program's own English texts).
class TMessageCarry {
public:
    TMessageCarry(const std::string &oldFile, const std::string &newFile);
    // The text with every message of the old language in it (whole words)
    // replaced by the same message in the new one.
    QString Text(const QString &shown) const;
    // The new language's text when the whole text is one message of the old
    // language; otherwise the text unchanged.
    QString Caption(const QString &shown) const;

private:
    // Old and new text of each message that differs, longest old text first.
    std::vector<std::pair<QString, QString>> pairs_;
};

// The help menu command: opens sHelpFile from the program's folder with the
// desktop's default program. A missing document or a failed open shows
// Translate("Help open error") in status panel 1 and in a message with the
// document's name and why. True when it was opened.
bool OpenHelp(TUserInterface &ui);

// How OpenHelp opens a document (QDesktopServices::openUrl unless replaced;
// tests replace it so no viewer starts). An empty function restores it.
using TUrlOpener = std::function<bool(const QUrl &)>;
void SetUrlOpener(TUrlOpener opener);

// An English message text translated, as a QString for a widget.
QString TranslateQ(const char *text);
