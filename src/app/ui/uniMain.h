#pragma once
// The main window: the base menu and the edit menu, the page control with the
// draw grid and the game description, the input, network, forecast and
// comparison pages, the training panel, the result memos and the status bar.
//
// The window is thin: the base commands live in TBaseDocument (app/model),
// which talks back through the TUserInterface this window implements. Every
// control carries its Name as objectName, which is how the language files
// address it. Controls whose commands are not wired yet stand in their place
// inert.
#include <QMainWindow>
#include <QMargins>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/BaseDocument.h"
#include "app/model/DrawTable.h"
#include "app/model/EditDraws.h"
#include "app/model/NeuroState.h"
#include "app/model/SettingsCells.h"
#include "app/model/Training.h"
#include "app/model/UserInterface.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QSplitter;
class QTableView;
class QTableWidget;
class QTabWidget;
class QTimer;
class TCaptionPanel;
class TDateEdit;
class TExSpeedButton;
class TFormPlacement;
class TEditForm;
class TMainBaseFormats;
class TOptionsPage;
class TfrmOptions;
namespace platform {
class DataSetModel;
}

// Where the main window stands and how its panes are divided: what the
// settings file keeps of it. The position is that of the client area (the
// window without its frame), read and set as such.
struct TWindowPlacement {
    static constexpr int OriginalWidth = 798, OriginalHeight = 572;
    static constexpr int OriginalMainWidth = 470, OriginalTopHeight = 280, OriginalCheckWidth = 220;

    QPoint Position{200, 100};
    int MainWidth = OriginalMainWidth;   // "PageControlMain.Width"
    int TopHeight = OriginalTopHeight;   // "pnlTeach.Height"
    int CheckWidth = OriginalCheckWidth; // "cpnlCheck.Width"
    bool Maximized = false;
};

class TFormMain : public QMainWindow, public TUserInterface, protected TBaseView {
    Q_OBJECT
public:
    // programFolder: where the program keeps its language files, settings
    // and the "Database" folder of bases.
    explicit TFormMain(const QString &programFolder, TMainBaseFormats &formats, QWidget *parent = nullptr);
    ~TFormMain() override;

    static const char *const ApplicationTitle;

    TBaseDocument &Document() { return document_; }
    // The network, the encoded layout and the forecast results.
    TNeuroState &Neuro() { return neuro_; }
    // The options dialog's settings.
    TSettingsCells &Settings() { return settings_; }
    TMainBaseFormats &Formats() { return formats_; }
    QString StatusText(int panel) const;
    const QString &ProgramFolder() const { return programFolder_; }

    // TUserInterface: the status bar, message boxes and file dialogs.
    void ShowStatus(const std::string &text, int panel) override;
    void ClearStatus() override;
    TAnswer Ask(const std::string &text, TQuestionButtons buttons) override;
    void ShowMessage(const std::string &text) override;
    bool Warn(const std::string &text) override;
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest &request) override;
    std::optional<TChosenFile> ChooseSaveFile(const TFileDialogRequest &request) override;
    void ShowRawView(const std::string &fileName) override;

    // Menu commands of the base.
    void OpenMainClick(QAction *sender);
    void mnuSaveClick();
    void mnuSaveAsClick();
    void CloseMainClick();
    void mnuRawViewClick();
    void mnuCreateNewPGVClick();
    // Opens a base (also used by the create-base dialog).
    void OpenBase(const QString &fileName);

    // --- editing, checking and finding draws
    void mnuEditClick();
    void mnuInsertClick();
    void mnuDeleteClick();
    void mnuClearClick();
    void mnuCheckBaseClick();
    // Runs the find-draw window, opened on the month of the draw year/draw
    // (when year > 0): true with the YEAR and DRAW of the draw on
    // the picked date; otherwise -1 for both and "Draw <date> not found" in
    // status panel 1.
    bool ShowFindDraw(int &year, int &draw);
    TDrawEditor &Editor() { return *editor_; }

    // --- comparison
    // The variants (or the cumulative results with cbxCompareAll) against the
    // draws of the range, listed in memoCompare.
    void btnCompareClick();
    // The union of the cumulative results against the draws of the range.
    void btnCompareOutCumClick();
    // The caption button of the comparison panel: memoCompare cleared.
    void cpnlCompareBtnClick();

    // --- network configuration
    // Fills the layer grid: its headings and speLayers rows of 6 neurons.
    void FillLayerGrid();
    // The layout controls and the network disagree: the Apply buttons turn red.
    void NetIsChanged();
    // The network matches the layout controls again.
    void NetNotChanged();
    // Fills the network page's controls from the network (handlers blocked).
    void TuneFromNetwork();
    // Writes the network with its application block; false when it failed.
    bool SaveNetworkFile(const QString &fileName);
    // Handlers of the network page.
    void speLayersChange();
    void btnApplyClick();
    void btnTuneClick();
    void btnWeightCountClick();
    void btnNetSaveClick();
    void btnNetLoadClick();
    // The network page's save dialog, then the save; false when cancelled
    // or failed.
    bool SaveNetworkAs();
    // Closing the window: when training changed the weights since they were
    // last built, loaded or saved, asks whether to save the network (Yes: to
    // its last file, or through the save dialog). False keeps the window:
    // Cancel, or a save that did not happen.
    bool KeepTrainedNetwork();

    // --- input encoding and forecast
    // Recomputes the input layout from the encoding radios and the number of
    // input draws, and sets the layer spin edits that follow it.
    void ApplyInputLayout();
    // The input radios (draws, draws and date, date only): the layout anew.
    void cbxUseDateClick();
    // The encoding radios: with a base open the base is closed (its patterns
    // cannot change encoding); otherwise ApplyLayoutNoDate.
    void rbtnEncodingClick();
    // Values per draw from the encoding radios alone, no date parts.
    void ApplyLayoutNoDate();
    // The input size follows the number of input draws; the layers wait for
    // btnApplyDraw.
    void speInputDrawChange(int value);
    // Rebuilds the network's layers from the layer controls; the training
    // patterns are cleared since their widths may no longer fit.
    void ApplyLayers();
    // Init/Fill: builds the training (and test) patterns.
    void btnInitClick();
    // Forecast from the chosen input draw.
    void btnPrognozClick();
    // Forecast for the date of deDatePrognoz (date-only layout).
    void btnPrognozDateClick();
    // sbtnPrevDate, sbtnNextDate: deDatePrognoz one day back or forward
    // (from today when it holds no date).
    void StepForecastDate(int days);
    // speCont forecasts in a row, each fed back as the newest input draw.
    void btnContStartClick();
    // The two picking modes exclude each other: ticking both clears both.
    void CheckAnyOneVariants();
    // The variants into memCheck, one line each.
    void btnShowOutResultArrayClick();
    // memCheck and the variants cleared (also cpnlCheck's caption button).
    void btnClearOutResultArrayClick();
    // The cumulative results cleared.
    void btnClearAllResultClick();
    // Forecast from the input draw into variant k and the cumulative
    // results; the line goes to Memo and memCheck. Never throws.
    void CheckResult(int k);
    // Per-epoch pickers, called from the training epoch handler. They never
    // throw: a failure is shown in the status bar and ForecastFailed() turns
    // true, on which the caller ends training the normal way.
    void PickNumbers();
    void PickOneVariant();
    // True when the last CheckResult or picker call failed.
    bool ForecastFailed() const { return forecastFailed_; }

    // --- training control
    // Start/stop toggle of the two training buttons.
    void ToggleTeaching();
    // A run with new weights; the cumulative epoch counter restarts.
    void btnBeginTeachClick();
    // Stops the active run, or continues with the present weights.
    void btnContinueTeachClick();
    // Batch of runs (speCont), each with a forecast; btnStop ends it after
    // the current run; a cycle (speCycle) forecasts run k into variant k.
    void btnBatchClick();
    void btnStopClick();
    void btnCycleClick();
    // Auto-save tick: during a run the network is saved once the running
    // epoch is done and training goes on; while idle it saves and training
    // goes on from the saved weights (when there are patterns to train on).
    void tmAutoSaveTimerTimer();
    void AutoSaveProcess();
    // The wave file of the settings, when the end sound is on.
    void PlayEndSound();
    TTrainingControl &Training() { return *training_; }

    // --- language, help and about
    // The language dialog; the forms, the help document and Qt's own texts
    // follow the choice. The window keeps its size and its caption, and the
    // captions and status texts the program changed while it ran are shown
    // in the new language.
    void mnuLangClick();
    // The same switch to the language file fileName, without the dialog;
    // false without a translator.
    bool SetLanguage(const QString &fileName);
    // Opens the help document of the language.
    void mnuHelpClick();
    // The about box, modal.
    void mnuProgInfoClick();

    // --- life cycle and settings
    // Start-up: language, priority, game defaults, forecast date, the
    // network's defaults, the settings file, the layer grid.
    void FormCreate();
    // Shut-down: the pending grid edit, the base's save question, the tables
    // closed, training stopped, the settings saved. False keeps the window.
    bool FormCloseQuery();
    // The settings file "Prognovik.ini" of the program's folder; failures
    // are shown and otherwise ignored. SaveAll: false when it failed.
    void LoadAll();
    bool SaveAll();
    void btnPriorityApplyClick();
    // The window and its panes back to their default sizes, on the screen.
    void mnuSizeResetClick();

    // --- window size and placement
    // The window as it stands now.
    TWindowPlacement Placement() const;
    // Puts the window where the placement says, at its default size for
    // those panes. A pane at its original default size grows to what its
    // controls need in the font in use; a size the user chose is kept.
    void ApplyPlacement(const TWindowPlacement &placement);
    // The window's default size for the given panes: the original 798 x 572 at
    // least, larger where the panes need it to show all their controls,
    // never larger than the available screen area.
    QSize DefaultSize(int mainWidth, int topHeight, int checkWidth);
    // The room the panes need to show all their controls with the font in
    // use: the page control with every tab (the hidden one too), the
    // training panel, the top pane, the forecast results and the bottom pane.
    int MainPagesWidth();
    int TeachPanelWidth() const;
    int TopPaneHeight() const;
    int CheckPanelWidth() const;
    int ResultsHeight() const;
    // Divides the panes of a window `across` wide whose panes take `down` in
    // height: the given sizes, as far as each leaves its neighbour what that
    // needs.
    void FitPanes(int mainWidth, int topHeight, int checkWidth, int across, int down);
    // Moves the window, where need be, so that all of it (its title bar
    // first, where it is too large) lies on the available area of its
    // screen.
    void KeepOnScreen();
    void mnuOptionsClick();
    TfrmOptions *frmOptions = nullptr;

    // --- base menu
    QMenu *mnuTable;
    QAction *OpenMain, *N7, *mnuSave, *mnuSaveAs, *N1, *CloseMain, *N2, *Exit1;
    QAction *NRecent = nullptr, *mnuRecentFile = nullptr;
    // --- edit menu
    QMenu *mnuTableEdit;
    QAction *mnuEdit, *N5, *mnuInsert, *mnuDelete, *mnuClear, *N3, *mnuCheckBase, *mnuRawView, *N4,
        *mnuCreateNewPGV;
    // --- service and help menus
    QMenu *mnuService, *mnuHelpMenu;
    QAction *mnuOptions, *mnuSizeReset, *mnuLang, *mnuHelp, *mnuProgInfo;

    // --- frame
    QSplitter *splTeach, *splMain, *splCheck;
    QTabWidget *PageControlMain;
    QFrame *pnlTeach;
    TCaptionPanel *cpnlCheck, *cpnlCompare;
    QWidget *tsBase, *tsInput, *tsConfig, *tsPrognoz, *tsDatePrognoz, *tsCompare;
    QTabWidget *PageControlTable;
    QWidget *tsTable;
    TOptionsPage *tsOptions;
    QTableView *DBGridMain;
    // The grid's model over TableMain.
    platform::DataSetModel *dsMain;

    // --- input page
    QGroupBox *gbxEncoding, *gbxInputKind, *gbxTrainRange, *gbxTestRange;
    QButtonGroup *grpEncoding, *grpInputKind, *grpPriority;
    QRadioButton *rbtnNormalized, *rbtnBinary, *rbtnSingle;
    QRadioButton *rbtnUseDraw, *rbtnUseDrawDate, *rbtnUseOnlyDate;
    QSpinBox *speInputDraw;
    QPushButton *btnApplyDraw;
    QSpinBox *seYearFromNeuro, *seDrawFromNeuro, *seYearToNeuro, *seDrawToNeuro;
    TExSpeedButton *sbtnFindFromNeuro, *sbtnFindToNeuro;
    QCheckBox *cbxUseTest;
    QSpinBox *seYearFromNeuroTest, *seDrawFromNeuroTest, *seYearToNeuroTest, *seDrawToNeuroTest;
    QPushButton *btnINIt;
    QPlainTextEdit *MemoIn, *MemoOut;

    // --- network page
    QGroupBox *gbxParams, *gbxStop, *gbxLayers, *gbxNetFile;
    QSlider *tbrAlpha;
    QLabel *sttAlpha;
    QLineEdit *edtMomentum, *edtTeachRate, *edtIdentError;
    QCheckBox *cbxEpoch, *cbxMaxTeachError, *cbxMidTeachError, *cbxTeachIdent, *cbxMaxTestError,
        *cbxMidTestError, *cbxTestIdent, *cbxUseTestCoinNum;
    QSpinBox *speEpochCount, *speTeachIdentValue, *speTestIdentValue, *speTestCoinNum;
    QLineEdit *edtMaxTeachErrorValue, *edtMidTeachErrorValue, *edtMaxTestErrorValue, *edtMidTestErrorValue;
    QSpinBox *speLayers, *speInNeuron, *speOutNeuron, *speNorm;
    QTableWidget *stgNeuronsInLayer;
    QPushButton *btnApply, *btnNetSave, *btnNetLoad, *btnTune, *btnWeightCount;
    QProgressBar *PBar;

    // --- forecast page
    QGroupBox *gbxInputDraw, *gbxRuns, *gbxVariants, *gbxResults;
    QSpinBox *speYearCheckIn, *speDrawCheckIn;
    TExSpeedButton *sbtnFindCheckIn;
    QPushButton *btnPrognoz;
    QSpinBox *speCycle, *speCont;
    QPushButton *btnCycle, *btnBatch, *btnStop, *btnContStart;
    QCheckBox *cbxAnyVariants, *cbxOneVariant;
    QSpinBox *spePickCount, *speAllowCoin, *speNumInVariantGreat, *speNumInVariantLess;
    QLabel *lblTotalPick, *lblAllPick, *lblOutAllResultArray;
    QPushButton *btnShowOutResultArray, *btnClearOutResultArray, *btnClearAllResult;

    // --- forecast-by-date page
    TDateEdit *deDatePrognoz;
    TExSpeedButton *sbtnPrevDate, *sbtnNextDate;
    QPushButton *btnPrognozDate;

    // --- comparison page
    QSpinBox *seYearFromCheck, *seDrawFromCheck, *seYearToCheck, *seDrawToCheck, *seNumOfCoins;
    TExSpeedButton *seFindFromCheck, *seFindToCheck;
    QCheckBox *cbxCompareAll;
    QPushButton *btnCompare, *btnCompareOutCum;

    // --- training panel
    QPushButton *btnBeginTeach, *btnContinueTeach;
    QProgressBar *prbEpoch;
    QLabel *sttEpoch, *lblCumEpoch, *sttError, *sttErrorTest, *sttLastError;
    QCheckBox *cbxCheckEpoch, *cbxResetIfNooStop;
    QSpinBox *speCheckEpoch, *speIfNooStopEpoch;
    QGroupBox *gbxPriority;
    QRadioButton *rbtnIdle, *rbtnNormal, *rbtnHigh;
    QPushButton *btnPriorityApply;
    QLabel *lblPriority;
    QPlainTextEdit *Memo;

    // --- result panels
    QPlainTextEdit *memCheck, *memoCompare;

    // --- status bar and timer
    QLabel *sbarPanels[StatusPanels];
    QTimer *tmAutoSaveTimer;

protected:
    // A new text-editor window owned by this one.
    virtual TEditForm *CreateEditForm();
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

    // TBaseView
    void BeforeOpen() override;
    void BaseShown() override;
    void BaseClosed() override;
    void BaseSaved() override;
    void RecentFileChanged(const std::string &fileName) override;

private:
    void CreateMenus();
    void CreateFrame();
    void CreateInputPage();
    void CreateConfigPage();
    void CreatePrognozPage();
    void CreateDatePrognozPage();
    void CreateComparePage();
    // Wires the comparison page's buttons.
    void ConnectCompare();
    // Wires the network page's controls to the network.
    void ConnectNetConfig();
    // The network takes Alpha and the decimals the network page shows, as
    // their handlers pass them on when they change.
    void ParamsToNet();
    void CreateTeachPanel();
    void CreateStatusBar();
    // Editing, checking and finding draws: the editor over the draw table,
    // the find-draw window and the commands' connections.
    void CreateEditCommands();
    void ResetTeachUI();
    void ShowGridColumns();
    // Input encoding and forecast: wire the input page and the forecast pages.
    void ConnectEncoding();
    void ConnectForecast();
    // Training control: the buttons, the timer and the network's events.
    void SetupTraining();
    // A language switch around `change` (which tells whether the language
    // changed): what mnuLangClick says the window keeps.
    bool SwitchLanguage(const std::function<bool()> &change);
    // The date edit reads and shows dates as the language's locale writes
    // them.
    void ShowDatesOfLocale();
    // The texts the program puts on its controls itself (not the language
    // file's captions) in the language now in use.
    void ShowLanguageTexts();
    // The caption of the base read last, in the current language.
    void ShowBaseCaption();
    // Sizes the window and its panes (see ApplyPlacement).
    void FitWindow(int mainWidth, int topHeight, int checkWidth);
    // The window's position, state and keeping on the screen; its values
    // live in the settings file under the keys of that file.
    TFormPlacement *formPlacement_;

    QString programFolder_;
    TMainBaseFormats &formats_;
    TBaseDocument document_;
    // What the caption tells of the base read last, while it is open: the
    // game and its first and last draw (none for an empty base).
    struct TCaptionBase {
        std::string Game;
        std::optional<TDrawSpan> Span;
    };
    std::optional<TCaptionBase> captionBase_;
    TNeuroState neuro_;
    TSettingsCells settings_;
    std::unique_ptr<TDrawEditor> editor_;
    // Training control: the window as the control sees it, and the control.
    std::unique_ptr<TTrainingView> trainingView_;
    std::unique_ptr<TTrainingControl> training_;
    // Input encoding and forecast: set when the last per-epoch forecast failed.
    bool forecastFailed_ = false;
    // Pane sizes kept for a window that starts maximized: they are the
    // maximized window's, and are set once it has that size.
    QList<int> maximizedPanes_;
};
