// Life cycle of the main window: start-up defaults, the settings file, the
// process priority, the window-size reset, the options dialog and closing.
#include "app/ui/uniMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/model/MainBaseFormats.h"
#include "app/model/Settings.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "app/ui/uniLanguageUi.h"
#include "app/ui/uniOptions.h"
#include "components/ui/DropDownEdits.h"
#include "platform/CodePage.h"
#include "platform/qt/QtText.h"
#include "platform/ProgressBar.h"

namespace {

// The network file's progress shown in PBar; owned by the bar.
class TProgressBarLink : public QObject, public platform::ProgressBar {
public:
    explicit TProgressBarLink(QProgressBar *bar) : QObject(bar), bar_(bar) {}
    void SetMax(int max) override { bar_->setMaximum(max); }
    void SetPosition(int position) override { bar_->setValue(position); }
    void StepIt() override { bar_->setValue(bar_->value() + 1); }

private:
    QProgressBar *bar_;
};

// The window's controls as the settings file addresses them: by the key
// that keeps each one, which for most is the control's own name. The
// window's placement is read as it stands and, when the settings are
// loaded, gathered first and applied as a whole (TFormMain::ApplyPlacement).
class TWindowControls : public TSettingsControls {
public:
    // placement: what the placement keys read until the file sets them.
    TWindowControls(TFormMain &form, const TWindowPlacement &placement) : form_(form), placement_(placement) {}

    // The placement as the settings file gave it.
    const TWindowPlacement &Placement() const { return placement_; }

    std::int32_t Integer(std::string_view key) const override
    {
        if (key == "FormLeft_Key")
            return placement_.Position.x();
        if (key == "FormTop_Key")
            return placement_.Position.y();
        if (key == "PageControlMain.Width")
            return placement_.MainWidth;
        if (key == "pnlTeach.Height")
            return placement_.TopHeight;
        if (key == "cpnlCheck.Width")
            return placement_.CheckWidth;
        if (key == "seNumOfCoins.Value")
            return form_.seNumOfCoins->value();
        QObject *control = Control(key);
        if (auto *spin = qobject_cast<QSpinBox *>(control))
            return spin->value();
        if (auto *slider = qobject_cast<QSlider *>(control))
            return slider->value();
        throw std::logic_error("not a number control: " + std::string(key));
    }

    bool Boolean(std::string_view key) const override
    {
        if (key == "FormMaximized_Key")
            return placement_.Maximized;
        if (auto *button = qobject_cast<QAbstractButton *>(Control(Alias(key))))
            return button->isChecked();
        throw std::logic_error("not a check control: " + std::string(key));
    }

    std::string Text(std::string_view key) const override
    {
        if (key == "LastOpened_File")
            return form_.Document().LastOpenedFile();
        if (auto *edit = qobject_cast<QLineEdit *>(Control(key)))
            return platform::ToCp1251(edit->text());
        throw std::logic_error("not a text control: " + std::string(key));
    }

    void SetInteger(std::string_view key, std::int32_t value) override
    {
        if (key == "FormLeft_Key") {
            placement_.Position.setX(value);
        } else if (key == "FormTop_Key") {
            placement_.Position.setY(value);
        } else if (key == "PageControlMain.Width") {
            placement_.MainWidth = value;
        } else if (key == "pnlTeach.Height") {
            placement_.TopHeight = value;
        } else if (key == "cpnlCheck.Width") {
            placement_.CheckWidth = value;
        } else {
            QObject *control = Control(key);
            if (auto *spin = qobject_cast<QSpinBox *>(control))
                spin->setValue(value);
            else if (auto *slider = qobject_cast<QSlider *>(control))
                slider->setValue(value);
            else
                throw std::logic_error("not a number control: " + std::string(key));
        }
    }

    void SetBoolean(std::string_view key, bool value) override
    {
        if (key == "FormMaximized_Key") {
            placement_.Maximized = value;
            return;
        }
        auto *button = qobject_cast<QAbstractButton *>(Control(Alias(key)));
        if (!button)
            throw std::logic_error("not a check control: " + std::string(key));
        // A radio is chosen by checking it; unchecking one leaves the choice
        // to the others of its group.
        if (value || !qobject_cast<QRadioButton *>(button))
            button->setChecked(value);
    }

    void SetText(std::string_view key, const std::string &value) override
    {
        if (key == "LastOpened_File") {
            form_.Document().AddRecentFile(value);
            return;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(Control(key)))
            edit->setText(platform::FromCp1251(value));
        else
            throw std::logic_error("not a text control: " + std::string(key));
    }

private:
    // The encoding radios are kept under their caption's word.
    static std::string_view Alias(std::string_view key)
    {
        if (key == "Normalized")
            return "rbtnNormalized";
        if (key == "Binary")
            return "rbtnBinary";
        if (key == "Single")
            return "rbtnSingle";
        return key;
    }

    QObject *Control(std::string_view name) const
    {
        QObject *control = form_.findChild<QObject *>(QString::fromLatin1(name.data(), qsizetype(name.size())));
        if (!control)
            throw std::logic_error("no control " + std::string(name));
        return control;
    }

    TFormMain &form_;
    TWindowPlacement placement_;
};

} // namespace

void TFormMain::FormCreate()
{
    // 1. The language of the windows and of the messages.
    InitLanguage(this);
    ShowDatesOfLocale();
    ShowLanguageTexts();
    // 2. The priority the box shows.
    btnPriorityApplyClick();
    // 3. The game until a base is opened.
    TGameState &game = formats_.DrawState().Game;
    game.EndOfBalls1 = 49;
    game.BallsPerDraw = 6;
    // 4.
    deDatePrognoz->SetDate(CurrentDate());
    // 5. The network and its defaults.
    TNeuralNetBP &net = neuro_.Net;
    net.NeuronsInLayer.SetCommaText("49,10,49");
    net.SetAlpha(0.8);
    net.ContinueTeach = false;
    net.Epoch = true;
    net.SetEpochCount(10000);
    net.SetMomentum(0.9);
    net.SetTeachRate(0.101);
    net.Norm = 1;
    // OnEpochPassed and OnAfterTeach belong to the training control, which
    // assigns them when it is wired up.
    net.ProgressBar = new TProgressBarLink(PBar);
    // 6. The settings of the last run. A control the file left as it was
    // fired no handler, so the network takes what the page shows: Alpha and
    // the learning rate trained with are the ones the window shows.
    LoadAll();
    ParamsToNet();
    // 7., 8.
    speNorm->setValue(net.Norm);
    FillLayerGrid();
    NetNotChanged();


    connect(btnPriorityApply, &QPushButton::clicked, this, &TFormMain::btnPriorityApplyClick);
    connect(mnuSizeReset, &QAction::triggered, this, &TFormMain::mnuSizeResetClick);
    connect(mnuOptions, &QAction::triggered, this, &TFormMain::mnuOptionsClick);
}

void TFormMain::LoadAll()
{
    // A first start keeps the default placement.
    TWindowControls controls(*this, TWindowPlacement{});
    ::LoadAll(programFolder_.toStdString(), controls, settings_, *this);
    ApplyPlacement(controls.Placement());
    document_.SetDataBasePath(settings_.sDataBasePath);
}

bool TFormMain::SaveAll()
{
    const TWindowControls controls(*this, Placement());
    return ::SaveAll(programFolder_.toStdString(), controls, settings_, *this);
}

bool TFormMain::FormCloseQuery()
{
    // Trained weights first, while the base they were trained on is still
    // open (its name and ranges go into the network file).
    if (!KeepTrainedNetwork())
        return false;
    // The base with its own save question, after a draw being typed is
    // posted; a draw that cannot be posted, a failed save or Cancel keeps
    // the window open.
    if (!document_.CloseBase(true))
        return false;
    // A running training ends after its epoch.
    neuro_.Net.StopTeach = true;
    SaveAll();
    return true;
}

void TFormMain::btnPriorityApplyClick()
{
    int wanted = piNormal;
    if (rbtnIdle->isChecked())
        wanted = piIdle;
    else if (rbtnHigh->isChecked())
        wanted = piHigh;
    const std::string refused = SetPriorityIndex(wanted);
    const int index = PriorityIndex();
    lblPriority->setText(platform::FromCp1251(Translate(PriorityName(index))));
    if (refused.empty())
        return;
    // The old priority stays, and the box says so.
    if (QRadioButton *current = index == piIdle ? rbtnIdle : index == piNormal ? rbtnNormal : index == piHigh ? rbtnHigh : nullptr)
        current->setChecked(true);
    // No message box before the window is up.
    if (isVisible())
        ShowMessage(refused);
    else
        ShowStatus(refused, 1);
}

void TFormMain::mnuOptionsClick()
{
    if (!frmOptions)
        return;
    frmOptions->exec();
    // The folder of bases may have changed.
    document_.SetDataBasePath(settings_.sDataBasePath);
}
