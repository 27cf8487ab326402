#pragma once
// The application's list of forms, in creation order. A window registers
// itself once its Name (objectName) and its controls exist; the form
// translator walks this list to find the forms a language file names, the
// way the forms owned by the application object are walked in creation
// order. A destroyed form drops out of the list by itself.
#include <QList>
#include <QString>

class QWidget;

class TFormList {
public:
    // Appends the form (once; registering it again keeps its first place).
    static void Register(QWidget *form);
    static void Unregister(QWidget *form);
    // The live forms in creation order.
    static QList<QWidget *> Forms();
};
