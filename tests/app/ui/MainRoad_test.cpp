// The main road through the window with the sample base: open it, build the
// patterns, train, forecast the next draw and compare the forecast with the
// draws that followed. The random source runs on a fixed seed, so the
// training, and with it the forecast, is the same on every run.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "platform/Events.h"
#include "support/Guards.h"

#include "MainWindowFixture.h"

namespace {

using MainRoadTest = BareProgramFolderTest;

TEST_F(MainRoadTest, OpenEncodeTrainForecastCompare)
{
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    {
        testsupport::FixedSeed seed(20040101);
        ScriptedMain main(dir.path(), formats);
        main.OpenBase(QStringLiteral(PROGNOVIK_SOURCE_DIR "/data/Database/sportloto649.pgv"));
        ASSERT_TRUE(formats.TableOpen());

        // Draws 1..100 of 2004, two draws to a window, normalized.
        main.speInputDraw->setValue(2);
        main.btnApplyDraw->click();
        EXPECT_EQ(main.speInNeuron->value(), 12);
        EXPECT_EQ(main.speOutNeuron->value(), 6);
        main.seYearFromNeuro->setValue(2004);
        main.seDrawFromNeuro->setValue(1);
        main.seYearToNeuro->setValue(2004);
        main.seDrawToNeuro->setValue(100);
        main.messages.clear();
        main.btnINIt->click();
        EXPECT_EQ(main.messages, std::vector<std::string>{"Training examples - 98"});
        ASSERT_TRUE(main.btnBeginTeach->isEnabled());

        // A short run to its epoch limit.
        main.cbxEpoch->setChecked(true);
        main.speEpochCount->setValue(30);
        main.btnBeginTeach->click();
        EXPECT_EQ(main.Neuro().Net.EpochCurrent, 30);
        EXPECT_EQ(main.sttEpoch->text(), QStringLiteral("30"));
        EXPECT_TRUE(main.btnBeginTeach->isEnabled());

        // The forecast of the draw after 2004/100 goes to the result panel
        // and to the cumulative results.
        main.speYearCheckIn->setValue(2004);
        main.speDrawCheckIn->setValue(100);
        main.btnPrognoz->click();
        EXPECT_FALSE(main.ForecastFailed());
        ASSERT_EQ(main.Neuro().CumulativeResults.size(), 1u);
        EXPECT_EQ(main.memCheck->toPlainText().trimmed(), QStringLiteral("27,29,16,26,24,28,"));
        EXPECT_EQ(main.Neuro().CumulativeResults.front(), (std::vector<std::int32_t>{27, 29, 16, 26, 24, 28}));

        // Compared with every later draw of the base.
        main.seYearFromCheck->setValue(2004);
        main.seDrawFromCheck->setValue(101);
        main.seYearToCheck->setValue(2005);
        main.seDrawToCheck->setValue(105);
        main.seNumOfCoins->setValue(2);
        main.messages.clear();
        main.btnCompare->click();
        EXPECT_TRUE(main.messages.empty());
        // The draws of 2004/101 .. 2005/105 holding two or more of the
        // forecast's numbers, read off the base file: 2004/102 holds 26 and
        // 29, 2005/48 holds 29, 16 and 24, the others two each.
        const QStringList expected = {
            QStringLiteral("Variant № 0 и 2004 Year 102 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 7 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 26 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 28 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 42 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 48 Draw-3 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 62 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 64 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 75 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 80 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 97 Draw-2 Coincidences"),
            QStringLiteral("Variant № 0 и 2005 Year 104 Draw-2 Coincidences"),
        };
        EXPECT_EQ(main.memoCompare->toPlainText().split(QLatin1Char('\n')), expected);
    }
    platform::SetProcessMessagesHook(nullptr);
}

} // namespace
