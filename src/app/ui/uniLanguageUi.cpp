#include "app/ui/uniLanguageUi.h"

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/FormTranslator.h"
#include "components/ui/FormTranslatorQt.h"
#include "platform/CodePage.h"

namespace fs = std::filesystem;

namespace {

TUrlOpener &UrlOpener()
{
    static TUrlOpener opener;
    return opener;
}

} // namespace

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
    translator->Translator().LoadLanguage(formMain->objectName().toStdString());
    sHelpFile = HelpFileFor(translator->Translator().LanguageFile);
    return translator;
}

void ChangeLanguage(QWidget *formMain)
{
    TFormTranslator *translator = Translator();
    if (!translator)
        return;
    translator->ChooseLanguage(formMain->objectName().toStdString());
    sHelpFile = HelpFileFor(translator->LanguageFile);
}

bool OpenHelp(TUserInterface &ui)
{
    bool opened = false;
    try {
        if (!sHelpFile.empty()) {
            const fs::path file = fs::path(ProgramFolder()) / sHelpFile;
            std::error_code ec;
            if (fs::is_regular_file(file, ec)) {
                const QUrl url = QUrl::fromLocalFile(QFile::decodeName(file.c_str()));
                opened = UrlOpener() ? UrlOpener()(url) : QDesktopServices::openUrl(url);
            }
        }
    } catch (...) {
        opened = false;
    }
    if (!opened)
        ui.ShowStatus(Translate(msgHelpOpenError), 1);
    return opened;
}

void SetUrlOpener(TUrlOpener opener)
{
    UrlOpener() = std::move(opener);
}

QString TranslateQ(const char *text)
{
    return QString::fromStdString(platform::ToUtf8(Translate(text)));
}
