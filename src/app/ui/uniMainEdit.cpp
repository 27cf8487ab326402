// The edit menu of the main window (editing lock, insert, delete, clear, the
// base check) and the find buttons beside the range spin edits. The rules
// live in TDrawEditor (app/model/EditDraws.h); this file wires the controls.
#include <QAction>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTableView>

#include <exception>

#include "app/model/MainBaseFormats.h"
#include "app/model/uniLanguage.h"
#include "app/ui/uniFindDraw.h"
#include "app/ui/uniMain.h"
#include "components/ui/SpeedButton.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"
#include "platform/qt/DataSetModel.h"

namespace {

using platform::FromCp1251;
using platform::ToCp1251;

// Down on the last row of the grid while editing is on appends a record
// (after the cursor has gone past the last, so it gets the defaults of a
// draw that follows the last one).
class TGridAppendFilter : public QObject {
public:
    TGridAppendFilter(QObject *parent, platform::DataSetModel &model, TDataSet &table, TUserInterface &ui)
        : QObject(parent), model_(model), table_(table), ui_(ui)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Down || key->modifiers() != Qt::NoModifier || !model_.Editing() ||
            !table_.Active() || table_.State() != dsBrowse || table_.IsEmpty())
            return QObject::eventFilter(watched, event);
        try {
            if (model_.CurrentRow() != model_.rowCount() - 1)
                return QObject::eventFilter(watched, event);
            table_.Next();
            if (!table_.Eof())
                return QObject::eventFilter(watched, event);
            table_.Append();
        } catch (const std::exception &e) {
            ui_.ShowMessage(e.what());
        }
        return true;
    }

private:
    platform::DataSetModel &model_;
    TDataSet &table_;
    TUserInterface &ui_;
};

} // namespace

void TFormMain::CreateEditCommands()
{
    TExMemoryData &table = formats_.TableMain();
    editor_ = std::make_unique<TDrawEditor>(*this, document_, table, formats_.DrawState().Game);
    editor_->AttachTableEvents([this](const std::string &hint) { DBGridMain->setToolTip(FromCp1251(hint)); });
    // Created at start-up and kept, so it remembers the last picked month.
    new TfrmFindDraw(this, table);
    DBGridMain->installEventFilter(new TGridAppendFilter(this, *dsMain, table, *this));
    // A value a cell refused (a bad date, a ball out of range): the message
    // box comes once the view has finished with its editor.
    connect(
        dsMain, &platform::DataSetModel::editError, this,
        [this](const QString &message) { ShowMessage(ToCp1251(message)); }, Qt::QueuedConnection);

    connect(mnuEdit, &QAction::triggered, this, &TFormMain::mnuEditClick);
    connect(mnuInsert, &QAction::triggered, this, &TFormMain::mnuInsertClick);
    connect(mnuDelete, &QAction::triggered, this, &TFormMain::mnuDeleteClick);
    connect(mnuClear, &QAction::triggered, this, &TFormMain::mnuClearClick);
    connect(mnuCheckBase, &QAction::triggered, this, &TFormMain::mnuCheckBaseClick);

    const struct {
        TExSpeedButton *button;
        QSpinBox *year, *draw;
    } finds[] = {
        {sbtnFindFromNeuro, seYearFromNeuro, seDrawFromNeuro},
        {sbtnFindToNeuro, seYearToNeuro, seDrawToNeuro},
        {sbtnFindCheckIn, speYearCheckIn, speDrawCheckIn},
        {seFindFromCheck, seYearFromCheck, seDrawFromCheck},
        {seFindToCheck, seYearToCheck, seDrawToCheck},
    };
    for (const auto &f : finds) {
        connect(f.button, &TExSpeedButton::clicked, this, [this, year = f.year, draw = f.draw] {
            int y = year->value(), d = draw->value();
            if (ShowFindDraw(y, d)) {
                year->setValue(y);
                draw->setValue(d);
            }
        });
    }
}

void TFormMain::mnuEditClick()
{
    try {
        if (const auto change = editor_->ToggleEditing(ToCp1251(mnuEdit->text()))) {
            dsMain->SetEditing(change->Editing);
            mnuEdit->setText(FromCp1251(change->Caption));
        }
    } catch (const std::exception &e) {
        // The pending edit could not be posted: editing stays on.
        ShowMessage(e.what());
    }
}

void TFormMain::mnuInsertClick()
{
    try {
        editor_->InsertCommand(dsMain->Editing());
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}

void TFormMain::mnuDeleteClick()
{
    try {
        editor_->DeleteCommand(dsMain->Editing());
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}

void TFormMain::mnuClearClick()
{
    try {
        editor_->ClearCommand(dsMain->Editing());
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}

void TFormMain::mnuCheckBaseClick()
{
    try {
        editor_->CheckBase();
    } catch (const std::exception &e) {
        ShowMessage(e.what());
    }
}

bool TFormMain::ShowFindDraw(int &year, int &draw)
{
    ShowStatus(std::string(), 1);
    auto *dialog = findChild<TfrmFindDraw *>(QStringLiteral("frmFindDraw"));
    if (!dialog)
        return false;
    if (year > 0)
        dialog->StartAt(year, draw);
    dialog->exec();
    if (dialog->DrawFound() != -1) {
        year = dialog->PickedYear();
        draw = dialog->DrawFound();
        return true;
    }
    ShowStatus(DrawNotFoundText(dialog->PickedDate()), 1);
    year = -1;
    draw = -1;
    return false;
}
