/*
 * Applies lines of a language file to live forms. For each registered form whose objectName
 * matches a line's form name, the named component, or the form itself, gets a string property set
 * by its language-file name. A name is first matched, ignoring case, to a writable QString
 * property of the target. Only otherwise are Caption and Hint mapped to the matching Qt property
 * of each widget kind. Text arrives in Windows-1251 and is decoded before use, and file and
 * message dialogs go through a TTranslatorDialogs object that SetDialogs can replace.
 */
#include "components/ui/FormTranslatorQt.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaProperty>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

#include "components/ui/DrawUtilsQt.h"
#include "components/ui/FormList.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"

namespace {

using platform::FromCp1251;

bool IsNameProperty(const QString &property)
{
    return property.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0 ||
           property.compare(QLatin1String("objectName"), Qt::CaseInsensitive) == 0;
}

// Index of a writable QString property named `name` (exact match first, then
// regardless of letter case, as the language files' names are), or -1.
int StringPropertyIndex(const QMetaObject *mo, const QString &name)
{
    // An exact match is tried first; only if it fails are all properties, inherited ones included,
    // scanned ignoring case.
    int index = mo->indexOfProperty(name.toLatin1().constData());
    if (index < 0) {
        for (int i = 0; i < mo->propertyCount(); ++i) {
            if (name.compare(QLatin1String(mo->property(i).name()), Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
    }
    if (index < 0)
        return -1;
    const QMetaProperty p = mo->property(index);
    // A property that is read-only or not a QString counts as absent, so a matching name of
    // another type is never written.
    if (!p.isWritable() || p.metaType().id() != QMetaType::QString)
        return -1;
    return index;
}

bool WriteStringProperty(QObject *target, const char *name, const QString &text)
{
    const int index = StringPropertyIndex(target->metaObject(), QLatin1String(name));
    return index >= 0 && target->metaObject()->property(index).write(target, text);
}

// The tab widget that shows `page` as one of its pages, if any.
QTabWidget *OwningTabWidget(QWidget *page)
{
    // A tab page is parented to the QStackedWidget inside its QTabWidget, so the tab widget is two
    // levels up; indexOf confirms the page is one of its tabs.
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    if (!stack)
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

bool SetCaption(QObject *target, const QString &text)
{
    // Caption maps to text for buttons, labels and actions, to title for group boxes and menus, to
    // the tab text for a tab page and to windowTitle for a window; anything else is left unset.
    if (qobject_cast<QAbstractButton *>(target) || qobject_cast<QLabel *>(target) ||
        qobject_cast<QAction *>(target))
        return WriteStringProperty(target, "text", text);
    if (qobject_cast<QGroupBox *>(target) || qobject_cast<QMenu *>(target))
        return WriteStringProperty(target, "title", text);
    if (auto *widget = qobject_cast<QWidget *>(target)) {
        if (QTabWidget *tabs = OwningTabWidget(widget)) {
            tabs->setTabText(tabs->indexOf(widget), text);
            return true;
        }
        if (widget->isWindow())
            return WriteStringProperty(target, "windowTitle", text);
    }
    return false;
}

bool SetHint(QObject *target, const QString &text)
{
    // An action's hint becomes both its tool tip and its status-bar tip; a widget gets only the
    // tool tip.
    if (auto *action = qobject_cast<QAction *>(target)) {
        action->setToolTip(text);
        action->setStatusTip(text);
        return true;
    }
    return qobject_cast<QWidget *>(target) && WriteStringProperty(target, "toolTip", text);
}

// Component look-up: by exact name anywhere below the form,
// then regardless of letter case. An empty name finds nothing (findChild
// would return the first unnamed child).
QObject *FindComponent(QWidget *form, const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    // findChild searches recursively, so a component nested inside containers or layouts is still
    // found.
    if (QObject *found = form->findChild<QObject *>(name))
        return found;
    for (QObject *child : form->findChildren<QObject *>()) {
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

// Stays null until SetDialogs is called, and while it is null the built-in dialogs below are used.
TTranslatorDialogs *g_dialogs = nullptr;

TTranslatorDialogs &Dialogs()
{
    static TTranslatorDialogs real;
    return g_dialogs ? *g_dialogs : real;
}

} // namespace

bool SetStringPropertyByName(QObject *target, const QString &property, const QString &text)
{
    // Name and objectName are never written, so a language file cannot rename a component and
    // break later look-ups by name.
    if (!target || property.isEmpty() || IsNameProperty(property))
        return false;
    // Our own widgets declare the language files' names themselves.
    const int own = StringPropertyIndex(target->metaObject(), property);
    // A target's own property of the given name wins over the Caption and Hint mappings below.
    if (own >= 0)
        return target->metaObject()->property(own).write(target, text);
    if (property.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
        return SetCaption(target, text);
    if (property.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0)
        return SetHint(target, text);
    return false;
}

int ApplyTranslationLine(const TTranslationLine &line)
{
    const QString formName = QString::fromStdString(line.FormName);
    const QString componentName = QString::fromStdString(line.ComponentName);
    const QString property = QString::fromStdString(line.PropertyName);
    const QString text = FromCp1251(line.Text);
    int set = 0;
    // Several forms may share a name; each one is updated and counted.
    for (QWidget *form : TFormList::Forms()) {
        if (form->objectName() != formName)
            continue;
        // An empty component name targets the form itself, so its Caption becomes the window
        // title.
        if (componentName.isEmpty()) {
            set += SetStringPropertyByName(form, property, text) ? 1 : 0;
            continue;
        }
        if (QObject *component = FindComponent(form, componentName))
            set += SetStringPropertyByName(component, property, text) ? 1 : 0;
    }
    // Counts only the properties actually written; 0 means nothing matched.
    return set;
}

QString QtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts come in description and pattern pairs, and a trailing unpaired part is ignored.
    // Example: "Text|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*.*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.trimmed());
    }
    return entries.join(QStringLiteral(";;"));
}

void TTranslatorDialogs::ShowChooseLanguage(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                    QStringLiteral("Choose language"), QMessageBox::Ok, parent);
    box.exec();
}

bool TTranslatorDialogs::SelectLanguageFile(QWidget *parent, const QString &initialDir,
                                            const QString &filter, QString &fileName)
{
    QFileDialog dialog(parent, QString(), initialDir);
    dialog.setObjectName(QStringLiteral("LanguageDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    ShowDatesInProgramLocale(dialog);
    // Cancelling, or accepting with nothing selected, leaves fileName unchanged and returns false.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().first();
    return true;
}

TQtFormTranslator::TQtFormTranslator(QWidget *owner)
    : QObject(owner), owner_(owner), translator_(this)
{
}

TQtFormTranslator::~TQtFormTranslator() = default;

void TQtFormTranslator::SetDialogs(TTranslatorDialogs *dialogs)
{
    // The pointer is shared by every translator and is not deleted here, so the caller must keep
    // the object alive while it is set.
    g_dialogs = dialogs;
}

void TQtFormTranslator::ShowChooseLanguage()
{
    Dialogs().ShowChooseLanguage(owner_);
}

bool TQtFormTranslator::SelectLanguageFile(const std::string &initialDir, const std::string &filter,
                                           std::string &fileName)
{
    QString chosen;
    // The directory is decoded with Qt's local file-name encoding, while the filter is decoded
    // from Windows-1251 and turned into Qt's filter syntax.
    if (!Dialogs().SelectLanguageFile(owner_, QFile::decodeName(initialDir.c_str()),
                                      QtFileFilter(platform::FromCp1251(filter)), chosen))
        return false;
    // The chosen path goes back in the same local file-name encoding as the initial directory.
    fileName = QFile::encodeName(chosen).toStdString();
    return true;
}

void TQtFormTranslator::ApplyTranslation(const TTranslationLine &line)
{
    // The count of written properties is dropped here.
    ApplyTranslationLine(line);
}
