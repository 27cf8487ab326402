#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include "app/ui/uniMain.h"
#include "components/FormTranslator.h"
#include "components/ui/MonthCalendar.h"
#include "app/ui/uniMainBase.h"
#include "platform/CodePage.h"
#include "platform/Events.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(TFormMain::ApplicationTitle));
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    // An error no window reports is shown in a message box.
    platform::SetExceptionHook([](const std::string &message) {
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                              QString::fromStdString(platform::ToUtf8(message)));
    });
    // Dates are read and shown in the system's short date format.
    ApplySystemDateLocale();

    // Language files, help documents and the "Database" folder of bases live
    // beside the program.
    TMainBaseFormats formats;
    TFormMain window(QString::fromStdString(ProgramFolder()), formats);
    window.show();

    // Used by the start-up test only: quit after the given number of milliseconds.
    const QByteArray quitAfter = qgetenv("PROGNOVIK_QUIT_AFTER_MS");
    if (!quitAfter.isEmpty())
        QTimer::singleShot(quitAfter.toInt(), &window, &QWidget::close);
    // Used by the screenshot test only: open the base PROGNOVIK_OPEN_BASE,
    // save a picture of the window as PROGNOVIK_SCREENSHOT (a PNG file) and
    // quit; the exit code tells whether both worked.
    const QString screenshot = qEnvironmentVariable("PROGNOVIK_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        const QString base = qEnvironmentVariable("PROGNOVIK_OPEN_BASE");
        if (!base.isEmpty())
            QTimer::singleShot(0, &window, [&window, base] { window.OpenBase(base); });
        QTimer::singleShot(1500, &window, [&window, &formats, base, screenshot] {
            if (!base.isEmpty() && !formats.TableMain().Active()) {
                qCritical("The base %s was not opened", qPrintable(base));
                QCoreApplication::exit(1);
                return;
            }
            QDir().mkpath(QFileInfo(screenshot).absolutePath());
            if (!window.grab().save(screenshot, "PNG")) {
                qCritical("Cannot write %s", qPrintable(screenshot));
                QCoreApplication::exit(1);
                return;
            }
            window.close();
        });
    }
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
