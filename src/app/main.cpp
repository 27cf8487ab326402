#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include "platform/Events.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Prognovik");
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });

    QLabel window("Prognovik");
    window.setObjectName("FormMain");
    window.setWindowTitle("Prognovik");
    window.resize(798, 572);
    window.show();

    // Used by the start-up test only: quit after the given number of milliseconds.
    const QByteArray quitAfter = qgetenv("PROGNOVIK_QUIT_AFTER_MS");
    if (!quitAfter.isEmpty())
        QTimer::singleShot(quitAfter.toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
