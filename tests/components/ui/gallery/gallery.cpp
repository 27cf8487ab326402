// Pictures of the component library's controls in their states, as the
// current style draws them: gallery.png under the given folder (run once at
// the normal scale and once with QT_SCALE_FACTOR=2 for high DPI).
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "components/ui/CaptionPanel.h"
#include "components/ui/CheckListBox.h"
#include "components/ui/DropDownEdits.h"
#include "components/ui/PopupCalendar.h"
#include "components/ui/SpeedButton.h"

namespace {

// Draws a 16×16 glyph on a solid magenta field: a filled triangle pointing right with its tip at
// (11, 8), or left with its tip at (5, 8).
QPixmap Arrow(bool right)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&image);
    p.setBrush(QColor(0x20, 0x60, 0xA0));
    p.setPen(Qt::NoPen);
    const QPolygon tri = right ? QPolygon({QPoint(5, 3), QPoint(11, 8), QPoint(5, 13)})
                               : QPolygon({QPoint(11, 3), QPoint(5, 8), QPoint(11, 13)});
    p.drawPolygon(tri);
    // The painter is ended before conversion because it still holds the image.
    p.end();
    return QPixmap::fromImage(image);
}

// Builds a two-column grid, with a state label in column 0 and the button, left-aligned, in column
// 1. The last row holds Qt's own push button, tool button and line edit for comparison.
QWidget *Buttons(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *grid = new QGridLayout(box);
    int row = 0;
    // Captures row by reference, so each call fills the next row.
    auto add = [&](const QString &text, TExSpeedButton *b) {
        grid->addWidget(new QLabel(text, box), row, 0);
        grid->addWidget(b, row, 1, Qt::AlignLeft);
        ++row;
    };
    add(QStringLiteral("Caption"), new TExSpeedButton(QStringLiteral("..."), box));
    auto *glyph = new TExSpeedButton(QStringLiteral("&Next"), box);
    glyph->SetGlyph(Arrow(true));
    glyph->SetLayout(blGlyphLeft);
    add(QStringLiteral("Glyph left"), glyph);
    auto *disabled = new TExSpeedButton(QStringLiteral("Disabled"), box);
    disabled->SetGlyph(Arrow(false));
    disabled->SetLayout(blGlyphLeft);
    disabled->setEnabled(false);
    add(QStringLiteral("Disabled"), disabled);
    auto *flat = new TExSpeedButton(QStringLiteral("Flat"), box);
    flat->SetFlat(true);
    flat->SetGlyph(Arrow(true));
    flat->SetLayout(blGlyphLeft);
    add(QStringLiteral("Flat, away"), flat);
    auto *down = new TExSpeedButton(QStringLiteral("Down"), box);
    down->SetGroupIndex(1);
    // A button given group index 1 and set down, shown in its down state.
    down->SetDown(true);
    add(QStringLiteral("Grouped, down"), down);
    auto *menu = new TExSpeedButton(QStringLiteral("Menu"), box);
    auto *m = new QMenu(menu);
    m->addAction(QStringLiteral("Item"));
    menu->SetDropDownMenu(m);
    add(QStringLiteral("Drop-down"), menu);
    auto *old = new TExTimerSpeedButton(box);
    old->SetGlyph(Arrow(false));
    add(QStringLiteral("Old look, repeat"), old);
    auto *cut = new TExSpeedButton(QStringLiteral("A caption far too long"), box);
    // A fixed 80-pixel width, narrower than the caption, forces the shortened drawing.
    cut->setFixedWidth(80);
    add(QStringLiteral("Shortened"), cut);
    // The last row is added by hand because add takes only a TExSpeedButton.
    grid->addWidget(new QLabel(QStringLiteral("Qt's own"), box), row, 0);
    auto *qt = new QWidget(box);
    auto *ql = new QHBoxLayout(qt);
    ql->setContentsMargins(0, 0, 0, 0);
    ql->addWidget(new QPushButton(QStringLiteral("Push"), qt));
    auto *tool = new QToolButton(qt);
    tool->setText(QStringLiteral("..."));
    ql->addWidget(tool);
    ql->addWidget(new QLineEdit(QStringLiteral("Line edit"), qt));
    grid->addWidget(qt, row, 1);
    return box;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The first argument is the output folder (default "."), the second a suffix for the file
    // names, such as one for the scaled run.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString suffix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Creates the folder and any parents; its result is not checked, since a failed save already
    // makes the exit code 1.
    QDir().mkpath(folder);

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(Buttons(&window));
    auto *panel = new TCaptionPanel(QStringLiteral("Результаты прогноза"), &window);
    auto *memo = new QPlainTextEdit(QStringLiteral("6 14 22 31 40 45"), panel);
    auto *pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(memo);
    panel->setMinimumWidth(220);
    layout->addWidget(panel);

    // Edits and the check list beside Qt's own line edit.
    auto *edits = new QWidget(&window);
    auto *form = new QGridLayout(edits);
    auto *date = new TDateEdit(edits);
    date->SetDate(CurrentDate());
    auto *empty = new TDateEdit(edits);
    auto *dirEdit = new TDirectoryEdit(edits);
    dirEdit->setText(QStringLiteral("/home/user/Database"));
    auto *days = new TExCheckListBox(edits);
    for (const char *d : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"})
        days->AddItem(QString::fromLatin1(d));
    // A 13-pixel item height, and a fixed height of seven rows plus the frame on both sides, so
    // all seven days show without scrolling.
    days->SetItemHeight(13);
    // Items 3 and 6 checked, item 5 disabled, item 3 current.
    days->SetChecked(3, true);
    days->SetChecked(6, true);
    days->SetItemEnabled(5, false);
    days->SetItemIndex(3);
    days->setFixedHeight(7 * days->RowHeight() + 2 * days->frameWidth());
    int row = 0;
    auto add = [&](const char *caption, QWidget *w) {
        form->addWidget(new QLabel(QString::fromLatin1(caption), edits), row, 0);
        form->addWidget(w, row++, 1);
    };
    add("Date", date);
    add("Empty date", empty);
    add("Folder", dirEdit);
    add("Qt's line edit", new QLineEdit(QStringLiteral("12.12.2026"), edits));
    add("Days", days);
    layout->addWidget(edits);

    window.show();
    // Lets layout and painting settle before the window is grabbed.
    QApplication::processEvents();
    bool ok = window.grab().save(folder + QStringLiteral("/gallery") + suffix + QStringLiteral(".png"));

    // The drop-down calendar and the date dialog on their own.
    date->OpenPopup();
    QApplication::processEvents();
    // The new save comes before && ok, so every picture is still written after an earlier failure.
    ok = date->Popup()->grab().save(folder + QStringLiteral("/gallery-popup") + suffix + QStringLiteral(".png")) && ok;
    date->ClosePopup(false);
    TSelectDateDlg dialog;
    dialog.SetDate(CurrentDate());
    dialog.show();
    QApplication::processEvents();
    ok = dialog.grab().save(folder + QStringLiteral("/gallery-dialog") + suffix + QStringLiteral(".png")) && ok;
    // Exits 1 if any of the three pictures failed to save.
    return ok ? 0 : 1;
}
