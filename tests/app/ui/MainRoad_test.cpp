// The main road through the window with the sample base: open it, build the
// patterns, train, forecast the next draw and compare the forecast with the
// draws that followed. The random source runs on a fixed seed, so the
// training, and with it the forecast, is the same on every run.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "app/model/DrawTable.h"
#include "components/MemoryData.h"
#include "platform/Events.h"
#include "support/Guards.h"

#include "MainWindowFixture.h"

namespace {

using MainRoadTest = BareProgramFolderTest;

// Draws 1..100 of 2004 encoded, a short training, the forecast of the next
// draw and its comparison with the draws that followed, on the sample's
// draws as the window has them open.
void RunMainRoad(ScriptedMain &main)
{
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

TEST_F(MainRoadTest, OpenEncodeTrainForecastCompare)
{
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    {
        testsupport::FixedSeed seed(20040101);
        ScriptedMain main(dir.path(), formats);
        main.OpenBase(QStringLiteral(PROGNOVIK_SOURCE_DIR "/data/Database/sportloto649.pgv"));
        ASSERT_TRUE(formats.TableOpen());
        RunMainRoad(main);
    }
    platform::SetProcessMessagesHook(nullptr);
}

// The same road on the sample saved as a .vdr base (an option file beside
// its DBF table) and opened again: the same draws, so the same forecast and
// comparison. The table keeps every draw's date, so the encodings that use
// the date stay offered.
TEST_F(MainRoadTest, TheSameRoadOnAVdrBase)
{
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    {
        ScriptedMain main(dir.path(), formats);
        main.OpenBase(QStringLiteral(PROGNOVIK_SOURCE_DIR "/data/Database/sportloto649.pgv"));
        const auto dates = [&] {
            std::vector<std::string> out;
            TExMemoryData &table = formats.TableMain();
            for (table.First(); !table.Eof(); table.Next())
                out.push_back(table.Fields()[DrawDateField]->AsString());
            return out;
        };
        const std::vector<std::string> pgvDates = dates();
        ASSERT_EQ(pgvDates.size(), 209u);
        const QString vdr = dir.filePath(QStringLiteral("sportloto649.vdr"));
        main.saveChoice = TChosenFile{vdr.toStdString(), 2};
        main.mnuSaveAsClick();
        ASSERT_EQ(main.Document().BaseType(), btVdr);
        EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("sportloto649.dbf"))));

        main.CloseMainClick();
        main.OpenBase(vdr);
        ASSERT_TRUE(formats.TableOpen());
        EXPECT_FALSE(main.Document().BaseReadError());
        EXPECT_EQ(formats.TableMain().RecordCount(), 209);
        EXPECT_EQ(dates(), pgvDates);
        EXPECT_TRUE(main.rbtnUseDrawDate->isEnabled());
        EXPECT_TRUE(main.rbtnUseOnlyDate->isEnabled());

        testsupport::FixedSeed seed(20040101);
        RunMainRoad(main);

        // A base with dates offers the date encodings again.
        main.CloseMainClick();
        main.OpenBase(QStringLiteral(PROGNOVIK_SOURCE_DIR "/data/Database/sportloto649.pgv"));
        EXPECT_TRUE(main.rbtnUseDrawDate->isEnabled());
        EXPECT_TRUE(main.rbtnUseOnlyDate->isEnabled());
    }
    platform::SetProcessMessagesHook(nullptr);
}

} // namespace
