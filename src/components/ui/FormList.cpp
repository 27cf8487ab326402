/*
 * Keeps one process-wide list of forms in registration order, held in a function-local static
 * vector of guarded pointers. Each entry point prunes entries whose form has been destroyed, so
 * Forms returns only live widgets.
 */
#include "components/ui/FormList.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// QPointer clears itself when its form is destroyed, so a form deleted
// without unregistering never leaves a dangling entry.
std::vector<QPointer<QWidget>> &Registry()
{
    static std::vector<QPointer<QWidget>> forms;
    return forms;
}

void Prune()
{
    auto &forms = Registry();
    forms.erase(std::remove_if(forms.begin(), forms.end(),
                               [](const QPointer<QWidget> &p) { return p.isNull(); }),
                forms.end());
}

} // namespace

void TFormList::Register(QWidget *form)
{
    if (!form)
        return;
    Prune();
    auto &forms = Registry();
    // A form already listed is not appended again, so it keeps its first position.
    if (std::find(forms.begin(), forms.end(), form) == forms.end())
        forms.emplace_back(form);
}

void TFormList::Unregister(QWidget *form)
{
    auto &forms = Registry();
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
    Prune();
}

QList<QWidget *> TFormList::Forms()
{
    Prune();
    QList<QWidget *> result;
    for (const auto &p : Registry())
        result.append(p.data());
    return result;
}
