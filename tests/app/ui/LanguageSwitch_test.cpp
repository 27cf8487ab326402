// Switching the main window between the program's two languages: Qt's own
// texts and the locale follow, and what the program changed while it ran
// (the caption, the Init/Fill button, the status texts) stays, in the new
// language, in a window of the same size; and no widget of the window or its
// dialogs shows a word of the other language.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QGroupBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

#include <memory>

#include "app/model/BaseDocument.h"
#include "app/model/NetConfig.h"
#include "app/model/Settings.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "app/ui/uniLanguageUi.h"
#include "components/DateUtils.h"
#include "components/ui/CheckListBox.h"
#include "components/ui/DrawUtilsQt.h"
#include "components/ui/DropDownEdits.h"
#include "components/ui/MonthCalendar.h"
#include "app/ui/uniAbout.h"
#include "platform/qt/QtText.h"
#include "platform/qt/DataSetModel.h"

#include "MainWindowFixture.h"

namespace {

using platform::U;

struct Text {
    QString where, text;
};

// What a person can read on the widget and its children: captions, titles,
// hints, tab and menu texts, headings, list items and calendar cells.
std::vector<Text> TextsOf(QWidget *root)
{
    std::vector<Text> texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        auto add = [&](const QString &text) {
            if (!text.isEmpty())
                texts.push_back({name, text});
        };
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
        if (auto *v = qobject_cast<QTableView *>(w); v && v->model())
            for (int c = 0; c < v->model()->columnCount(); ++c)
                add(v->model()->headerData(c, Qt::Horizontal).toString());
        if (auto *t = qobject_cast<QTableWidget *>(w))
            for (int r = 0; r < t->rowCount(); ++r)
                for (int c = 0; c < t->columnCount(); ++c)
                    if (QTableWidgetItem *item = t->item(r, c))
                        add(item->text());
        if (auto *l = qobject_cast<TExCheckListBox *>(w))
            for (int i = 0; i < l->Items().Count(); ++i)
                add(platform::FromCp1251(l->Items().Text(i)));
        if (auto *c = qobject_cast<TMonthCalendar *>(w)) {
            add(c->Caption4Year());
            for (int view : {cvYearView, cvMonthView}) {
                c->SetViewStyle(view);
                for (int col = 0; col < c->Grid()->Model().ColCount(); ++col)
                    for (int row = 0; row < c->Grid()->Model().RowCount(); ++row)
                        add(c->Grid()->CellText(col, row));
            }
        }
    }
    for (QAction *a : root->findChildren<QAction *>())
        if (!a->isSeparator()) {
            texts.push_back({a->objectName(), a->text()});
            if (!a->toolTip().isEmpty() && a->toolTip() != QString(a->text()).remove(QLatin1Char('&')))
                texts.push_back({a->objectName(), a->toolTip()});
        }
    return texts;
}

class LanguageSwitchTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        savedPriority = PriorityCalls();
        PriorityCalls() = {[] { return 0; }, [](int) { return 0; }};
        ASSERT_TRUE(CopyLanguageFiles());
    }
    void TearDown() override
    {
        main.reset();
        PriorityCalls() = savedPriority;
    }
    QString File(const char *name) const { return dir.filePath(QLatin1String(name)); }

    std::unique_ptr<ScriptedMain> main;
    TPriorityCalls savedPriority;
};

TEST_F(LanguageSwitchTest, QtTextsAndTheLocaleFollowTheLanguage)
{
    const QLocale before;
    main = std::make_unique<ScriptedMain>(dir.path(), formats);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), U("&Да"));
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_EQ(DateLocale().LongMonthNames[0], platform::Cp1251("Январь"));

    ASSERT_TRUE(main->SetLanguage(File("english.lng")));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    EXPECT_EQ(QLocale().language(), QLocale::English);
    EXPECT_EQ(DateLocale().LongMonthNames[0], "January");

    // Gone with the window.
    ASSERT_TRUE(main->SetLanguage(File("russian.lng")));
    main.reset();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    EXPECT_EQ(QLocale(), before);
}

TEST_F(LanguageSwitchTest, WhatTheProgramShowsStaysInTheNewLanguage)
{
    main = std::make_unique<ScriptedMain>(dir.path(), formats);
    main->show();
    main->OpenBase(CopySampleBase());
    ASSERT_TRUE(formats.TableMain().Active());
    const QString caption = main->windowTitle();
    ASSERT_TRUE(caption.contains(U("Спортлото 6 из 49"))) << caption.toStdString();
    // As after a network load, with a message of the program shown.
    main->btnINIt->setText(U("Заполнить"));
    main->ShowStatus(Translate(msgBaseNotOpen), 1);
    main->deDatePrognoz->SetDate(EncodeDate(2004, 3, 17));
    ASSERT_EQ(main->deDatePrognoz->text(), QStringLiteral("17.03.2004"));
    ASSERT_EQ(main->StatusText(0), U("Не изменена"));
    ASSERT_EQ(main->StatusText(1), U("База не открыта"));
    const QSize size = main->size();

    ASSERT_TRUE(main->SetLanguage(File("english.lng")));
    EXPECT_EQ(main->mnuTable->title(), QStringLiteral("&Base"));
    EXPECT_TRUE(main->windowTitle().startsWith(U("Prognovik - Спортлото 6 из 49 :: from draw ")))
        << main->windowTitle().toStdString();
    EXPECT_EQ(main->btnINIt->text(), QStringLiteral("Fill"));
    EXPECT_EQ(main->StatusText(0), QStringLiteral("Unmodified"));
    EXPECT_EQ(main->StatusText(1), QStringLiteral("Base not open"));
    EXPECT_EQ(main->DBGridMain->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Year"));
    EXPECT_EQ(main->size(), size);
    // The date stays, written the English way.
    EXPECT_EQ(main->deDatePrognoz->Date(), EncodeDate(2004, 3, 17));
    EXPECT_EQ(main->deDatePrognoz->text(), QStringLiteral("17/03/2004"));
    // The grid shows its dates the same way.
    const QModelIndex firstDate = main->dsMain->index(0, 0);
    EXPECT_EQ(firstDate.data().toString(), QStringLiteral("03/01/2004"));

    ASSERT_TRUE(main->SetLanguage(File("russian.lng")));
    EXPECT_EQ(main->btnINIt->text(), U("Заполнить"));
    EXPECT_EQ(main->StatusText(1), U("База не открыта"));
    EXPECT_EQ(main->DBGridMain->model()->headerData(1, Qt::Horizontal).toString(), U("Год"));
    EXPECT_EQ(firstDate.data().toString(), QStringLiteral("03.01.2004"));
    EXPECT_EQ(main->windowTitle(), caption);
    EXPECT_EQ(main->size(), size);
}

// The language chosen through the menu is the one the next start comes up
// in; a file in the program's folder is kept by its name, so the choice
// holds when the folder moves.
TEST_F(LanguageSwitchTest, TheChosenLanguageComesBackAtTheNextStart)
{
    struct PickEnglish : NoLanguageDialogs {
        QString file;
        bool SelectLanguageFile(QWidget *, const QString &, const QString &, QString &chosen) override
        {
            chosen = file;
            return true;
        }
    } pick;
    pick.file = File("english.lng");
    TQtFormTranslator::SetDialogs(&pick);
    main = std::make_unique<ScriptedMain>(dir.path(), formats);
    EXPECT_EQ(main->mnuTable->title(), U("&База"));
    main->mnuLang->trigger();
    EXPECT_EQ(main->mnuTable->title(), QStringLiteral("&Base"));
    EXPECT_TRUE(main->close());
    main.reset();

    main = std::make_unique<ScriptedMain>(dir.path(), formats);
    EXPECT_EQ(main->mnuTable->title(), QStringLiteral("&Base"));
    EXPECT_EQ(Translate(msgBaseNotOpen), "Base not open");
    EXPECT_EQ(main->deDatePrognoz->text(), QString::fromStdString(DateToStr(CurrentDate())));
    main.reset();
    TQtFormTranslator::SetDialogs(&dialogs);

    // Without its file the start falls back to Russian.
    ASSERT_TRUE(QFile::remove(File("english.lng")));
    main = std::make_unique<ScriptedMain>(dir.path(), formats);
    EXPECT_EQ(main->mnuTable->title(), U("&База"));
}

TEST_F(LanguageSwitchTest, MessagesAreCarriedOverAsWholeWords)
{
    const std::string russian = File("russian.lng").toStdString(), english = File("english.lng").toStdString();
    const TMessageCarry toEnglish(russian, english), toRussian(english, russian), fromProgram("", russian);
    const struct {
        const TMessageCarry &carry;
        const char *shown, *text, *caption;
    } cases[] = {
        {toEnglish, "Тираж 12.01.2004 не найден", "Draw 12.01.2004 not found", "Тираж 12.01.2004 не найден"},
        {toEnglish, "Данные не сохранены!", "Data not saved!", "Data not saved!"},
        {toEnglish, "Тиражи", "Тиражи", "Тиражи"},
        {toEnglish, "Заполнить", "Fill", "Fill"},
        {toEnglish, "Спортлото 6 из 49", "Спортлото 6 из 49", "Спортлото 6 из 49"},
        {toRussian, "Base not open", "База не открыта", "База не открыта"},
        {toRussian, "Drawing", "Drawing", "Drawing"},
        {fromProgram, "Init", "Инициализировать", "Инициализировать"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.carry.Text(U(c.shown)), U(c.text)) << c.shown;
        EXPECT_EQ(c.carry.Caption(U(c.shown)), U(c.caption)) << c.shown;
    }
}

// In the Russian interface the messages the program builds, its questions and
// its file dialogs speak Russian: a date that is no date, the question about a
// trained network, the dialogs' filters and the dates of their files.
TEST_F(LanguageSwitchTest, MessagesAndFileDialogsOfTheRussianInterface)
{
    main = std::make_unique<ScriptedMain>(dir.path(), formats);
    const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    const QRegularExpression allowed(QStringLiteral("Prognovik|Vendaril|\\*\\.\\w+|\\*\\.\\*"));

    // A date that is no date, said as the edit is left (a control's own
    // error goes through the window's messages), and an empty edit, said
    // by the forecast.
    main->deDatePrognoz->setText(QStringLiteral("31.02.2006"));
    ShowControlError(main->deDatePrognoz, main->deDatePrognoz->InvalidDateMessage());
    main->deDatePrognoz->clear();
    main->btnPrognozDateClick();
    EXPECT_EQ(main->messages, (std::vector<std::string>{"''31.02.2006'' не является допустимой датой",
                                                        "''  .  .    '' не является допустимой датой"}));

    main->Neuro().WeightsChanged = true;
    main->answers = {TAnswer::Cancel};
    EXPECT_FALSE(main->close());
    EXPECT_EQ(main->questions, std::vector<std::string>{"Сохранить обученную нейросеть?"});

    QFile file(WriteBase("draws.pgv", "x"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2004, 3, 17), QTime(10, 30)), QFileDevice::FileModificationTime));
    file.close();
    TFileDialogRequest request;
    request.InitialDir = dir.path().toStdString();
    for (const char *filter : {OpenBaseFilter, SaveBaseFilter, NetFileFilter}) {
        SCOPED_TRACE(filter);
        request.Filter = filter;
        QStringList filters;
        QString date;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            filters = dialog->nameFilters();
            auto *proxy = dialog->proxyModel();
            ASSERT_NE(proxy, nullptr);
            auto *files = qobject_cast<QFileSystemModel *>(proxy->sourceModel());
            ASSERT_NE(files, nullptr);
            date = proxy->mapFromSource(files->index(file.fileName(), 3)).data().toString();
            dialog->reject();
        });
        if (std::string_view(filter) == SaveBaseFilter)
            EXPECT_FALSE(main->TFormMain::ChooseSaveFile(request));
        else
            EXPECT_FALSE(main->TFormMain::ChooseOpenFile(request));
        ASSERT_FALSE(filters.isEmpty());
        for (QString f : filters)
            EXPECT_FALSE(english.match(f.remove(allowed)).hasMatch()) << f.toStdString();
        EXPECT_EQ(date, QStringLiteral("17.03.2004 10:30"));
    }
    EXPECT_EQ(main->lastSaveRequest.Name, ""); // the window's own dialogs ran
}

// Every text of the main window and its dialogs is in the language chosen:
// a walk over their widgets finds no word of the other language.
TEST_F(LanguageSwitchTest, NoWidgetShowsTextOfTheOtherLanguage)
{
    main = std::make_unique<ScriptedMain>(dir.path(), formats);
    main->show();
    main->OpenBase(CopySampleBase());
    ASSERT_TRUE(formats.TableMain().Active());
    // The game's name and the files' paths are the user's own data; the rest
    // are proper names, the names of file formats and ball fields, and markup.
    const QString game = QString::fromUtf8("Спортлото 6 из 49");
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
        ASSERT_TRUE(main->SetLanguage(dir.filePath(QLatin1String(language.file))));
        TAboutBox about(main.get());
        std::vector<Text> texts = TextsOf(main.get());
        for (const Text &t : TextsOf(&about))
            texts.push_back(t);
        EXPECT_GT(texts.size(), 200u);
        for (const Text &t : texts) {
            QString text = t.text;
            text.remove(game).remove(allowed);
            EXPECT_FALSE(language.foreign.match(text).hasMatch())
                << language.file << ": " << t.where.toStdString() << " \"" << t.text.toStdString() << '"';
        }
    }
}

} // namespace
