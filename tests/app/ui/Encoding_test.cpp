// The input and forecast pages of the main window over an open base.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include "MainWindowFixture.h"

namespace {

using InputPageTest = BareProgramFolderTest;
using Messages = std::vector<std::string>;

TEST_F(InputPageTest, InitForecastAndTheEncodingRules)
{
    {
        ScriptedMain main(dir.path(), formats);
        // Five draws of 6+1 balls up to 45: 2003/104, 2004/1 .. 2004/4.
        main.OpenBase(QStringLiteral(PROGNOVIK_FIXTURES "/pgv/lotto.pgv"));
        ASSERT_TRUE(formats.TableOpen());
        main.messages.clear();
        EXPECT_EQ(main.speInNeuron->value(), 7);
        EXPECT_EQ(main.speOutNeuron->value(), 7);
        EXPECT_EQ(main.speNorm->value(), 45);

        // The date-only input: one input draw of three date parts, the date tab.
        main.rbtnUseOnlyDate->click();
        EXPECT_EQ(main.speInputDraw->value(), 1);
        EXPECT_EQ(main.speInNeuron->value(), 3);
        EXPECT_TRUE(main.PageControlMain->isTabVisible(main.PageControlMain->indexOf(main.tsDatePrognoz)));
        main.rbtnUseDraw->click();
        EXPECT_FALSE(main.PageControlMain->isTabVisible(main.PageControlMain->indexOf(main.tsDatePrognoz)));

        main.seYearFromNeuro->setValue(2003);
        main.seDrawFromNeuro->setValue(104);
        main.seYearToNeuro->setValue(2004);
        main.seDrawToNeuro->setValue(4);
        main.btnINIt->click();
        EXPECT_EQ(main.messages, Messages{"Training examples - 4"});
        EXPECT_EQ(main.Neuro().Net.PatternCount(), 4);
        EXPECT_TRUE(main.btnBeginTeach->isEnabled());

        // New layers: the old patterns go and training cannot begin.
        main.ApplyLayers();
        EXPECT_EQ(main.Neuro().Net.PatternCount(), 0);
        EXPECT_FALSE(main.btnBeginTeach->isEnabled());

        // Untrained weights are 0: every output is 0.5, 22 after scaling,
        // and the repeats move outward to the nearest free numbers.
        main.speYearCheckIn->setValue(2004);
        main.speDrawCheckIn->setValue(3);
        main.btnPrognoz->click();
        EXPECT_FALSE(main.ForecastFailed());
        EXPECT_EQ(main.memCheck->toPlainText(), QStringLiteral("22,23,21,24,20,25,19,"));
        EXPECT_EQ(main.lblOutAllResultArray->text(), QStringLiteral("0"));
        EXPECT_EQ(main.lblAllPick->text(), QStringLiteral("7"));

        // Both picking modes ticked: both are cleared.
        main.cbxAnyVariants->click();
        main.cbxOneVariant->click();
        EXPECT_FALSE(main.cbxAnyVariants->isChecked());
        EXPECT_FALSE(main.cbxOneVariant->isChecked());

        // The encoding cannot change under an open base: it is closed.
        main.messages.clear();
        main.rbtnBinary->click();
        EXPECT_EQ(main.messages, Messages{"Изменение типа при закрытой базе!"});
        EXPECT_FALSE(formats.TableOpen());
    }
}

} // namespace
