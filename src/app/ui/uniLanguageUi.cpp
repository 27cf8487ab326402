/*
 * Connects the chosen language file to Qt and to the rest of the program. InitLanguage makes the
 * main window's form translator, makes it the global one used by Translate(), loads a language and
 * applies it to Qt. ChangeLanguage and SetLanguageFile switch files later and finish with the same
 * help-file and Qt steps. ApplyQtLanguage keeps one TQtLanguage under the translator; it installs
 * Qt's translations for Russian, a translator over the file's Messages section and a matching
 * locale, and it undoes them when destroyed. TMessageCarry maps texts already shown in the old
 * language to the new one, and OpenHelp opens the help file of the language in use.
 */
#include "app/ui/uniLanguageUi.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QObject>
#include <QTranslator>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/DateUtils.h"
#include "components/FormTranslator.h"
#include "components/IniStore.h"
#include "components/ui/FormList.h"
#include "components/ui/FormTranslatorQt.h"
#include "components/ui/MonthCalendar.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace fs = std::filesystem;

namespace {

// A function-local static, so SetUrlOpener and OpenHelp share one opener; while it is empty,
// OpenHelp falls back to QDesktopServices.
TUrlOpener &UrlOpener()
{
    static TUrlOpener opener;
    return opener;
}

using platform::FromCp1251;

// Declared ahead because TMessagesTranslator::Load uses it before its definition below.
std::map<std::string, std::string> MessagesOf(const std::string &languageFile);

// The texts the controls of the library put through Qt's translation (a
// date that is no date, the editor's questions, the calendar's hints) as
// the "Messages" section of the language file has them: the English text
// is the key, as for the program's own messages. A text the file lacks
// goes on to Qt's own translations.
class TMessagesTranslator : public QTranslator {
public:
    void Load(const std::string &languageFile)
    {
        texts_.clear();
        for (const auto &[key, text] : MessagesOf(languageFile))
            texts_.insert(FromCp1251(key), FromCp1251(text));
    }
    bool isEmpty() const override { return texts_.isEmpty(); }
    // Context and plural count are ignored. QHash::value gives a null string for a text the file
    // lacks, and that null result is what passes the text on to the next translator.
    QString translate(const char *, const char *sourceText, const char * = nullptr, int = -1) const override
    {
        return texts_.value(QString::fromUtf8(sourceText));
    }

private:
    QHash<QString, QString> texts_;
};

// Qt's translations and the locale of the language in use; owned by the
// translator component, which goes with the main window, and undone then.
class TQtLanguage : public QObject {
public:
    // The locale and date locale in force at creation are kept here; the destructor puts them back
    // only if Apply changed them.
    explicit TQtLanguage(QObject *owner) : QObject(owner), savedLocale_(QLocale()), savedDates_(DateLocale()) {}
    ~TQtLanguage() override
    {
        if (installed_)
            QCoreApplication::removeTranslator(&qt_);
        if (messagesInstalled_)
            QCoreApplication::removeTranslator(&messages_);
        if (changed_) {
            QLocale::setDefault(savedLocale_);
            SetDateLocale(savedDates_);
        }
    }

    void Apply(const std::string &languageFile)
    {
        if (languageFile.empty())
            return;
        // Only a file whose help file is the Russian one gets Qt's own translations. The previous
        // ones are removed first, so any other file ends up with none.
        const bool russian = HelpFileFor(languageFile) == HelpFileRussian;
        if (installed_) {
            QCoreApplication::removeTranslator(&qt_);
            installed_ = false;
        }
        if (russian && qt_.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            installed_ = QCoreApplication::installTranslator(&qt_);
        // Installed last, so asked first.
        if (messagesInstalled_)
            QCoreApplication::removeTranslator(&messages_);
        // Load clears the previous texts first, so a file without a Messages section leaves this
        // translator empty.
        messages_.Load(languageFile);
        // Kept in Qt's list even when it reports itself empty: always taken
        // out again.
        QCoreApplication::installTranslator(&messages_);
        messagesInstalled_ = true;
        // Any language file that is not the Russian one gets an English locale.
        const QLocale locale = LocaleForLanguage(russian ? QLocale::Russian : QLocale::English);
        QLocale::setDefault(locale);
        SetDateLocale(DateLocaleFromQLocale(locale));
        // Windows made before take the locale too (a date edit shows its
        // date anew).
        for (QWidget *form : TFormList::Forms())
            form->setLocale(locale);
        changed_ = true;
    }

private:
    QTranslator qt_;
    bool installed_ = false;
    TMessagesTranslator messages_;
    bool messagesInstalled_ = false;
    bool changed_ = false;
    QLocale savedLocale_;
    TDateLocale savedDates_;
};

// The "Messages" section of a language file as English text -> its text.
std::map<std::string, std::string> MessagesOf(const std::string &languageFile)
{
    std::map<std::string, std::string> messages;
    // An empty file name gives no messages without reading any file.
    if (languageFile.empty())
        return messages;
    try {
        const TIniStore ini(languageFile);
        std::vector<std::string> lines;
        ini.ReadSectionValues("Messages", lines);
        for (const std::string &line : lines) {
            const std::size_t eq = line.find('=');
            // Lines without '=' or with an empty key are skipped. Only the first '=' splits the
            // line, so a text may itself contain '='. For a key given twice, emplace keeps the
            // first text.
            if (eq != std::string::npos && eq > 0)
                messages.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    } catch (...) {
        // An unreadable file has no messages: its texts are the English ones.
    }
    return messages;
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

} // namespace

QLocale LocaleForLanguage(QLocale::Language language)
{
    const QLocale system = QLocale::system();
    // A system locale of the same language is kept, with its country's formats. Otherwise Russian
    // gets Russia, English the United Kingdom and any other language its default country.
    if (system.language() == language)
        return system;
    if (language == QLocale::Russian)
        return QLocale(QLocale::Russian, QLocale::Russia);
    if (language == QLocale::English)
        return QLocale(QLocale::English, QLocale::UnitedKingdom);
    return QLocale(language);
}

void ApplyQtLanguage(QWidget *formMain, const std::string &languageFile)
{
    // Only a direct child of the main window counts; without such a translator nothing is applied.
    auto *translator = formMain->findChild<TQtFormTranslator *>(QString(), Qt::FindDirectChildrenOnly);
    if (!translator)
        return;
    auto *language = translator->findChild<TQtLanguage *>(QString(), Qt::FindDirectChildrenOnly);
    // Made once and reused afterwards, so each Apply removes what the previous one installed and
    // the saved locale stays the one from before the first change.
    if (!language)
        language = new TQtLanguage(translator);
    language->Apply(languageFile);
}

TMessageCarry::TMessageCarry(const std::string &oldFile, const std::string &newFile)
{
    // Every key of either file is compared, and a key missing from a file stands for its English
    // text. For example, a key "Open" with the text "Открыть" in the old file and no entry in the
    // new file gives the pair Открыть -> Open.
    const std::map<std::string, std::string> before = MessagesOf(oldFile), after = MessagesOf(newFile);
    std::map<std::string, std::string> keys;
    for (const auto &[key, text] : before)
        keys.emplace(key, key);
    for (const auto &[key, text] : after)
        keys.emplace(key, key);
    for (const auto &[key, unused] : keys) {
        const auto oldText = before.find(key), newText = after.find(key);
        const QString from = FromCp1251(oldText == before.end() ? key : oldText->second);
        const QString to = FromCp1251(newText == after.end() ? key : newText->second);
        // Empty old texts and unchanged texts make no pair, so Text never searches for an empty
        // string.
        if (!from.isEmpty() && from != to)
            pairs_.emplace_back(from, to);
    }
    // Longest first, so a longer text wins over a shorter one it begins with; stable_sort keeps
    // key order among texts of equal length.
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
}

QString TMessageCarry::Text(const QString &shown) const
{
    QString result;
    qsizetype i = 0;
    while (i < shown.size()) {
        bool replaced = false;
        // A match must start at a word start, and it must end at a word end unless the old text
        // itself ends in a non-word character. With the pair "Draw" -> "Тираж", "Draw 5" becomes
        // "Тираж 5", but "Drawing" and "MyDraw" stay as they are.
        if (i == 0 || !IsWordChar(shown[i - 1])) {
            for (const auto &[from, to] : pairs_) {
                const qsizetype end = i + from.size();
                if (QStringView(shown).mid(i).startsWith(from) &&
                    (end == shown.size() || !IsWordChar(shown[end]) || !IsWordChar(from.back()))) {
                    result += to;
                    i = end;
                    replaced = true;
                    break;
                }
            }
        }
        // A character that starts no match is copied unchanged, one at a time.
        if (!replaced)
            result += shown[i++];
    }
    return result;
}

QString TMessageCarry::Caption(const QString &shown) const
{
    // A caption is replaced only when it equals an old text as a whole; unlike Text, nothing is
    // searched inside it.
    for (const auto &[from, to] : pairs_)
        if (from == shown)
            return to;
    return shown;
}

TQtFormTranslator *InitLanguage(QWidget *formMain)
{
    auto *translator = new TQtFormTranslator(formMain);
    SetTranslator(&translator->Translator());
    // Translate() must not reach a translator its window has destroyed.
    TFormTranslator *model = &translator->Translator();
    QObject::connect(translator, &QObject::destroyed, [model] {
        if (Translator() == model)
            SetTranslator(nullptr);
    });
    // The language is loaded under the main window's object name; the help file and Qt's language
    // then follow whatever file that loading settled on.
    translator->Translator().LoadLanguage(formMain->objectName().toStdString());
    sHelpFile = HelpFileFor(translator->Translator().LanguageFile);
    ApplyQtLanguage(formMain, translator->Translator().LanguageFile);
    return translator;
}

bool ChangeLanguage(QWidget *formMain)
{
    TFormTranslator *translator = Translator();
    // When there is no translator or ChooseLanguage returns false, the help file and Qt's language
    // stay as they were.
    if (!translator || !translator->ChooseLanguage(formMain->objectName().toStdString()))
        return false;
    sHelpFile = HelpFileFor(translator->LanguageFile);
    ApplyQtLanguage(formMain, translator->LanguageFile);
    return true;
}

bool SetLanguageFile(QWidget *formMain, const std::string &fileName)
{
    TFormTranslator *translator = Translator();
    if (!translator)
        return false;
    // The file is set and all forms are retranslated directly, without the user choosing as in
    // ChangeLanguage.
    translator->LanguageFile = fileName;
    translator->TranslateForms(formMain->objectName().toStdString(), fileName);
    sHelpFile = HelpFileFor(fileName);
    ApplyQtLanguage(formMain, fileName);
    return true;
}

bool OpenHelp(TUserInterface &ui)
{
    bool opened = false;
    std::string reason;
    // The help file is looked for only in the program's folder.
    const fs::path file = fs::path(ProgramFolder()) / sHelpFile;
    try {
        std::error_code ec;
        if (sHelpFile.empty() || !fs::is_regular_file(file, ec)) {
            reason = Translate("The file does not exist");
        } else {
            const QUrl url = QUrl::fromLocalFile(QFile::decodeName(file.c_str()));
            // An opener set through SetUrlOpener is used instead of the desktop's handler.
            opened = UrlOpener() ? UrlOpener()(url) : QDesktopServices::openUrl(url);
            if (!opened)
                reason = Translate("No program to show it was found");
        }
    } catch (const std::exception &e) {
        opened = false;
        reason = e.what();
    }
    // Every failure, whatever its reason, shows both a status line and a message that names the
    // file and the reason.
    if (!opened) {
        ui.ShowStatus(Translate(msgHelpOpenError), 1);
        ui.ShowMessage(Translate(msgHelpOpenError) + " \"" + platform::FromUtf8(file.string()) + "\": " + reason);
    }
    return opened;
}

void SetUrlOpener(TUrlOpener opener)
{
    UrlOpener() = std::move(opener);
}

QString TranslateQ(const char *text)
{
    // Translate returns text in code page 1251; this converts it into a QString for the Qt
    // controls.
    return platform::FromCp1251(Translate(text));
}
