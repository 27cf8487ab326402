#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/model/MainBaseFormats.h"
#include "app/ui/Screenshots.h"
#include "app/ui/uniMain.h"
#include "components/FormTranslator.h"
#include "components/ui/MonthCalendar.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"
#include "platform/Events.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(TFormMain::ApplicationTitle));
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    // An error no window reports is shown in a message box.
    platform::SetExceptionHook([](const std::string &message) {
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                              platform::FromCp1251(message));
    });
    // A warning question of the engines (OK or Cancel).
    platform::SetConfirmHook([](const std::string &message) {
        return QMessageBox::warning(QApplication::activeWindow(), QApplication::applicationName(),
                                    platform::FromCp1251(message),
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    });
    // Dates are read and shown in the system's short date format.
    ApplySystemDateLocale();

    // Language files, help documents and the "Database" folder of bases live
    // beside the program.
    TMainBaseFormats formats;
    TFormMain window(QString::fromStdString(ProgramFolder()), formats);
    window.show();

    // Used by the start-up tests only: open the base PROGNOVIK_OPEN_BASE
    // and quit after the given number of milliseconds; the exit code tells
    // whether the base was open then.
    const QString base = qEnvironmentVariable("PROGNOVIK_OPEN_BASE");
    if (!base.isEmpty())
        QTimer::singleShot(0, &window, [&window, base] { window.OpenBase(base); });
    const QByteArray quitAfter = qgetenv("PROGNOVIK_QUIT_AFTER_MS");
    if (!quitAfter.isEmpty())
        QTimer::singleShot(quitAfter.toInt(), &window, [&window, &formats, base] {
            if (!base.isEmpty() && !formats.TableMain().Active()) {
                qCritical("The base %s was not opened", qPrintable(base));
                QCoreApplication::exit(1);
                return;
            }
            window.close();
        });
    // Used by the screenshot test only: with the base PROGNOVIK_OPEN_BASE
    // open, write pictures of every page and dialog in both languages into
    // the folder PROGNOVIK_SCREENSHOTS and quit without saving the settings;
    // the exit code tells whether all of it worked.
    const QString screenshots = qEnvironmentVariable("PROGNOVIK_SCREENSHOTS");
    if (!screenshots.isEmpty()) {
        QTimer::singleShot(1000, &window, [&window, &formats, base, screenshots] {
            if (!base.isEmpty() && !formats.TableMain().Active()) {
                qCritical("The base %s was not opened", qPrintable(base));
                QCoreApplication::exit(1);
                return;
            }
            QString error;
            if (!TakeScreenshots(window, screenshots, &error)) {
                qCritical("%s", qPrintable(error));
                QCoreApplication::exit(1);
                return;
            }
            QCoreApplication::exit(0);
        });
    }
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
