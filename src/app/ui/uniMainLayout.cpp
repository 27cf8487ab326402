// The controls of the main window and where they stand.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

#include "app/model/MainBaseFormats.h"
#include "app/model/NetConfig.h"
#include "app/ui/OptionsPage.h"
#include "app/ui/Sizing.h"
#include "app/ui/uniMain.h"
#include "components/ui/CaptionPanel.h"
#include "components/ui/DropDownEdits.h"
#include "components/ui/SpeedButton.h"
#include "platform/qt/DataSetModel.h"
#include "platform/qt/QtText.h"

namespace {

// Sets the Qt object name from a Latin-1 C string and returns the same pointer with its own static
// type. This lets a creation be wrapped in one expression and assigned straight to a typed member.
// The object name is what findChild and style sheets match on.
template <class T> T *Named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

using platform::U;

// The caption label of a control: "lbl" + its name without the kind prefix.
QLabel *CaptionLabel(QWidget *parent, const char *controlName, const char *caption)
{
    // The kind prefix is the run of lowercase letters at the start. For "speInputDraw", i stops at
    // the 'I' at index 3, so the label is named "lblInputDraw". A name that starts uppercase keeps
    // all of itself. A name with no uppercase letter leaves nothing, so the label is just "lbl".
    QString name = QString::fromLatin1(controlName);
    int i = 0;
    while (i < name.size() && name[i].isLower())
        ++i;
    auto *label = new QLabel(U(caption), parent);
    label->setObjectName(QStringLiteral("lbl") + name.mid(i));
    return label;
}

// The range must be set before the value, because QSpinBox clamps a value to its current range.
// With the default 0..99 range, setting 1000 first would leave 99.
QSpinBox *Spin(QWidget *parent, const char *name, int min, int max, int value)
{
    auto *spin = Named(new QSpinBox(parent), name);
    spin->setRange(min, max);
    spin->setValue(value);
    // The width passed depends only on the limits (and 6), never on the value. So a spin edit does
    // not change size as its value changes.
    FitSpinWidth(spin, DigitsOf(min, max, 6));
    return spin;
}

// A spin edit with no limits.
QSpinBox *FreeSpin(QWidget *parent, const char *name, int value) { return Spin(parent, name, INT_MIN, INT_MAX, value); }

// Button, Check and Radio only create the control with its converted caption and its object name.
QPushButton *Button(QWidget *parent, const char *name, const char *caption)
{
    return Named(new QPushButton(U(caption), parent), name);
}

QCheckBox *Check(QWidget *parent, const char *name, const char *caption)
{
    return Named(new QCheckBox(U(caption), parent), name);
}

// The group is exclusive by default, so checking one radio unchecks the others in its group. The
// group is separate from the widget parent and the layout, which decide where the radio is drawn.
QRadioButton *Radio(QWidget *parent, QButtonGroup *group, const char *name, const char *caption)
{
    auto *radio = Named(new QRadioButton(U(caption), parent), name);
    group->addButton(radio);
    return radio;
}

QLineEdit *Edit(QWidget *parent, const char *name, const QString &text)
{
    auto *edit = Named(new QLineEdit(text, parent), name);
    // Room for a number such as 0.000005.
    const int width = edit->fontMetrics().horizontalAdvance(QStringLiteral("0.0000005")) + 12;
    // With the minimum and maximum width equal, no layout can stretch or squeeze the edit. Longer
    // text scrolls inside it.
    edit->setMinimumWidth(width);
    edit->setMaximumWidth(width);
    return edit;
}

// A windowless button of a panel: the page shows through it and it takes no
// focus (its command is a click away; Tab passes it by). A flat one shows
// its frame only under the mouse.
TExSpeedButton *SpeedButton(QWidget *parent, const char *name, const char *caption, bool flat)
{
    auto *button = Named(new TExSpeedButton(U(caption), parent), name);
    button->SetTransparent(true);
    button->SetFlat(flat);
    return button;
}

// A label whose text is a figure that changes as the program runs (an
// epoch, an error sum of fifteen digits): it asks for room for `sample`
// whatever it shows, so that a longer figure never widens its panel (which
// would then scroll sideways and hide the panel's right edge).
class TFigureLabel : public QLabel {
public:
    // sample_ holds the widest text the label must have room for; the text shown can differ from
    // it.
    TFigureLabel(const QString &text, QWidget *parent, const char *sample)
        : QLabel(text, parent), sample_(QString::fromLatin1(sample))
    {
    }
    // Both hints go through Fitted, so layouts see the sample's width as the preferred and the
    // smallest width alike. Only the height comes from QLabel.
    QSize sizeHint() const override { return Fitted(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return Fitted(QLabel::minimumSizeHint()); }

private:
    QSize Fitted(QSize size) const
    {
        // A framed label indents its text by half an "x"; as much again on the
        // other side.
        const int indent = frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) : 0;
        // The width is the sample's advance plus indent, both frame edges and both margins. For
        // example, with a 1-pixel frame, no margin, 7-pixel digits and a 6-pixel 'x', a sample of
        // "0000000" gives 49 + 6 + 2 = 57 pixels, whatever the label now shows.
        size.setWidth(fontMetrics().horizontalAdvance(sample_) + indent + 2 * frameWidth() + 2 * margin());
        return size;
    }
    QString sample_;
};

// A static text: a label with a sunken frame. A figure's label has room for
// `sample` (see TFigureLabel).
QLabel *StaticText(QWidget *parent, const char *name, const char *text, const char *sample = nullptr)
{
    // A sample picks TFigureLabel; without one the label is a plain QLabel.
    QLabel *label = sample ? new TFigureLabel(U(text), parent, sample) : new QLabel(U(text), parent);
    Named(label, name);
    // The style's sunken box: drawn whole on any background (a plain sunken
    // panel's light right and bottom edges vanish on a light page).
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    // Only plain labels get the fixed 60-pixel floor. A figure label's width comes from its sample
    // instead.
    if (!sample)
        label->setMinimumWidth(60);
    return label;
}


// Lines are not wrapped, so a long line scrolls sideways instead of breaking. The memo's height is
// set from a line count by SetMemoLines.
QPlainTextEdit *MemoBox(QWidget *parent, const char *name)
{
    auto *memo = Named(new QPlainTextEdit(parent), name);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    SetMemoLines(memo, 3);
    return memo;
}

QGroupBox *Group(QWidget *parent, const char *name, const char *caption)
{
    return Named(new QGroupBox(U(caption), parent), name);
}

// The page is created as a child of the tab widget, and addTab puts it into the tab stack. Tabs
// appear in the order Page is called.
QWidget *Page(QTabWidget *tabs, const char *name, const char *caption)
{
    auto *page = Named(new QWidget(tabs), name);
    tabs->addTab(page, U(caption));
    return page;
}

// A row "caption [year] caption [draw] [find]" of a range.
void RangeRow(QGridLayout *grid, int row, QWidget *parent, const char *yearName, const char *yearCaption,
              QSpinBox *&year, const char *drawName, const char *drawCaption, QSpinBox *&draw,
              TExSpeedButton **find = nullptr, const char *findName = nullptr, int yearValue = 2003,
              int drawValue = 1)
{
    // year and draw are references to the caller's pointers, so the caller's members receive the
    // new spin edits. Years run 0..9999 and draws 0..100000. Columns 0 to 3 hold caption, year,
    // caption and draw.
    year = Spin(parent, yearName, 0, 9999, yearValue);
    draw = Spin(parent, drawName, 0, 100000, drawValue);
    grid->addWidget(CaptionLabel(parent, yearName, yearCaption), row, 0);
    grid->addWidget(year, row, 1);
    grid->addWidget(CaptionLabel(parent, drawName, drawCaption), row, 2);
    grid->addWidget(draw, row, 3);
    // Column 4 is filled only when find is given; with find null, findName is not read.
    if (find) {
        *find = SpeedButton(parent, findName, "...", true);
        grid->addWidget(*find, row, 4, Qt::AlignLeft);
    }
}

} // namespace

void TFormMain::CreateMenus()
{
    // An empty key sequence (the default) leaves the action with no shortcut.
    auto item = [](QMenu *menu, const char *name, const char *caption, const QKeySequence &key = {}) {
        QAction *a = menu->addAction(U(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    // Separators are actions too. Each gets a name and is stored in a member (N1, N2 and the
    // rest), like the menu items.
    auto separator = [](QMenu *menu, const char *name) {
        QAction *a = menu->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };

    // Menus appear on the bar in the order they are added, and items in each menu in the order of
    // the calls below.
    mnuTable = Named(menuBar()->addMenu(U("&База")), "mnuTable");
    OpenMain = item(mnuTable, "OpenMain", "&Открыть");
    N7 = separator(mnuTable, "N7");
    mnuSave = item(mnuTable, "mnuSave", "Сохранить", QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuSaveAs = item(mnuTable, "mnuSaveAs", "Сохранить как...");
    N1 = separator(mnuTable, "N1");
    CloseMain = item(mnuTable, "CloseMain", "&Закрыть");
    // CloseMain starts disabled, and so does mnuRawView further down.
    CloseMain->setEnabled(false);
    N2 = separator(mnuTable, "N2");
    Exit1 = item(mnuTable, "Exit1", "&Выход", QKeySequence(Qt::CTRL | Qt::Key_X));

    mnuTableEdit = Named(menuBar()->addMenu(U("&Редактирование")), "mnuTableEdit");
    mnuTableEdit->setToolTip(U("Разрешить редактировать таблицу"));
    mnuEdit = item(mnuTableEdit, "mnuEdit", "Редактировать");
    N5 = separator(mnuTableEdit, "N5");
    mnuInsert = item(mnuTableEdit, "mnuInsert", "Вставить", QKeySequence(Qt::Key_Insert));
    mnuDelete = item(mnuTableEdit, "mnuDelete", "Удалить запись", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    mnuClear = item(mnuTableEdit, "mnuClear", "Очистить базу");
    N3 = separator(mnuTableEdit, "N3");
    mnuCheckBase = item(mnuTableEdit, "mnuCheckBase", "Проверить базу");
    mnuRawView = item(mnuTableEdit, "mnuRawView", "Исходник");
    mnuRawView->setEnabled(false);
    N4 = separator(mnuTableEdit, "N4");
    mnuCreateNewPGV = item(mnuTableEdit, "mnuCreateNewPGV", "Создать новую базу");

    mnuService = Named(menuBar()->addMenu(U("&Сервис")), "mnuService");
    mnuOptions = item(mnuService, "mnuOptions", "Настройка...");
    mnuSizeReset = item(mnuService, "mnuSizeReset", "Восстановить размеры окна");
    mnuLang = item(mnuService, "mnuLang", "Язык...");

    mnuHelpMenu = Named(menuBar()->addMenu(U("&Справка")), "mnuHelpMenu");
    mnuHelp = item(mnuHelpMenu, "mnuHelp", "Помощь", QKeySequence(Qt::Key_F1));
    mnuProgInfo = item(mnuHelpMenu, "mnuProgInfo", "О программе...");
}

void TFormMain::CreateFrame()
{
    // splTeach is vertical and holds splMain above splCheck. splMain holds the main tabs left of
    // pnlTeach, and splCheck holds the two result panels. splTeach becomes the whole central area.
    splTeach = Named(new QSplitter(Qt::Vertical, this), "splTeach");
    splMain = Named(new QSplitter(Qt::Horizontal, splTeach), "splMain");
    splCheck = Named(new QSplitter(Qt::Horizontal, splTeach), "splCheck");
    // The order of addWidget fixes child indices 0 and 1, which the stretch factors set at the end
    // refer to.
    splTeach->addWidget(splMain);
    splTeach->addWidget(splCheck);
    setCentralWidget(splTeach);

    PageControlMain = Named(new QTabWidget(splMain), "PageControlMain");
    pnlTeach = Named(new QFrame(splMain), "pnlTeach");
    pnlTeach->setFrameShape(QFrame::StyledPanel);
    splMain->addWidget(PageControlMain);
    splMain->addWidget(pnlTeach);

    cpnlCheck = Named(new TCaptionPanel(U("Результаты прогноза"), splCheck), "cpnlCheck");
    cpnlCompare = Named(new TCaptionPanel(U("Результаты сравнения"), splCheck), "cpnlCompare");
    splCheck->addWidget(cpnlCheck);
    splCheck->addWidget(cpnlCompare);
    memCheck = MemoBox(cpnlCheck, "memCheck");
    memoCompare = MemoBox(cpnlCompare, "memoCompare");
    // Each memo fills its caption panel edge to edge with no layout margin.
    for (auto [panel, memo] : {std::pair<TCaptionPanel *, QPlainTextEdit *>{cpnlCheck, memCheck},
                               std::pair<TCaptionPanel *, QPlainTextEdit *>{cpnlCompare, memoCompare}}) {
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(memo);
    }

    tsBase = Page(PageControlMain, "tsBase", "База");
    auto *baseLayout = new QVBoxLayout(tsBase);
    baseLayout->setContentsMargins(2, 2, 2, 2);
    PageControlTable = Named(new QTabWidget(tsBase), "PageControlTable");
    baseLayout->addWidget(PageControlTable);
    tsTable = Page(PageControlTable, "tsTable", "Тиражи");
    auto *tableLayout = new QVBoxLayout(tsTable);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    DBGridMain = Named(new QTableView(tsTable), "DBGridMain");
    // The grid model decides whether a cell can be edited (editing is off
    // until the edit command switches it on).
    DBGridMain->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    // Rows as tall as the font needs, no taller.
    DBGridMain->verticalHeader()->setDefaultSectionSize(DBGridMain->fontMetrics().height() + 6);
    tableLayout->addWidget(DBGridMain);
    // dsMain is owned by the form. It is given formats_'s data source first and then attached to
    // DBGridMain.
    dsMain = Named(new platform::DataSetModel(this), "dsMain");
    dsMain->SetDataSource(&formats_.DataSource());
    dsMain->AttachToView(DBGridMain);
    // The options page is built by its own class rather than Page. It becomes the second tab of
    // PageControlTable and is bound to the page state held in formats_.
    tsOptions = new TOptionsPage(PageControlTable);
    PageControlTable->addTab(tsOptions, U("Характеристики"));
    tsOptions->Bind(&formats_.DrawState().Page);

    tsInput = Page(PageControlMain, "tsInput", "Вход");
    tsConfig = Page(PageControlMain, "tsConfig", "Нейросеть");
    tsPrognoz = Page(PageControlMain, "tsPrognoz", "Прогноз");
    tsDatePrognoz = Page(PageControlMain, "tsDatePrognoz", "Прогноз по дате");
    // The date forecast tab is still built and keeps its place. It is only hidden, so tsCompare
    // stays the sixth tab (index 5) of PageControlMain.
    PageControlMain->setTabVisible(PageControlMain->indexOf(tsDatePrognoz), false);
    tsCompare = Page(PageControlMain, "tsCompare", "Сравнение");

    // These calls must follow the lines above: each fills a page or panel (tsInput, tsConfig,
    // pnlTeach and the rest) that must already exist.
    CreateInputPage();
    CreateConfigPage();
    CreatePrognozPage();
    CreateDatePrognozPage();
    CreateComparePage();
    CreateTeachPanel();
    CreateStatusBar();

    // The timer is created and named here but not started.
    tmAutoSaveTimer = Named(new QTimer(this), "tmAutoSaveTimer");

    // No pane can be squeezed out of sight; extra room goes to both sides
    // of every splitter alike. The sizes themselves are set when the window
    // gets its size (FitWindow).
    for (QSplitter *splitter : {splMain, splTeach, splCheck}) {
        // Children cannot be collapsed to zero size. Stretch factors of 1 on indices 0 and 1 share
        // extra room equally between the two panes.
        splitter->setChildrenCollapsible(false);
        splitter->setStretchFactor(0, 1);
        splitter->setStretchFactor(1, 1);
        // The user's division wins over the one the last run kept.
        connect(splitter, &QSplitter::splitterMoved, this, [this] { maximizedPanes_.clear(); });
    }
}

void TFormMain::CreateInputPage()
{
    // The controls go on the widget returned by TPageScroll's Content(), not on the tab page
    // itself. The same holds for every page built below.
    QWidget *page = (new TPageScroll(tsInput))->Content();
    auto *layout = new QGridLayout(page);

    gbxEncoding = Group(page, "gbxEncoding", "Тип массива");
    // Button groups are plain QObjects, so they are parented to the form rather than to the group
    // box.
    grpEncoding = Named(new QButtonGroup(this), "grpEncoding");
    auto *enc = new QVBoxLayout(gbxEncoding);
    rbtnNormalized = Radio(gbxEncoding, grpEncoding, "rbtnNormalized", "Normalized");
    rbtnBinary = Radio(gbxEncoding, grpEncoding, "rbtnBinary", "Binary");
    rbtnSingle = Radio(gbxEncoding, grpEncoding, "rbtnSingle", "Single");
    // Normalized is the starting choice of the encoding group, as rbtnUseDraw is of the input kind
    // group.
    rbtnNormalized->setChecked(true);
    for (auto *w : {rbtnNormalized, rbtnBinary, rbtnSingle})
        enc->addWidget(w);

    gbxInputKind = Group(page, "gbxInputKind", "Вход сети");
    grpInputKind = Named(new QButtonGroup(this), "grpInputKind");
    auto *kind = new QGridLayout(gbxInputKind);
    rbtnUseDraw = Radio(gbxInputKind, grpInputKind, "rbtnUseDraw", "Результаты");
    rbtnUseDrawDate = Radio(gbxInputKind, grpInputKind, "rbtnUseDrawDate", "Результаты и дата");
    rbtnUseOnlyDate = Radio(gbxInputKind, grpInputKind, "rbtnUseOnlyDate", "Только дата");
    rbtnUseDraw->setChecked(true);
    // The three radios span three columns, so the row below can line up its label, spin edit and
    // button under them.
    kind->addWidget(rbtnUseDraw, 0, 0, 1, 3);
    kind->addWidget(rbtnUseDrawDate, 1, 0, 1, 3);
    kind->addWidget(rbtnUseOnlyDate, 2, 0, 1, 3);
    // One to 100 draws on the input, starting at 1. btnApplyDraw starts disabled.
    speInputDraw = Spin(gbxInputKind, "speInputDraw", 1, 100, 1);
    btnApplyDraw = Button(gbxInputKind, "btnApplyDraw", "Применить");
    btnApplyDraw->setEnabled(false);
    kind->addWidget(CaptionLabel(gbxInputKind, "speInputDraw", "Тиражей на входе:"), 3, 0);
    kind->addWidget(speInputDraw, 3, 1);
    kind->addWidget(btnApplyDraw, 3, 2);

    gbxTrainRange = Group(page, "gbxTrainRange", "Обучающий диапазон");
    auto *train = new QGridLayout(gbxTrainRange);
    // The training range defaults to 2003 draw 1 through 2003 draw 10. Both rows have find
    // buttons.
    RangeRow(train, 0, gbxTrainRange, "seYearFromNeuro", "С года", seYearFromNeuro, "seDrawFromNeuro", "тиража",
             seDrawFromNeuro, &sbtnFindFromNeuro, "sbtnFindFromNeuro", 2003, 1);
    RangeRow(train, 1, gbxTrainRange, "seYearToNeuro", "По год", seYearToNeuro, "seDrawToNeuro", "тираж",
             seDrawToNeuro, &sbtnFindToNeuro, "sbtnFindToNeuro", 2003, 10);

    gbxTestRange = Group(page, "gbxTestRange", "Тестовый диапазон");
    auto *test = new QGridLayout(gbxTestRange);
    cbxUseTest = Check(gbxTestRange, "cbxUseTest", "Использовать тест");
    test->addWidget(cbxUseTest, 0, 0, 1, 4);
    // The test rows are built without find buttons, so column 4 stays empty. The check box above
    // spans the four used columns.
    RangeRow(test, 1, gbxTestRange, "seYearFromNeuroTest", "С года", seYearFromNeuroTest, "seDrawFromNeuroTest",
             "тиража", seDrawFromNeuroTest, nullptr, nullptr, 2003, 1);
    RangeRow(test, 2, gbxTestRange, "seYearToNeuroTest", "По год", seYearToNeuroTest, "seDrawToNeuroTest",
             "тираж", seDrawToNeuroTest, nullptr, nullptr, 2003, 10);

    btnINIt = Button(page, "btnINIt", "Init");

    MemoIn = MemoBox(page, "MemoIn");
    MemoOut = MemoBox(page, "MemoOut");

    // The two choices side by side, the two ranges below them, then the
    // button that builds the patterns and the two memos of the patterns.
    layout->addWidget(gbxEncoding, 0, 0);
    layout->addWidget(gbxInputKind, 0, 1);
    // AlignTop keeps the two-row training group at its own height, rather than stretching it to
    // the three-row test group beside it.
    layout->addWidget(gbxTrainRange, 1, 0, Qt::AlignTop);
    layout->addWidget(gbxTestRange, 1, 1);
    layout->addWidget(btnINIt, 2, 0, Qt::AlignLeft);
    layout->addWidget(MemoIn, 3, 0);
    layout->addWidget(MemoOut, 3, 1);
    // Row 3 takes all extra height, so the pattern memos grow with the page.
    layout->setRowStretch(3, 1);
}

void TFormMain::CreateConfigPage()
{
    QWidget *page = (new TPageScroll(tsConfig))->Content();
    auto *layout = new QHBoxLayout(page);
    // The controls start from the network's own defaults.
    const TNeuralNetBP &defaults = neuro_.Net;
    // DecimalText yields a std::string; this turns it into the QString that Edit takes.
    const auto decimal = [](double value) { return QString::fromStdString(DecimalText(value)); };

    gbxParams = Group(page, "gbxParams", "Параметры обучения");
    auto *params = new QGridLayout(gbxParams);
    tbrAlpha = Named(new QSlider(Qt::Horizontal, gbxParams), "tbrAlpha");
    // The slider holds Alpha times 100, so it covers 0.01..4.00. Alpha 0.5 gives 50. The cast
    // truncates, so 1.257 gives 125, and values outside the range are clamped: Alpha 5 gives 400.
    tbrAlpha->setRange(1, 400);
    tbrAlpha->setValue(static_cast<int>(defaults.Alpha() * 100));
    // sttAlpha has no sample, so it gets the plain 60-pixel minimum width.
    sttAlpha = StaticText(gbxParams, "sttAlpha", DecimalText(defaults.Alpha()).c_str());
    params->addWidget(CaptionLabel(gbxParams, "tbrAlpha", "Alpha"), 0, 0);
    params->addWidget(tbrAlpha, 0, 1);
    params->addWidget(sttAlpha, 0, 2);
    edtMomentum = Edit(gbxParams, "edtMomentum", decimal(defaults.Momentum()));
    edtTeachRate = Edit(gbxParams, "edtTeachRate", decimal(defaults.TeachRate()));
    edtIdentError = Edit(gbxParams, "edtIdentError", decimal(defaults.IdentErr));
    params->addWidget(CaptionLabel(gbxParams, "edtMomentum", "Момент"), 1, 0);
    // The edits span columns 1 and 2, under both the slider and its value.
    params->addWidget(edtMomentum, 1, 1, 1, 2);
    params->addWidget(CaptionLabel(gbxParams, "edtTeachRate", "Скорость обучения"), 2, 0);
    params->addWidget(edtTeachRate, 2, 1, 1, 2);
    params->addWidget(CaptionLabel(gbxParams, "edtIdentError", "Ошибка распознавания"), 3, 0);
    params->addWidget(edtIdentError, 3, 1, 1, 2);

    gbxStop = Group(page, "gbxStop", "Условия остановки");
    auto *stop = new QGridLayout(gbxStop);
    int row = 0;
    // row is captured by reference, so each call fills the next grid row. The order of the stopRow
    // calls is the order of the rows.
    auto stopRow = [&](QCheckBox *box, QWidget *value) {
        stop->addWidget(box, row, 0);
        stop->addWidget(value, row, 1);
        ++row;
    };
    cbxEpoch = Check(gbxStop, "cbxEpoch", "Прошло эпох");
    cbxEpoch->setChecked(defaults.Epoch);
    // Epoch count runs 1..INT_MAX; a default of 0 or less would show as 1.
    speEpochCount = Spin(gbxStop, "speEpochCount", 1, INT_MAX, defaults.EpochCount());
    stopRow(cbxEpoch, speEpochCount);
    cbxMaxTeachError = Check(gbxStop, "cbxMaxTeachError", "Макс. ошибка обучения <");
    edtMaxTeachErrorValue = Edit(gbxStop, "edtMaxTeachErrorValue", decimal(defaults.MaxTeachErrorValue));
    stopRow(cbxMaxTeachError, edtMaxTeachErrorValue);
    cbxMidTeachError = Check(gbxStop, "cbxMidTeachError", "Средняя ошибка обучения <");
    edtMidTeachErrorValue = Edit(gbxStop, "edtMidTeachErrorValue", decimal(defaults.MidTeachErrorValue));
    stopRow(cbxMidTeachError, edtMidTeachErrorValue);
    cbxTeachIdent = Check(gbxStop, "cbxTeachIdent", "Распознано обучающих, %");
    // Percentages run 1..100, so a default of 0 is clamped to 1. The test percentage below works
    // the same way.
    speTeachIdentValue = Spin(gbxStop, "speTeachIdentValue", 1, 100, defaults.TeachIdentCount());
    stopRow(cbxTeachIdent, speTeachIdentValue);
    cbxMaxTestError = Check(gbxStop, "cbxMaxTestError", "Макс. ошибка теста <");
    edtMaxTestErrorValue = Edit(gbxStop, "edtMaxTestErrorValue", decimal(defaults.MaxTestErrorValue));
    stopRow(cbxMaxTestError, edtMaxTestErrorValue);
    cbxMidTestError = Check(gbxStop, "cbxMidTestError", "Средняя ошибка теста <");
    edtMidTestErrorValue = Edit(gbxStop, "edtMidTestErrorValue", decimal(defaults.MidTestErrorValue));
    stopRow(cbxMidTestError, edtMidTestErrorValue);
    cbxTestIdent = Check(gbxStop, "cbxTestIdent", "Распознано тестовых, %");
    speTestIdentValue = Spin(gbxStop, "speTestIdentValue", 1, 100, defaults.TestIdentCount);
    stopRow(cbxTestIdent, speTestIdentValue);
    cbxUseTestCoinNum = Check(gbxStop, "cbxUseTestCoinNum", "Частичное совпадение номеров");
    // Unlike the percentages, the coin count may be 0.
    speTestCoinNum = Spin(gbxStop, "speTestCoinNum", 0, 100, defaults.TestCoinNum);
    stopRow(cbxUseTestCoinNum, speTestCoinNum);

    gbxLayers = Group(page, "gbxLayers", "Слои");
    auto *layers = new QGridLayout(gbxLayers);
    // Between one and five hidden layers, starting with one.
    speLayers = Spin(gbxLayers, "speLayers", 1, 5, 1);
    layers->addWidget(CaptionLabel(gbxLayers, "speLayers", "Скрытых слоёв"), 0, 0);
    layers->addWidget(speLayers, 0, 1);
    // Both headers are hidden, so row 0 carries the column titles as ordinary cells. Row 1 starts
    // as layer 1 with 10 neurons.
    stgNeuronsInLayer = Named(new QTableWidget(2, 2, gbxLayers), "stgNeuronsInLayer");
    stgNeuronsInLayer->horizontalHeader()->hide();
    stgNeuronsInLayer->verticalHeader()->hide();
    stgNeuronsInLayer->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Num.layer")));
    stgNeuronsInLayer->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Neurons")));
    stgNeuronsInLayer->setItem(1, 0, new QTableWidgetItem(QStringLiteral("1")));
    stgNeuronsInLayer->setItem(1, 1, new QTableWidgetItem(QStringLiteral("10")));
    stgNeuronsInLayer->setMinimumHeight(90);
    stgNeuronsInLayer->setMaximumWidth(210);
    layers->addWidget(stgNeuronsInLayer, 1, 0, 1, 2);
    // The input and output counts start at 6 and are read-only, so the user cannot type into them.
    speInNeuron = Spin(gbxLayers, "speInNeuron", 1, 200, 6);
    speInNeuron->setReadOnly(true);
    speOutNeuron = Spin(gbxLayers, "speOutNeuron", 1, 100, 6);
    speOutNeuron->setReadOnly(true);
    layers->addWidget(CaptionLabel(gbxLayers, "speInNeuron", "Входов"), 2, 0);
    layers->addWidget(speInNeuron, 2, 1);
    layers->addWidget(CaptionLabel(gbxLayers, "speOutNeuron", "Выходов"), 3, 0);
    layers->addWidget(speOutNeuron, 3, 1);
    btnApply = Button(gbxLayers, "btnApply", "Применить");
    // btnApply starts disabled. btnWeightCount is enabled from the start.
    btnApply->setEnabled(false);
    btnWeightCount = Button(gbxLayers, "btnWeightCount", "Всего весов");
    layers->addWidget(btnApply, 4, 0);
    layers->addWidget(btnWeightCount, 4, 1);
    // The scale of the ball part of the input; kept, never shown.
    speNorm = Spin(gbxLayers, "speNorm", INT_MIN, INT_MAX, 1);
    // speNorm is in no layout. Without hide() it would be drawn at the group box's top-left
    // corner, over the controls of the layout.
    speNorm->hide();

    gbxNetFile = Group(page, "gbxNetFile", "Файл сети");
    auto *net = new QGridLayout(gbxNetFile);
    btnNetSave = Button(gbxNetFile, "btnNetSave", "Сохранить сеть");
    btnNetLoad = Button(gbxNetFile, "btnNetLoad", "Загрузить сеть");
    btnTune = Button(gbxNetFile, "btnTune", "Настроить");
    PBar = Named(new QProgressBar(gbxNetFile), "PBar");
    PBar->setValue(0);
    net->addWidget(btnNetSave, 0, 0);
    net->addWidget(btnNetLoad, 0, 1);
    net->addWidget(btnTune, 1, 0);
    net->addWidget(PBar, 2, 0, 1, 2);

    // Parameters over stop conditions on the left, layers over the network
    // file on the right.
    auto *left = new QVBoxLayout;
    left->addWidget(gbxParams);
    left->addWidget(gbxStop);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(gbxLayers);
    right->addWidget(gbxNetFile);
    right->addStretch(1);
    // Both columns get stretch 1, so they share extra width equally. The stretch at the foot of
    // each column takes extra height, keeping the groups at the top.
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);
}

void TFormMain::CreatePrognozPage()
{
    QWidget *page = (new TPageScroll(tsPrognoz))->Content();
    auto *layout = new QHBoxLayout(page);

    gbxInputDraw = Group(page, "gbxInputDraw", "Вход прогноза");
    auto *input = new QGridLayout(gbxInputDraw);
    // The forecast input is one row, 2003 draw 10, with a find button. btnPrognoz spans the
    // caption and year columns of the row below.
    RangeRow(input, 0, gbxInputDraw, "speYearCheckIn", "Год", speYearCheckIn, "speDrawCheckIn", "Тираж",
             speDrawCheckIn, &sbtnFindCheckIn, "sbtnFindCheckIn", 2003, 10);
    btnPrognoz = Button(gbxInputDraw, "btnPrognoz", "Прогноз");
    input->addWidget(btnPrognoz, 1, 0, 1, 2);

    gbxRuns = Group(page, "gbxRuns", "Серии");
    auto *runs = new QGridLayout(gbxRuns);
    // Variants and repeats each run 1..1000, starting at 1.
    speCycle = Spin(gbxRuns, "speCycle", 1, 1000, 1);
    btnCycle = Button(gbxRuns, "btnCycle", "Цикл");
    speCont = Spin(gbxRuns, "speCont", 1, 1000, 1);
    btnBatch = Button(gbxRuns, "btnBatch", "Batch");
    btnStop = Button(gbxRuns, "btnStop", "Stop");
    btnContStart = Button(gbxRuns, "btnContStart", "Прогноз вперёд");
    runs->addWidget(CaptionLabel(gbxRuns, "speCycle", "Вариантов"), 0, 0);
    runs->addWidget(speCycle, 0, 1);
    runs->addWidget(btnCycle, 0, 2);
    runs->addWidget(CaptionLabel(gbxRuns, "speCont", "Повторов"), 1, 0);
    runs->addWidget(speCont, 1, 1);
    runs->addWidget(btnBatch, 1, 2);
    // btnStop and btnContStart sit in column 2 alone, under the other two run buttons.
    runs->addWidget(btnStop, 2, 2);
    runs->addWidget(btnContStart, 3, 2);

    gbxVariants = Group(page, "gbxVariants", "Подбор вариантов");
    auto *variants = new QGridLayout(gbxVariants);
    cbxAnyVariants = Check(gbxVariants, "cbxAnyVariants", "Несколько вариантов");
    cbxOneVariant = Check(gbxVariants, "cbxOneVariant", "Один вариант");
    variants->addWidget(cbxAnyVariants, 0, 0, 1, 2);
    variants->addWidget(cbxOneVariant, 1, 0, 1, 2);
    // These four counts use FreeSpin, so any int, negatives included, is accepted.
    spePickCount = FreeSpin(gbxVariants, "spePickCount", 0);
    speAllowCoin = FreeSpin(gbxVariants, "speAllowCoin", 3);
    speNumInVariantGreat = FreeSpin(gbxVariants, "speNumInVariantGreat", 12);
    speNumInVariantLess = FreeSpin(gbxVariants, "speNumInVariantLess", 12);
    variants->addWidget(CaptionLabel(gbxVariants, "spePickCount", "Остановить после вариантов"), 2, 0);
    variants->addWidget(spePickCount, 2, 1, Qt::AlignLeft);
    variants->addWidget(CaptionLabel(gbxVariants, "speAllowCoin", "Допустимо общих чисел"), 3, 0);
    variants->addWidget(speAllowCoin, 3, 1, Qt::AlignLeft);
    variants->addWidget(CaptionLabel(gbxVariants, "speNumInVariantGreat", "Чисел в варианте от"), 4, 0);
    // The "from" and "to" spin edits share one cell through a nested row. The stretch keeps them
    // together at the left.
    auto *range = new QHBoxLayout;
    range->addWidget(speNumInVariantGreat);
    range->addWidget(CaptionLabel(gbxVariants, "speNumInVariantLess", "до"));
    range->addWidget(speNumInVariantLess);
    range->addStretch(1);
    variants->addLayout(range, 4, 1);
    lblTotalPick = Named(new QLabel(QStringLiteral("0"), gbxVariants), "lblTotalPick");
    variants->addWidget(lblTotalPick, 5, 0, 1, 2);

    gbxResults = Group(page, "gbxResults", "Накопленные результаты");
    auto *results = new QGridLayout(gbxResults);
    lblAllPick = Named(new QLabel(gbxResults), "lblAllPick");
    lblOutAllResultArray = Named(new QLabel(gbxResults), "lblOutAllResultArray");
    btnClearAllResult = Button(gbxResults, "btnClearAllResult", "X");
    // A small square button, as its one letter needs.
    btnClearAllResult->setFixedWidth(btnClearAllResult->sizeHint().height() + 6);
    btnShowOutResultArray = Button(gbxResults, "btnShowOutResultArray", "Показать варианты");
    btnClearOutResultArray = Button(gbxResults, "btnClearOutResultArray", "Очистить варианты");
    auto *counts = new QHBoxLayout;
    counts->addWidget(lblAllPick);
    counts->addWidget(lblOutAllResultArray);
    counts->addStretch(1);
    counts->addWidget(btnClearAllResult);
    results->addLayout(counts, 0, 0, 1, 2);
    results->addWidget(btnShowOutResultArray, 1, 0);
    results->addWidget(btnClearOutResultArray, 1, 1);

    // The forecast and its runs on the left, the picking of variants and
    // the accumulated results on the right.
    auto *left = new QVBoxLayout;
    left->addWidget(gbxInputDraw);
    left->addWidget(gbxRuns);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(gbxVariants);
    right->addWidget(gbxResults);
    right->addStretch(1);
    // The left column gets no stretch, so all extra width goes to the right column.
    layout->addLayout(left);
    layout->addLayout(right, 1);
}

void TFormMain::CreateDatePrognozPage()
{
    QWidget *page = (new TPageScroll(tsDatePrognoz))->Content();
    auto *layout = new QHBoxLayout(page);
    // Prev and next are non-flat speed buttons, so their frames always show. They stand on either
    // side of the date edit.
    sbtnPrevDate = SpeedButton(page, "sbtnPrevDate", "<", false);
    deDatePrognoz = Named(new TDateEdit(page), "deDatePrognoz");
    // The date edit starts at the date CurrentDate returns.
    deDatePrognoz->SetDate(CurrentDate());
    // A date that does not exist is refused as the user leaves the edit.
    deDatePrognoz->SetCheckOnExit(true);
    sbtnNextDate = SpeedButton(page, "sbtnNextDate", ">", false);
    btnPrognozDate = Button(page, "btnPrognozDate", "Прогноз");
    layout->addWidget(CaptionLabel(page, "deDatePrognoz", "Дата"));
    layout->addWidget(sbtnPrevDate);
    layout->addWidget(deDatePrognoz);
    layout->addWidget(sbtnNextDate);
    layout->addWidget(btnPrognozDate);
    layout->addStretch(1);
    // Top alignment keeps the single row at the top of the page rather than centred in its height.
    layout->setAlignment(Qt::AlignTop);
}

void TFormMain::CreateComparePage()
{
    QWidget *page = (new TPageScroll(tsCompare))->Content();
    auto *layout = new QGridLayout(page);
    // Both rows have find buttons, named seFindFromCheck and seFindToCheck. They default to 2003
    // draw 1 through 2003 draw 10.
    RangeRow(layout, 0, page, "seYearFromCheck", "С года", seYearFromCheck, "seDrawFromCheck", "тиража",
             seDrawFromCheck, &seFindFromCheck, "seFindFromCheck", 2003, 1);
    RangeRow(layout, 1, page, "seYearToCheck", "По год", seYearToCheck, "seDrawToCheck", "тираж", seDrawToCheck,
             &seFindToCheck, "seFindToCheck", 2003, 10);
    // The coin threshold runs 1..50, starting at 3.
    seNumOfCoins = Spin(page, "seNumOfCoins", 1, 50, 3);
    seNumOfCoins->setToolTip(U("Показывать тиражи,в которых не меньше совпадений"));
    layout->addWidget(CaptionLabel(page, "seNumOfCoins", "Совпадений не меньше"), 2, 0);
    layout->addWidget(seNumOfCoins, 2, 1);
    cbxCompareAll = Check(page, "cbxCompareAll", "Compare All");
    layout->addWidget(cbxCompareAll, 3, 0, 1, 2);
    btnCompare = Button(page, "btnCompare", "Сравнить");
    btnCompareOutCum = Button(page, "btnCompareOutCum", "Comp Cum");
    layout->addWidget(btnCompare, 4, 0, 1, 2);
    layout->addWidget(btnCompareOutCum, 4, 2, 1, 2);
    // Row 5 and column 5 hold nothing. Their stretch takes all extra space, pushing the controls
    // to the top-left corner.
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(5, 1);
}

void TFormMain::CreateTeachPanel()
{
    QWidget *panel = (new TPageScroll(pnlTeach))->Content();
    auto *layout = new QGridLayout(panel);
    // Both teach buttons start disabled.
    btnBeginTeach = Button(panel, "btnBeginTeach", "Обучить");
    btnBeginTeach->setEnabled(false);
    btnContinueTeach = Button(panel, "btnContinueTeach", "Continue Teach");
    btnContinueTeach->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnBeginTeach);
    buttons->addWidget(btnContinueTeach);
    layout->addLayout(buttons, 0, 0, 1, 3);
    prbEpoch = Named(new QProgressBar(panel), "prbEpoch");
    prbEpoch->setValue(0);
    layout->addWidget(prbEpoch, 1, 0, 1, 3);

    // The epoch figures have room for seven digits. lblCumEpoch has no frame, so Fitted adds no
    // indent for it. The explicit QLabel makes Named return QLabel*.
    sttEpoch = StaticText(panel, "sttEpoch", "0", "0000000");
    lblCumEpoch = Named<QLabel>(new TFigureLabel(QStringLiteral("0"), panel, "0000000"), "lblCumEpoch");
    layout->addWidget(CaptionLabel(panel, "sttEpoch", "Эпоха"), 2, 0);
    layout->addWidget(sttEpoch, 2, 1);
    layout->addWidget(lblCumEpoch, 2, 2);
    // Each error sample is 22 characters: sign, digit, point, 14 digits and a signed three-digit
    // exponent. AlignLeft keeps the label at that hinted width rather than spreading it over both
    // columns.
    sttError = StaticText(panel, "sttError", "0", "-0.00000000000000E-000");
    layout->addWidget(CaptionLabel(panel, "sttError", "Ошибка обучения"), 3, 0);
    layout->addWidget(sttError, 3, 1, 1, 2, Qt::AlignLeft);
    sttErrorTest = StaticText(panel, "sttErrorTest", "0", "-0.00000000000000E-000");
    layout->addWidget(CaptionLabel(panel, "sttErrorTest", "Ошибка теста"), 4, 0);
    layout->addWidget(sttErrorTest, 4, 1, 1, 2, Qt::AlignLeft);
    sttLastError = StaticText(panel, "sttLastError", "0", "-0.00000000000000E-000");
    layout->addWidget(CaptionLabel(panel, "sttLastError", "Последняя ошибка"), 5, 0);
    layout->addWidget(sttLastError, 5, 1, 1, 2, Qt::AlignLeft);

    cbxCheckEpoch = Check(panel, "cbxCheckEpoch", "Check Epoch");
    // Both epoch counts are FreeSpin, starting at 1000 and 5000.
    speCheckEpoch = FreeSpin(panel, "speCheckEpoch", 1000);
    // The long check captions reach under the figures, so that the figures'
    // column does not widen the panel.
    layout->addWidget(cbxCheckEpoch, 6, 0, 1, 2);
    layout->addWidget(speCheckEpoch, 6, 2, Qt::AlignLeft);
    cbxResetIfNooStop = Check(panel, "cbxResetIfNooStop", "Сбросить,если не выполнилось в течение");
    speIfNooStopEpoch = FreeSpin(panel, "speIfNooStopEpoch", 5000);
    layout->addWidget(cbxResetIfNooStop, 7, 0, 1, 2);
    layout->addWidget(speIfNooStopEpoch, 7, 2, Qt::AlignLeft);

    gbxPriority = Group(panel, "gbxPriority", "Приоритет");
    // Like the other button groups, this one belongs to the form. Normal is the starting choice,
    // and lblPriority starts with the text "Normal".
    grpPriority = Named(new QButtonGroup(this), "grpPriority");
    auto *priority = new QGridLayout(gbxPriority);
    rbtnIdle = Radio(gbxPriority, grpPriority, "rbtnIdle", "Фоновый");
    rbtnNormal = Radio(gbxPriority, grpPriority, "rbtnNormal", "Обычный");
    rbtnHigh = Radio(gbxPriority, grpPriority, "rbtnHigh", "Высокий");
    rbtnNormal->setChecked(true);
    btnPriorityApply = Button(gbxPriority, "btnPriorityApply", "Применить");
    lblPriority = Named(new QLabel(QStringLiteral("Normal"), gbxPriority), "lblPriority");
    priority->addWidget(rbtnIdle, 0, 0);
    priority->addWidget(rbtnNormal, 0, 1);
    priority->addWidget(rbtnHigh, 0, 2);
    priority->addWidget(btnPriorityApply, 1, 0);
    priority->addWidget(lblPriority, 1, 1, 1, 2);
    layout->addWidget(gbxPriority, 8, 0, 1, 3);

    Memo = MemoBox(panel, "Memo");
    layout->addWidget(Memo, 9, 0, 1, 3);
    // Row 9 takes all extra height, so the memo grows with the panel.
    layout->setRowStretch(9, 1);
    // Extra width goes past the values, not into them.
    layout->setColumnStretch(2, 1);
}

void TFormMain::CreateStatusBar()
{
    QStatusBar *bar = Named(new QStatusBar(this), "sbarStatus");
    setStatusBar(bar);
    // One starting width per panel, in order.
    const int widths[StatusPanels] = {60, 300, 50};
    for (int i = 0; i < StatusPanels; ++i) {
        sbarPanels[i] = new QLabel(bar);
        sbarPanels[i]->setObjectName(QStringLiteral("sbarStatusPanel%1").arg(i));
        sbarPanels[i]->setFrameShape(QFrame::Panel);
        sbarPanels[i]->setFrameShadow(QFrame::Sunken);
        // The panels keep their widths and grow only for a longer text
        // (a translated "Unmodified" is wider than 60 pixels).
        sbarPanels[i]->setMinimumWidth(widths[i]);
        // Only the last panel gets stretch 1, so it alone takes the bar's extra width.
        bar->addWidget(sbarPanels[i], i == StatusPanels - 1 ? 1 : 0);
        // The form's eventFilter receives each panel's events, and the bar's, before they do.
        sbarPanels[i]->installEventFilter(this);
    }
    bar->installEventFilter(this);
}
