// The training panel under the offscreen platform: a run begun with the
// button and stopped while Teach is running, the controls locked meanwhile and
// given back afterwards, and closing the window during a run. The clicks come
// from the drain of pending events that follows each epoch, at a chosen
// epoch, so nothing depends on how fast the machine is.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>

#include "app/model/NetConfig.h"
#include "platform/Events.h"

#include <functional>
#include <utility>

#include "MainWindowFixture.h"

namespace {

const QByteArray ThreeDraws = "[Options Start]\r\n[GameName=Test]\r\n[DrawingDates=Wed,Sat]\r\n"
                              "[NumberOfBalls1=6]\r\n[NumberOfBalls2=0]\r\n[EndOfBalls1=49]\r\n[Options End]\r\n"
                              "[Game Data Start]\r\n"
                              "3.1.2004;2004;1;1;2;3;4;5;6\r\n"
                              "7.1.2004;2004;2;7;8;9;10;11;12\r\n"
                              "10.1.2004;2004;3;13;14;15;16;17;18\r\n"
                              "[Game Data End]\r\n";

class TrainingWindowTest : public ProgramFolderTest {
protected:
    ScriptedMain *main = nullptr;
    static constexpr int EpochLimit = 2000000;

    // Drains after each epoch run `atEpoch` once, when the network reaches
    // epoch `epoch`.
    int epoch = 0;
    std::function<void()> atEpoch;

    void SetUp() override
    {
        platform::SetProcessMessagesHook([this] {
            QCoreApplication::processEvents();
            if (atEpoch && main && main->Neuro().Net.EpochCurrent == epoch)
                std::exchange(atEpoch, nullptr)();
        });
        main = new ScriptedMain(dir.path(), formats);
        OpenWithPatterns();
    }
    // The base open and training patterns as the input page would build them.
    void OpenWithPatterns()
    {
        main->OpenBase(WriteBase("three.pgv", ThreeDraws));
        ASSERT_TRUE(formats.TableMain().Active());

        TNeuralNetBP &net = main->Neuro().Net;
        net.NeuronsInLayer.SetCommaText("6,6,6");
        net.ClearPatterns();
        for (int p = 0; p < 8; ++p) {
            TVectorFloat in(6), out(6);
            for (int i = 0; i < 6; ++i) {
                in[i] = ((p + i) % 3) / 2.0;
                out[i] = (p * i) % 2;
            }
            net.AddPattern(in, out);
        }
        main->Neuro().PatternInputs = 6;
        main->Neuro().PatternOutputs = 6;
        net.Epoch = true;
        main->btnBeginTeach->setEnabled(true);
        main->btnContinueTeach->setEnabled(true);
        main->speEpochCount->setValue(EpochLimit);
    }
    void TearDown() override
    {
        delete main;
        platform::SetProcessMessagesHook(nullptr);
    }
};

TEST_F(TrainingWindowTest, BeginThenStopFromATimerResetsTheButtons)
{
    // Commands that would free what Teach uses, and those that stay.
    QWidget *locked[] = {main->btnINIt, main->btnApply, main->btnNetLoad, main->rbtnBinary, main->rbtnUseDrawDate,
                         main->btnBatch, main->btnCycle, main->speEpochCount};
    QAction *lockedActions[] = {main->CloseMain, main->mnuSave, main->mnuOptions};
    QWidget *free[] = {main->btnContinueTeach, main->btnStop, main->cbxAnyVariants, main->cbxOneVariant,
                       main->spePickCount};
    std::vector<bool> before;
    for (QWidget *w : locked)
        before.push_back(w->isEnabled());
    for (QAction *a : lockedActions)
        before.push_back(a->isEnabled());
    const auto triggers = main->DBGridMain->editTriggers();

    bool fired = false;
    epoch = 5;
    atEpoch = [&] {
        fired = true;
        EXPECT_TRUE(main->Training().Training());
        EXPECT_FALSE(main->btnBeginTeach->isEnabled());
        EXPECT_EQ(main->btnContinueTeach->text(), QStringLiteral("Stop Teach"));
        for (QWidget *w : locked)
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        for (QAction *a : lockedActions)
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        for (QWidget *w : free)
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(main->Exit1->isEnabled());
        EXPECT_EQ(main->DBGridMain->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Begin cannot be nested while the run is going on.
        main->btnBeginTeachClick();
        main->btnContinueTeach->click();
    };
    main->btnBeginTeach->click();

    ASSERT_TRUE(fired);
    const TNeuralNetBP &net = main->Neuro().Net;
    EXPECT_EQ(net.EpochCurrent, 5); // the epoch under way is the last
    EXPECT_FALSE(main->Training().Active());
    EXPECT_TRUE(main->btnBeginTeach->isEnabled());
    EXPECT_TRUE(main->btnContinueTeach->isEnabled());
    EXPECT_EQ(main->btnContinueTeach->text(), QStringLiteral("Continue Teach"));
    EXPECT_EQ(main->sttEpoch->text(), QString::number(net.EpochCurrent));
    EXPECT_EQ(main->lblCumEpoch->text(), QString::number(main->Training().CumEpoch()));
    EXPECT_EQ(main->Training().CumEpoch(), net.EpochCurrent);
    // The error sums with fifteen significant digits, as the program writes
    // every decimal, not the seventeen a double may need: that much no
    // longer fits the label.
    EXPECT_EQ(main->sttError->text().toStdString(), DecimalText(net.TeachErrorSum));
    EXPECT_EQ(main->sttErrorTest->text().toStdString(), DecimalText(net.TestErrorSum));
    std::vector<bool> after;
    for (QWidget *w : locked)
        after.push_back(w->isEnabled());
    for (QAction *a : lockedActions)
        after.push_back(a->isEnabled());
    EXPECT_EQ(after, before);
    EXPECT_EQ(main->DBGridMain->editTriggers(), triggers);
    EXPECT_TRUE(main->messages.empty());
}

// Closing the window offers the network for saving once training has
// changed its weights since they were last built, loaded or saved: Cancel
// stays, Yes saves (through the save dialog, later into the same file) and
// closes, No closes and writes nothing.
TEST_F(TrainingWindowTest, ClosingAfterTrainingOffersTheTrainedNetwork)
{
    const std::string question = "Save the trained network?";
    const QString netFile = dir.filePath(QStringLiteral("trained.nnw"));
    const auto trainTo = [&](int lastEpoch) {
        epoch = lastEpoch;
        atEpoch = [&] { main->btnContinueTeach->click(); };
        main->btnContinueTeach->click();
        ASSERT_EQ(main->Neuro().Net.EpochCurrent, lastEpoch);
    };
    const auto fileText = [&] {
        QFile f(netFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    main->show();
    main->Neuro().Net.ContinueTeach = false;
    main->btnBeginTeach->setEnabled(true);
    epoch = 3;
    atEpoch = [&] { main->btnContinueTeach->click(); };
    main->btnBeginTeach->click();

    // Cancel, and Yes with the save dialog cancelled: the window stays, with
    // its base.
    main->answers = {TAnswer::Cancel, TAnswer::Yes};
    EXPECT_FALSE(main->close());
    EXPECT_FALSE(main->close());
    EXPECT_EQ(main->questions, (std::vector<std::string>{question, question}));
    EXPECT_EQ(main->lastSaveRequest.Name, "SaveDialogNet");
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(formats.TableMain().Active());
    EXPECT_FALSE(QFile::exists(netFile));

    // Yes, a name given in the dialog: saved, and the window closes.
    main->answers = {TAnswer::Yes};
    main->saveChoice = TChosenFile{dir.filePath(QStringLiteral("trained")).toStdString(), 1};
    EXPECT_TRUE(main->close());
    const QByteArray saved = fileText();
    EXPECT_TRUE(saved.contains("EpochCurrent=3"));

    // Saved weights are not asked about again.
    main->questions.clear();
    main->show();
    OpenWithPatterns();
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(main->questions.empty());

    // Trained on: Yes saves into the same file without the dialog.
    main->show();
    OpenWithPatterns();
    main->lastSaveRequest = {};
    trainTo(5);
    main->answers = {TAnswer::Yes};
    EXPECT_TRUE(main->close());
    EXPECT_EQ(main->questions, std::vector<std::string>{question});
    EXPECT_EQ(main->lastSaveRequest.Name, "");
    const QByteArray savedAgain = fileText();
    EXPECT_TRUE(savedAgain.contains("EpochCurrent=5"));

    // No: closes, the file stays as it was.
    main->show();
    OpenWithPatterns();
    trainTo(7);
    main->answers = {TAnswer::No};
    EXPECT_TRUE(main->close());
    EXPECT_EQ(main->questions, (std::vector<std::string>{question, question}));
    EXPECT_EQ(fileText(), savedAgain);
    EXPECT_TRUE(main->messages.empty());
}

TEST_F(TrainingWindowTest, ClosingDuringARunStopsItAndClosesAfterwards)
{
    main->show();
    bool refused = false;
    epoch = 3;
    atEpoch = [&] { refused = !main->close(); };
    main->btnBeginTeach->click();

    EXPECT_TRUE(refused);
    EXPECT_FALSE(main->Training().Active());
    EXPECT_EQ(main->Neuro().Net.EpochCurrent, 3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(main->isVisible());
}

} // namespace
