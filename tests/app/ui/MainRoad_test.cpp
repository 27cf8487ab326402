// The main road through the window with the sample base: open it, build the
// patterns, train, forecast the next draw and compare the forecast with the
// draws that followed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "platform/Events.h"

#include "MainWindowFixture.h"

namespace {

using MainRoadTest = BareProgramFolderTest;

TEST_F(MainRoadTest, OpenEncodeTrainForecastCompare)
{
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    {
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
        // Up to six distinct numbers of 1..49, each followed by a comma (a
        // repeat with no free neighbour is dropped).
        const QString line = main.memCheck->toPlainText().trimmed();
        EXPECT_TRUE(line.endsWith(QLatin1Char(','))) << line.toStdString();
        const QStringList numbers = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
        ASSERT_TRUE(numbers.size() >= 1 && numbers.size() <= 6) << line.toStdString();
        for (const QString &n : numbers) {
            EXPECT_TRUE(n.toInt() >= 1 && n.toInt() <= 49) << n.toStdString();
            EXPECT_EQ(numbers.count(n), 1) << line.toStdString();
        }

        // Compared with every later draw of the base.
        main.seYearFromCheck->setValue(2004);
        main.seDrawFromCheck->setValue(101);
        main.seYearToCheck->setValue(2005);
        main.seDrawToCheck->setValue(105);
        main.seNumOfCoins->setValue(1);
        main.messages.clear();
        main.btnCompare->click();
        EXPECT_TRUE(main.messages.empty());
        // The forecast's numbers against 57 draws: some draw shares one. Every
        // line names a variant 0 and ends with its count of coincidences.
        const QStringList lines = main.memoCompare->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        for (const QString &line : lines)
            EXPECT_TRUE(line.startsWith(QStringLiteral("Variant № 0 и ")) && line.endsWith(QStringLiteral(" Coincidences")))
                << line.toStdString();
    }
    platform::SetProcessMessagesHook(nullptr);
}

} // namespace
