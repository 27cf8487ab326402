// The network page of the main window: parameters reaching the network,
// the layer grid and the Apply buttons, and saving and loading the network.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>

#include "app/model/NetConfig.h"
#include "platform/Events.h"
#include "platform/Locale.h"

#include "MainWindowFixture.h"

namespace {

// Each test gets a fresh ScriptedMain over the fixture's folder, with the decimal separator forced
// to a point for as long as the window lives.
class NetPageTest : public BareProgramFolderTest {
protected:
    std::unique_ptr<ScriptedMain> main;
    // Read when the fixture is constructed, before SetUp changes it, so TearDown can restore the
    // process-wide separator for other tests.
    char oldSeparator = platform::DecimalSeparator();

    void SetUp() override
    {
        // With a point as separator, texts such as "0.77" parse and numbers display as "0.8".
        platform::SetDecimalSeparator('.');
        main = std::make_unique<ScriptedMain>(dir.path(), formats);
    }
    void TearDown() override
    {
        // The hook is cleared before the window is destroyed, since a hook set by a test captures
        // the window by reference.
        platform::SetProcessMessagesHook(nullptr);
        main.reset();
        platform::SetDecimalSeparator(oldSeparator);
    }
    TNeuralNetBP &Net() { return main->Neuro().Net; }
    void Save(const QString &path)
    {
        main->saveChoice = TChosenFile{path.toStdString(), 1};
        main->btnNetSave->click();
    }
    void Load(const QString &path)
    {
        main->openChoice = path.toStdString();
        main->btnNetLoad->click();
    }
    // Apply buttons are flagged by red text in the active palette; any other colour counts as not
    // red.
    bool Red(QPushButton *b) { return b->palette().color(QPalette::Active, QPalette::ButtonText) == QColor(Qt::red); }
};

} // namespace

TEST_F(NetPageTest, ParametersReachTheNetworkAndComeBackUnchangedAfterSaveAndLoad)
{
    // The slider gives Alpha in hundredths: 80 becomes 0.8, and the label shows the same value.
    main->tbrAlpha->setValue(80);
    main->edtMomentum->setText(QStringLiteral("0.77"));
    main->edtTeachRate->setText(QStringLiteral("0.123"));
    main->edtMidTestErrorValue->setText(QStringLiteral("0.02"));
    main->cbxMidTestError->setChecked(true);
    main->speEpochCount->setValue(321);
    EXPECT_DOUBLE_EQ(Net().Alpha(), 0.8);
    EXPECT_EQ(main->sttAlpha->text(), QStringLiteral("0.8"));
    EXPECT_DOUBLE_EQ(Net().Momentum(), 0.77);
    EXPECT_DOUBLE_EQ(Net().TeachRate(), 0.123);
    EXPECT_DOUBLE_EQ(Net().MidTestErrorValue, 0.02);
    EXPECT_TRUE(Net().MidTestError);
    EXPECT_EQ(Net().EpochCount(), 321);

    // A half-typed number leaves the member alone and says why.
    main->edtMomentum->setText(QStringLiteral("0.7x"));
    EXPECT_DOUBLE_EQ(Net().Momentum(), 0.77);
    EXPECT_TRUE(main->StatusText(1).contains(QStringLiteral("'0.7x'")));
    main->edtMomentum->setText(QStringLiteral("0.77"));
    EXPECT_TRUE(main->StatusText(1).isEmpty());

    main->seYearFromNeuro->setValue(2002);
    main->seDrawFromNeuro->setValue(5);
    main->seYearToNeuro->setValue(2004);
    main->seDrawToNeuro->setValue(77);
    // Error sum and epoch are set directly, so after the load they must come back in the sttError
    // and sttEpoch labels.
    Net().TeachErrorSum = 0.375;
    Net().EpochCurrent = 12;
    const QString file = dir.filePath(QStringLiteral("trained"));
    Save(file);
    // The save dialog's answer has no extension; the file is written as trained.nnw.
    EXPECT_TRUE(QFile::exists(file + QStringLiteral(".nnw")));
    EXPECT_EQ(platform::ToUtf8(main->lastSaveRequest.Title), "Сохранить обученную нейросеть");
    EXPECT_EQ(main->lastSaveRequest.Filter, "NNW files (*.nnw)|*.nnw");

    // Everything moved away, then the load brings it back.
    main->tbrAlpha->setValue(150);
    main->edtMomentum->setText(QStringLiteral("0.5"));
    main->edtTeachRate->setText(QStringLiteral("0.9"));
    main->cbxMidTestError->setChecked(false);
    main->seYearFromNeuro->setValue(2010);
    main->seDrawToNeuro->setValue(1);
    Load(file + QStringLiteral(".nnw"));
    EXPECT_TRUE(main->messages.empty());
    EXPECT_EQ(main->tbrAlpha->value(), 80);
    EXPECT_EQ(main->sttAlpha->text(), QStringLiteral("0.8"));
    EXPECT_EQ(main->edtMomentum->text(), QStringLiteral("0.77"));
    EXPECT_EQ(main->edtTeachRate->text(), QStringLiteral("0.123"));
    EXPECT_TRUE(main->cbxMidTestError->isChecked());
    EXPECT_EQ(main->speEpochCount->value(), 321);
    EXPECT_DOUBLE_EQ(Net().Alpha(), 0.8);
    EXPECT_DOUBLE_EQ(Net().Momentum(), 0.77);
    EXPECT_DOUBLE_EQ(Net().TeachRate(), 0.123);
    EXPECT_EQ(main->seYearFromNeuro->value(), 2002);
    EXPECT_EQ(main->seDrawFromNeuro->value(), 5);
    EXPECT_EQ(main->seYearToNeuro->value(), 2004);
    EXPECT_EQ(main->seDrawToNeuro->value(), 77);
    EXPECT_EQ(main->sttError->text(), QStringLiteral("0.375"));
    EXPECT_EQ(main->sttEpoch->text(), QStringLiteral("12"));
    EXPECT_EQ(main->btnINIt->text(), QStringLiteral("Fill"));
    // After the load, loading is still possible, but both teaching buttons are off and NetLoaded
    // stays false.
    EXPECT_TRUE(main->btnNetLoad->isEnabled());
    EXPECT_FALSE(main->btnBeginTeach->isEnabled());
    EXPECT_FALSE(main->btnContinueTeach->isEnabled());
    EXPECT_FALSE(main->Neuro().NetLoaded);
}

TEST_F(NetPageTest, FillingTheControlsFromTheNetworkWritesNothingBack)
{
    // Four layer sizes mean 12 inputs, 3 outputs and two hidden layers, 7 and 5. The grid holds a
    // header row plus one row per hidden layer, and row 2 is hidden layer 1 with 5 neurons.
    Net().NeuronsInLayer.SetCommaText("12,7,5,3");
    Net().SetAlpha(0.29);
    Net().SetMomentum(0.123456789);
    main->btnTune->click();
    // 0.29 times 100 is just under 29 in binary floating point, so the slider shows 28. Alpha
    // still reads 0.29, which proves that moving the slider during the fill wrote nothing back.
    EXPECT_EQ(main->tbrAlpha->value(), 28);
    EXPECT_EQ(main->sttAlpha->text(), QStringLiteral("0.29"));
    EXPECT_DOUBLE_EQ(Net().Alpha(), 0.29);
    EXPECT_DOUBLE_EQ(Net().Momentum(), 0.123456789);
    EXPECT_EQ(main->speLayers->value(), 2);
    EXPECT_EQ(main->speInNeuron->value(), 12);
    EXPECT_EQ(main->speOutNeuron->value(), 3);
    ASSERT_EQ(main->stgNeuronsInLayer->rowCount(), 3);
    EXPECT_EQ(main->stgNeuronsInLayer->item(0, 0)->text(), QStringLiteral("Num.layer"));
    EXPECT_EQ(main->stgNeuronsInLayer->item(0, 1)->text(), QStringLiteral("Neurons"));
    EXPECT_EQ(main->stgNeuronsInLayer->item(2, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(main->stgNeuronsInLayer->item(2, 1)->text(), QStringLiteral("5"));
    // Filling the controls from the network leaves Apply off and not red.
    EXPECT_FALSE(main->btnApply->isEnabled());
    EXPECT_FALSE(Red(main->btnApply));

    // The same after a save and a load.
    const QString file = dir.filePath(QStringLiteral("alpha.nnw"));
    ASSERT_TRUE(main->SaveNetworkFile(file));
    Net().SetAlpha(1);
    Load(file);
    EXPECT_EQ(main->tbrAlpha->value(), 28);
    EXPECT_DOUBLE_EQ(Net().Alpha(), 0.29);
}

TEST_F(NetPageTest, LayerEditsTurnTheApplyButtonsRedUntilApplied)
{
    main->btnTune->click();
    // Raising the layer count to 3 adds grid row 3 for hidden layer 2 with 6 neurons, and marks
    // both Apply buttons enabled and red.
    main->speLayers->setValue(3);
    ASSERT_EQ(main->stgNeuronsInLayer->rowCount(), 4);
    EXPECT_EQ(main->stgNeuronsInLayer->item(3, 0)->text(), QStringLiteral("2"));
    EXPECT_EQ(main->stgNeuronsInLayer->item(3, 1)->text(), QStringLiteral("6"));
    for (QPushButton *b : {main->btnApply, main->btnApplyDraw}) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_TRUE(Red(b));
    }
    main->btnApply->click();
    for (QPushButton *b : {main->btnApply, main->btnApplyDraw}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(Red(b));
    }

    Net().NeuronsInLayer.SetCommaText("49,10,49");
    main->btnWeightCount->click();
    ASSERT_EQ(main->messages.size(), 1u);
    // Weights are counted between neighbouring layers: 49 times 10 plus 10 times 49 gives 980.
    EXPECT_EQ(main->messages[0], "Всего в сети весов : 980");
}

TEST_F(NetPageTest, AFailedLoadLeavesWindowAndNetworkAsTheyWere)
{
    Net().NeuronsInLayer.SetCommaText("6,4,6");
    Net().InitWeights();
    // Exact equality is used below because a failed load must leave this weight untouched, not
    // recompute it.
    const double w = Net().GetLayer(1)->GetNeuron(2)->GetWeight(3);
    const QString initCaption = main->btnINIt->text();
    const QString bad = dir.filePath(QStringLiteral("bad.nnw"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A layer count of zero is refused by the loader; the message quotes the offending line.
    f.write("[Network]\r\nCountLayers=0\r\n");
    f.close();
    const QString missing = dir.filePath(QStringLiteral("missing.nnw"));
    // What failed, on which file (named once) and why.
    const std::pair<QString, std::string> cases[] = {
        {bad, "File open error: Неправильно указано количество слоев в файле " + bad.toStdString() +
                  ": CountLayers=0"},
        {missing, "File open error: Неправильно указано имя файла " + missing.toStdString()},
    };
    for (const auto &[file, message] : cases) {
        main->messages.clear();
        // Each failed load gives one message naming the file once, and the caption, the buttons,
        // the layer sizes and the weights all stay as they were.
        Load(file);
        ASSERT_EQ(main->messages, std::vector<std::string>{message});
        EXPECT_EQ(main->btnINIt->text(), initCaption);
        EXPECT_TRUE(main->btnNetLoad->isEnabled());
        EXPECT_TRUE(main->btnNetSave->isEnabled());
        EXPECT_FALSE(main->Neuro().NetLoaded);
        EXPECT_EQ(Net().NeuronsInLayer.CommaText(), "6,4,6");
        EXPECT_EQ(Net().GetLayer(1)->GetNeuron(2)->GetWeight(3), w);
    }
}

TEST_F(NetPageTest, NetworkCommandsAreOffWhileTheFileIsWritten)
{
    Net().NeuronsInLayer.SetCommaText("4,3,2");
    main->NetIsChanged();
    main->btnBeginTeach->setEnabled(true);
    const QString file = dir.filePath(QStringLiteral("busy.nnw"));
    int calls = 0;
    bool anyEnabled = false;
    bool nestedSave = true;
    // The hook runs whenever the save processes pending events. On each call it records whether
    // any network control is enabled, tries a nested save, and clicks Apply.
    platform::SetProcessMessagesHook([&] {
        ++calls;
        for (QWidget *w : std::initializer_list<QWidget *>{main->btnApply, main->btnApplyDraw, main->speLayers,
                                                           main->stgNeuronsInLayer, main->btnNetLoad, main->btnNetSave,
                                                           main->btnINIt, main->btnBeginTeach})
            anyEnabled = anyEnabled || w->isEnabled();
        // The auto-save timer firing inside a save is skipped quietly.
        nestedSave = nestedSave && main->SaveNetworkFile(dir.filePath(QStringLiteral("nested.nnw")));
        // Apply is disabled at this point, so the click must change nothing; after the save Apply
        // is still enabled and red.
        main->btnApply->click();
    });
    ASSERT_TRUE(main->SaveNetworkFile(file));
    platform::SetProcessMessagesHook(nullptr);
    EXPECT_GT(calls, 0);
    EXPECT_FALSE(anyEnabled);
    // Every nested save returned false, wrote no file and gave no message.
    EXPECT_FALSE(nestedSave);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nested.nnw"))));
    EXPECT_TRUE(main->messages.empty());
    // Afterwards every control is as it was.
    EXPECT_TRUE(main->btnApply->isEnabled());
    EXPECT_TRUE(Red(main->btnApply));
    EXPECT_TRUE(main->btnBeginTeach->isEnabled());
    EXPECT_TRUE(main->btnNetSave->isEnabled());
    EXPECT_TRUE(main->btnNetLoad->isEnabled());
}

TEST_F(NetPageTest, LoadingANetworkOfAnotherBaseWarns)
{
    Net().NeuronsInLayer.SetCommaText("7,5,7");
    const QString file = dir.filePath(QStringLiteral("nobase.nnw"));
    // Saved with no base open, the file records an empty base name, which the warning below quotes
    // after the colon.
    ASSERT_TRUE(main->SaveNetworkFile(file)); // saved with no base open
    const QString base = QStringLiteral(PROGNOVIK_FIXTURES "/pgv/lotto.pgv");
    main->OpenBase(base);
    main->messages.clear();
    Load(file);
    ASSERT_EQ(main->messages.size(), 1u);
    EXPECT_EQ(main->messages[0],
              "Name of open base: " + base.toStdString() + " does not comply with preserved a name of the base:  !");

    // Saved with the base open, loaded again: no warning.
    ASSERT_TRUE(main->SaveNetworkFile(file));
    main->messages.clear();
    Load(file);
    EXPECT_TRUE(main->messages.empty());
}
