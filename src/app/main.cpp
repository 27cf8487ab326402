#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include "app/ui/uniMain.h"
#include "components/FormTranslator.h"
#include "app/ui/uniMainBase.h"
#include "platform/Events.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(TFormMain::ApplicationTitle));
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });

    // Language files, help documents and the "Database" folder of bases live
    // beside the program.
    TMainBaseFormats formats;
    TFormMain window(QString::fromStdString(ProgramFolder()), formats);
    window.show();

    // Used by the start-up test only: quit after the given number of milliseconds.
    const QByteArray quitAfter = qgetenv("PROGNOVIK_QUIT_AFTER_MS");
    if (!quitAfter.isEmpty())
        QTimer::singleShot(quitAfter.toInt(), &window, &QWidget::close);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
