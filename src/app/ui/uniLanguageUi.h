#pragma once
// Language and help commands of the main window: the translator created at
// start-up, the language menu command and the help menu command.
#include <QString>

#include <functional>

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
// the help document follows the new language. Nothing happens without a
// translator or when the dialog is cancelled.
void ChangeLanguage(QWidget *formMain);

// The help menu command: opens sHelpFile from the program's folder with the
// desktop's default program. A missing document or a failed open shows
// Translate("Help open error") in status panel 1. True when it was opened.
bool OpenHelp(TUserInterface &ui);

// How OpenHelp opens a document (QDesktopServices::openUrl unless replaced;
// tests replace it so no viewer starts). An empty function restores it.
using TUrlOpener = std::function<bool(const QUrl &)>;
void SetUrlOpener(TUrlOpener opener);

// An English message text translated, as a QString for a widget.
QString TranslateQ(const char *text);
