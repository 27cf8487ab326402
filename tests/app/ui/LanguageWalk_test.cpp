// Every text of the main window and its dialogs is in the language chosen:
// a walk over their widgets finds no word of the other language.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include <memory>

#include "app/model/Settings.h"
#include "app/ui/uniAbout.h"
#include "components/ui/CheckListBox.h"
#include "components/ui/MonthCalendar.h"
#include "platform/qt/QtText.h"

#include "MainWindowFixture.h"

namespace {

// One readable text together with the object name, or class name, of the widget or action it came
// from, so a failure can point at the right place.
struct Text {
    QString where, text;
};

// What a person can read on the widget and its children: captions, titles,
// hints, tab and menu texts, headings, list items and calendar cells.
std::vector<Text> TextsOf(QWidget *root)
{
    std::vector<Text> texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren returns only descendants, so the root is put in front; otherwise the window's
    // own title would never be checked.
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        // Empty texts are dropped, so widgets with no tooltip or title neither raise false matches
        // nor count toward the size floor in the test.
        auto add = [&](const QString &text) {
            if (!text.isEmpty())
                texts.push_back({name, text});
        };
        // A title is read only from widgets that are windows.
        if (w->isWindow())
            add(w->windowTitle());
        add(w->toolTip());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(b->text());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(l->text());
        if (auto *g = qobject_cast<QGroupBox *>(w))
            add(g->title());
        if (auto *t = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < t->count(); ++i)
                add(t->tabText(i));
        if (auto *m = qobject_cast<QMenu *>(w))
            add(m->title());
        // Only horizontal header texts are read, and a view that has no model is passed over.
        if (auto *v = qobject_cast<QTableView *>(w); v && v->model())
            for (int c = 0; c < v->model()->columnCount(); ++c)
                add(v->model()->headerData(c, Qt::Horizontal).toString());
        if (auto *t = qobject_cast<QTableWidget *>(w))
            for (int r = 0; r < t->rowCount(); ++r)
                for (int c = 0; c < t->columnCount(); ++c)
                    if (QTableWidgetItem *item = t->item(r, c))
                        add(item->text());
        // The check list box holds its items as Cp1251 bytes; they are turned into QString first,
        // or the Cyrillic range in the test's pattern would never match them.
        if (auto *l = qobject_cast<TExCheckListBox *>(w))
            for (int i = 0; i < l->Items().Count(); ++i)
                add(platform::FromCp1251(l->Items().Text(i)));
        if (auto *c = qobject_cast<TMonthCalendar *>(w)) {
            add(c->Caption4Year());
            // The walk switches the calendar through both views so the cells of each are read; as
            // a side effect it leaves the calendar in cvMonthView.
            for (int view : {cvYearView, cvMonthView}) {
                c->SetViewStyle(view);
                for (int col = 0; col < c->Grid()->Model().ColCount(); ++col)
                    for (int row = 0; row < c->Grid()->Model().RowCount(); ++row)
                        add(c->Grid()->CellText(col, row));
            }
        }
    }
    // Menu and toolbar entries are QActions rather than widgets, so they are walked on their own.
    // A tooltip is added only when it differs from the text with its & marks removed, which skips
    // a plain copy of the text.
    for (QAction *a : root->findChildren<QAction *>())
        if (!a->isSeparator()) {
            texts.push_back({a->objectName(), a->text()});
            if (!a->toolTip().isEmpty() && a->toolTip() != QString(a->text()).remove(QLatin1Char('&')))
                texts.push_back({a->objectName(), a->toolTip()});
        }
    return texts;
}

class LanguageWalkTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        savedPriority = PriorityCalls();
        // Both priority calls are replaced with ones returning 0 for the whole test; TearDown puts
        // back the saved pair.
        PriorityCalls() = {[] { return 0; }, [](int) { return 0; }};
        ASSERT_TRUE(CopyLanguageFiles());
    }
    void TearDown() override
    {
        // The window is destroyed while the substitute calls are still installed, and only then
        // are the originals restored.
        main.reset();
        PriorityCalls() = savedPriority;
    }
    std::unique_ptr<ScriptedMain> main;
    TPriorityCalls savedPriority;
};

TEST_F(LanguageWalkTest, NoWidgetShowsTextOfTheOtherLanguage)
{
    main = std::make_unique<ScriptedMain>(dir.path(), formats);
    main->show();
    main->OpenBase(CopySampleBase());
    ASSERT_TRUE(formats.TableMain().Active());
    // The game's name and the files' paths are the user's own data; the rest
    // are proper names, the names of file formats and ball fields, and markup.
    const QString game = QString::fromUtf8("Спортлото 6 из 49");
    // Removes proper names, OK, DBF and dbf, ball fields such as P12, anything running from a
    // slash to the next space (paths), and markup tags; for example "<b>База</b>" is left as
    // "База", so the tag letters are not counted as English.
    const QRegularExpression allowed(
        QStringLiteral("Prognovik|\\bOK\\b|\\bDBF\\b|\\bdbf\\b|\\bP\\d+\\b|/\\S*|<[^>]*>"));
    const struct {
        const char *file;
        QRegularExpression foreign;
    } languages[] = {
        {"russian.lng", QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))},
        {"english.lng", QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]"))},
    };
    for (const auto &language : languages) {
        // A failed switch stops the test, since every later check would be reading the old
        // language.
        ASSERT_TRUE(main->SetLanguage(dir.filePath(QLatin1String(language.file))));
        // The about box is built after each switch so it takes up the lines of the language now in
        // force; it is destroyed at the end of the pass.
        TAboutBox about(main.get());
        std::vector<Text> texts = TextsOf(main.get());
        for (const Text &t : TextsOf(&about))
            texts.push_back(t);
        // A walk that finds almost nothing would pass trivially; the floor of 200 texts rules that
        // out.
        EXPECT_GT(texts.size(), 200u);
        for (const Text &t : texts) {
            QString text = t.text;
            // Only a copy is stripped, so the failure output still shows the full original text
            // and where it was found.
            text.remove(game).remove(allowed);
            EXPECT_FALSE(language.foreign.match(text).hasMatch())
                << language.file << ": " << t.where.toStdString() << " \"" << t.text.toStdString() << '"';
        }
    }
}

} // namespace
