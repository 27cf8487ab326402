/*
 * Tests translation lines (form, component, property, text in Cp1251) applied to live Qt widgets,
 * the registry of forms they are matched against, conversion of file filters to Qt syntax, and the
 * loading and choosing of language files. TestForm builds one control of each kind, with the names
 * used in language files, and registers the form with TFormList so ApplyTranslationLine can find
 * it. ApplyTranslationLine returns how many controls took the text, so 0 means the line was
 * refused. TranslatorFolder makes the program file name point into a fresh temporary folder where
 * language files are written. It also installs ScriptedDialogs so no real dialog is shown.
 */
#include "components/ui/FormTranslatorQt.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "components/ui/FormList.h"
#include "platform/CodePage.h"

namespace fs = std::filesystem;

namespace {

// A control of our own that declares the language files' names itself; its
// Hint setter fails, as a faulty setter might.
class TestCaptioned : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
public:
    using QWidget::QWidget;
    QString Caption() const { return caption; }
    void SetCaption(const QString &c) { caption = c; }
    // Always empty; the property exists so a Hint line can reach the throwing setter below.
    QString Hint() const { return {}; }
    // A Hint line for this control reaches a setter that throws; the language-file test expects
    // that line to be skipped while the others still apply.
    void SetHint(const QString &) { throw std::runtime_error("setter failed"); }
    int Tag() const { return tag; }
    // Tag is an integer property: a translation line must leave it alone even though the text "12"
    // would convert to a number.
    void SetTag(int t) { tag = t; }
    QString caption;
    // The starting value 7 lets a test see that Tag was not written.
    int tag = 7;
};

// A small main window: a button, a label, an edit, a spin box, a group box,
// a tab widget with one page, a menu with an action and our own control.
struct TestForm {
    // The check box sits inside the group box, so lookup must reach grandchildren. The tab page is
    // reparented by addTab, and the action belongs to the menu, so components below direct
    // children are found too.
    explicit TestForm(const QString &name)
    {
        form = std::make_unique<QWidget>();
        form->setObjectName(name);
        form->setWindowTitle("form");
        auto *layout = new QVBoxLayout(form.get());
        button = new QPushButton("button", form.get());
        button->setObjectName("btnNetLoad");
        label = new QLabel("label", form.get());
        label->setObjectName("lblInfo");
        edit = new QLineEdit("edit", form.get());
        edit->setObjectName("edtGameName");
        spin = new QSpinBox(form.get());
        spin->setObjectName("speLayers");
        group = new QGroupBox("group", form.get());
        group->setObjectName("gbxForDBFFiles");
        check = new QCheckBox("check", group);
        check->setObjectName("cbxEpoch");
        tabs = new QTabWidget(form.get());
        tabs->setObjectName("PageControlTable");
        page = new QWidget;
        page->setObjectName("tsOptions");
        tabs->addTab(page, "page");
        menu = new QMenu("menu", form.get());
        menu->setObjectName("mnuTable");
        action = menu->addAction("action");
        action->setObjectName("OpenMain");
        own = new TestCaptioned(form.get());
        own->setObjectName("cpnlCheck");
        // The check box and menu stay out of the layout: the check box lives in the group box and
        // the menu is a popup child of the form.
        for (QWidget *w : {static_cast<QWidget *>(button), static_cast<QWidget *>(label),
                           static_cast<QWidget *>(edit), static_cast<QWidget *>(spin),
                           static_cast<QWidget *>(group), static_cast<QWidget *>(tabs),
                           static_cast<QWidget *>(own)})
            layout->addWidget(w);
        // Registration makes the form visible to translation lines; destroying the form takes it
        // off the list, as the FormList test checks.
        TFormList::Register(form.get());
    }
    std::unique_ptr<QWidget> form;
    QPushButton *button;
    QLabel *label;
    QLineEdit *edit;
    QSpinBox *spin;
    QGroupBox *group;
    QCheckBox *check;
    QTabWidget *tabs;
    QWidget *page;
    QMenu *menu;
    QAction *action;
    TestCaptioned *own;
};

// Texts are turned from UTF-8 literals into Cp1251 bytes as they appear in a language file;
// ApplyTranslationLine must decode them, since results are compared with QString::fromUtf8.
TTranslationLine Line(const char *form, const char *component, const char *property, const char *text)
{
    return {form, component, property, platform::Cp1251(text)};
}

} // namespace

// Each case ties a language-file property to where Qt shows it. Hint becomes a button's toolTip
// but an action's statusTip; Caption becomes a group box's title and a tab page's tab text. The
// lowercase "caption" case shows property names match regardless of case.
TEST(FormTranslatorQt, SetsCaptionsAndHintsOfEachKindOfControl)
{
    TestForm f("FormMain");
    struct Case {
        const char *component, *property, *text;
        std::function<QString()> read;
    } cases[] = {
        {"btnNetLoad", "Caption", "Загрузить сеть", [&] { return f.button->text(); }},
        {"btnNetLoad", "Hint", "Загрузка из файла", [&] { return f.button->toolTip(); }},
        {"lblInfo", "Caption", "Метка", [&] { return f.label->text(); }},
        {"cbxEpoch", "caption", "Прошло эпох", [&] { return f.check->text(); }},
        {"gbxForDBFFiles", "Caption", "только для dbf файлов", [&] { return f.group->title(); }},
        {"tsOptions", "Caption", "Характеристики", [&] { return f.tabs->tabText(0); }},
        {"mnuTable", "Caption", "&База", [&] { return f.menu->title(); }},
        {"OpenMain", "Caption", "&Открыть", [&] { return f.action->text(); }},
        {"OpenMain", "Hint", "Открыть базу", [&] { return f.action->statusTip(); }},
        {"edtGameName", "Text", "Лото", [&] { return f.edit->text(); }},
        {"cpnlCheck", "Caption", "Результаты прогноза", [&] { return f.own->caption; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.component) + "." + c.property);
        // Exactly one control takes each line.
        EXPECT_EQ(ApplyTranslationLine(Line("FormMain", c.component, c.property, c.text)), 1);
        EXPECT_EQ(c.read(), QString::fromUtf8(c.text));
    }
}

TEST(FormTranslatorQt, FormCaptionLineSetsTheFormAndNothingElse)
{
    TestForm f("FormMain");
    f.label->setObjectName(QString()); // an unnamed child must not be taken for the form
    // An empty component name addresses the form itself, so only the window title changes.
    EXPECT_EQ(ApplyTranslationLine(Line("FormMain", "", "Caption", "Прогновик")), 1);
    EXPECT_EQ(f.form->windowTitle(), QString::fromUtf8("Прогновик"));
    EXPECT_EQ(f.label->text(), "label");
    EXPECT_EQ(f.button->text(), "button");
    EXPECT_EQ(f.tabs->tabText(0), "page");
    EXPECT_EQ(f.own->caption, "");
}

// Every case carries the text "12", which would convert to a number, yet each must count 0. No
// case may create a property on the button or the form.
TEST(FormTranslatorQt, LeavesWhatIsNotAStringPropertyOfAnExistingControl)
{
    TestForm f("FormMain");
    const QSize size = f.form->size();
    struct Case {
        const char *form, *component, *property;
    } cases[] = {
        {"FormMain", "", "Width"},           // integer property of the form
        {"FormMain", "speLayers", "Value"},  // integer property
        {"FormMain", "btnNetLoad", "Enabled"}, // Boolean property
        {"FormMain", "cpnlCheck", "Tag"},     // integer Q_PROPERTY of our own
        {"FormMain", "btnMissing", "Caption"}, // unknown component
        {"FormMain", "btnNetLoad", "NoSuchProperty"},
        {"FormMain", "edtGameName", "Caption"}, // an edit has no caption
        {"FormMain", "btnNetLoad", "Name"},   // never renamed
        {"FormMain", "btnNetLoad", "objectName"},
        {"FormMain", "", "Name"},
        {"formmain", "", "Caption"},          // form names match exactly
        {"frmOther", "", "Caption"},          // no such form
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.form) + "." + c.component + "." + c.property);
        EXPECT_EQ(ApplyTranslationLine(Line(c.form, c.component, c.property, "12")), 0);
        // QObject::setProperty with an undeclared name would add a dynamic property, so these
        // empty lists show no unknown name was written that way.
        EXPECT_TRUE(f.button->dynamicPropertyNames().isEmpty());
        EXPECT_TRUE(f.form->dynamicPropertyNames().isEmpty());
    }
    EXPECT_EQ(f.form->size(), size);
    EXPECT_EQ(f.spin->value(), 0);
    EXPECT_TRUE(f.button->isEnabled());
    EXPECT_EQ(f.own->tag, 7);
    EXPECT_EQ(f.button->objectName(), "btnNetLoad");
    EXPECT_EQ(f.form->objectName(), "FormMain");
    EXPECT_EQ(f.form->windowTitle(), "form");
    // The edit keeps its text because "Caption" is not a property a line edit takes.
    EXPECT_EQ(f.edit->text(), "edit");
}

TEST(FormTranslatorQt, ComponentNamesMatchRegardlessOfCaseAndEveryFormOfTheNameIsTranslated)
{
    TestForm a("frmFindDraw");
    TestForm b("frmFindDraw");
    TestForm other("FormMain");
    // Both forms named frmFindDraw get the line, so the count is 2. The uppercase component name
    // still matches btnNetLoad, and FormMain is not touched.
    EXPECT_EQ(ApplyTranslationLine(Line("frmFindDraw", "BTNNETLOAD", "Caption", "x")), 2);
    EXPECT_EQ(a.button->text(), "x");
    EXPECT_EQ(b.button->text(), "x");
    EXPECT_EQ(other.button->text(), "button");
}

TEST(FormTranslatorQt, FormListKeepsCreationOrderAndDropsDestroyedForms)
{
    // Forms already on the list are counted first so the indices below do not depend on other
    // tests.
    const int before = TFormList::Forms().size();
    auto first = std::make_unique<TestForm>("A");
    TestForm second("B");
    // The TestForm constructor has already registered it; registering again must neither add a
    // copy nor move it.
    TFormList::Register(first->form.get()); // again: keeps its place
    auto forms = TFormList::Forms();
    ASSERT_EQ(forms.size(), before + 2);
    EXPECT_EQ(forms[before], first->form.get());
    EXPECT_EQ(forms[before + 1], second.form.get());
    // Destroying the form drops it from the list without a call to Unregister.
    first.reset();
    forms = TFormList::Forms();
    ASSERT_EQ(forms.size(), before + 1);
    EXPECT_EQ(forms[before], second.form.get());
    TFormList::Unregister(second.form.get());
    EXPECT_EQ(TFormList::Forms().size(), before);
}

TEST(FormTranslatorQt, FileFilterBecomesAQtFilter)
{
    // Each "description|pattern" pair becomes "description (pattern)", with the space before the
    // bar dropped, and pairs are joined by ";;".
    EXPECT_EQ(QtFileFilter("Language Files |*.lng"), "Language Files (*.lng)");
    EXPECT_EQ(QtFileFilter("Prognovik Data|*.pgv|All Files|*.*"),
              "Prognovik Data (*.pgv);;All Files (*.*)");
}

namespace {

// Counts choose-language notices and records the filter it was given. It answers with answer, or
// cancels when answer is empty.
class ScriptedDialogs : public TTranslatorDialogs {
public:
    void ShowChooseLanguage(QWidget *) override { ++notices; }
    bool SelectLanguageFile(QWidget *, const QString &, const QString &filter, QString &file) override
    {
        lastFilter = filter;
        if (answer.isEmpty())
            return false;
        file = answer;
        return true;
    }
    int notices = 0;
    QString answer, lastFilter;
};

class TranslatorFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder.
        std::string templ = (fs::temp_directory_path() / "fmtqXXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        // The program file is placed inside the folder; the language files written there are found
        // through it.
        SetProgramFileName((dir / "prognovik").string());
        TQtFormTranslator::SetDialogs(&dialogs);
    }
    void TearDown() override
    {
        // Both settings are global, so they are reset before the next test runs.
        TQtFormTranslator::SetDialogs(nullptr);
        SetProgramFileName({});
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Write(const std::string &name, const std::string &utf8)
    {
        // The text is converted to Cp1251 and written in binary mode so the CRLF line ends reach
        // the file unchanged.
        std::ofstream(dir / name, std::ios::binary) << platform::Cp1251(utf8);
        return (dir / name).string();
    }
    fs::path dir;
    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(TranslatorFolder, LanguageFilesTranslateLiveFormsAndFailingLinesAreSkipped)
{
    // The Hint line for cpnlCheck throws in its setter and must be passed over. The value
    // "Загрузить = из файла" has a second "=", so only the first one may split key from text.
    // [Messages] supplies message texts rather than control properties.
    Write("russian.lng", "[TRANSLATIONS]\r\n"
                         "FormMain..Caption=Прогновик\r\n"
                         "FormMain.cpnlCheck.Hint=сбой\r\n"
                         "FormMain.btnNetLoad.Caption=Загрузить сеть\r\n"
                         "FormMain.btnNetLoad.Hint=Загрузить = из файла\r\n"
                         "[Messages]\r\nSaved=Сохранено\r\n");
    const std::string english = Write("english.lng", "[TRANSLATIONS]\r\n"
                                                     "FormMain.btnNetLoad.Caption=Load network\r\n"
                                                     "frmOptions..Caption=Options\r\n");
    TestForm main("FormMain");
    // The translator is parented to the form and is deleted with it.
    auto *translator = new TQtFormTranslator(main.form.get()); // owned by the form
    // Loading applies the file without the choose-language notice, so notices stays 0.
    translator->Translator().LoadLanguage("FormMain");
    EXPECT_EQ(dialogs.notices, 0);
    EXPECT_EQ(main.form->windowTitle(), QString::fromUtf8("Прогновик"));
    EXPECT_EQ(main.button->text(), QString::fromUtf8("Загрузить сеть"));
    EXPECT_EQ(main.button->toolTip(), QString::fromUtf8("Загрузить = из файла"));
    // MessageText yields Cp1251 bytes, so it is compared with the converted literal.
    EXPECT_EQ(translator->Translator().MessageText("Saved"), platform::Cp1251("Сохранено"));

    // A form created later is translated by the next choice of language.
    TestForm options("frmOptions");
    dialogs.answer = QString::fromStdString(english);
    // The scripted answer makes SelectLanguageFile succeed. The filter it receives is already in
    // Qt syntax, and the chosen file is applied to every registered form, including frmOptions.
    EXPECT_TRUE(translator->Translator().ChooseLanguage("FormMain"));
    EXPECT_EQ(dialogs.lastFilter, "Language Files (*.lng)");
    EXPECT_EQ(main.button->text(), "Load network");
    EXPECT_EQ(options.form->windowTitle(), "Options");
    // english.lng has no [Messages] section, so the Russian message no longer applies and "Saved"
    // comes back as its own key.
    EXPECT_EQ(translator->Translator().MessageText("Saved"), "Saved");
}

#include "FormTranslator_test.moc"
