// The comparison page of the main window: its buttons over an open base.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "components/ui/CaptionPanel.h"

#include "MainWindowFixture.h"

namespace {

using ComparePageTest = BareProgramFolderTest;

TEST_F(ComparePageTest, ButtonsCompareAndTheCaptionButtonClears)
{
    {
        ScriptedMain main(dir.path(), formats);
        main.memoCompare->setPlainText(QStringLiteral("kept"));
        main.btnCompare->click();
        EXPECT_EQ(main.StatusText(1), QStringLiteral("Base not open"));
        EXPECT_EQ(main.memoCompare->toPlainText(), QStringLiteral("kept"));

        // 31.12.2003 2003/104: 2 9 17 30 41 44 5; 3.1.2004 2004/1: 3 17 22 30 41 45 11.
        main.OpenBase(QStringLiteral(PROGNOVIK_FIXTURES "/pgv/lotto.pgv"));
        // One variant with the nonzero numbers 17, 30 and 41: both draws from 2003/104 to 2004/1
        // hold all three, so each reaches the three coincidences set below.
        main.Neuro().Variants = {{17, 30, 41, 0, 0, 0, 0}};
        main.seYearFromCheck->setValue(2003);
        main.seDrawFromCheck->setValue(104);
        main.seYearToCheck->setValue(2004);
        main.seDrawToCheck->setValue(1);
        main.seNumOfCoins->setValue(3);
        main.btnCompare->click();
        EXPECT_EQ(main.memoCompare->toPlainText(),
                  QStringLiteral("Variant № 0 и 2003 Year 104 Draw-3 Coincidences\n"
                                 "Variant № 0 и 2004 Year 1 Draw-3 Coincidences"));

        // With at least two coincidences asked, 2003/104 matches only 2 of {2, 3, 22} and is left
        // out, while 2004/1 matches 3 and 22.
        main.Neuro().CumulativeResults = {{2, 3, 22}};
        main.seNumOfCoins->setValue(2);
        main.btnCompareOutCum->click();
        EXPECT_EQ(main.memoCompare->toPlainText(),
                  QStringLiteral("Накопительный вариант \n2004 год 1 тираж-2 совпадений"));

        // Compare All with no cumulative results: only the message.
        main.Neuro().CumulativeResults.clear();
        // Compare All on an empty cumulative array only shows the message; the memo keeps the
        // previous output.
        main.cbxCompareAll->setChecked(true);
        main.btnCompare->click();
        EXPECT_EQ(main.messages, std::vector<std::string>{"Выходной массив результатов пустой"});
        EXPECT_FALSE(main.memoCompare->toPlainText().isEmpty());

        // A click at the centre of the caption panel's button empties the memo.
        QTest::mouseClick(main.cpnlCompare, Qt::LeftButton, Qt::NoModifier,
                          main.cpnlCompare->ButtonRect().center());
        EXPECT_TRUE(main.memoCompare->toPlainText().isEmpty());
    }
}

} // namespace
