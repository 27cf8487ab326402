#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include "components/ui/CaptionPanel.h"

namespace {

class CaptionPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel = std::make_unique<TCaptionPanel>(QStringLiteral("Результаты прогноза"), nullptr);
        panel->resize(220, 150);
        memo = new QPlainTextEdit(panel.get());
        auto *layout = new QVBoxLayout(panel.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(memo);
        QObject::connect(panel.get(), &TCustomCaptionPanel::btnClick, [this] { ++clicks; });
        panel->show();
        QApplication::processEvents();
    }
    std::unique_ptr<TCaptionPanel> panel;
    QPlainTextEdit *memo = nullptr;
    int clicks = 0;
};

TEST_F(CaptionPanelTest, ChildrenStartBelowTheBar)
{
    EXPECT_EQ(panel->CaptionHeight(), 22);
    EXPECT_GE(panel->BarHeight(), 22);
    // Lowered outer bevel of one pixel, then the bar.
    EXPECT_EQ(memo->geometry().top(), 1 + panel->BarHeight());
    EXPECT_EQ(memo->geometry().left(), 1);
    EXPECT_EQ(memo->geometry().right(), panel->width() - 2);
    // The button sits in the bar, square, at its right end.
    const QRect b = panel->ButtonRect();
    EXPECT_EQ(b.width(), b.height());
    EXPECT_EQ(b.top(), 1 + 3);
    EXPECT_EQ(b.right(), panel->width() - 1 - 5 - 1);
    EXPECT_LT(b.bottom(), memo->geometry().top());

    // A taller bar moves the children down.
    panel->SetCaptionHeight(40);
    QApplication::processEvents();
    EXPECT_EQ(memo->geometry().top(), 1 + 40);
}

TEST_F(CaptionPanelTest, ClicksInsideAndOutside)
{
    const QPoint centre = panel->ButtonRect().center();
    QTest::mouseClick(panel.get(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(clicks, 1);
    // Pressed on the button, released beside it: nothing.
    QTest::mousePress(panel.get(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(panel.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(panel->Model().Pressed());
    // A click on the caption text is no click of the button.
    QTest::mouseClick(panel.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, centre.y()));
    EXPECT_EQ(clicks, 1);

    // Hidden, the button is gone from the whole bar.
    panel->SetButtonVisible(false);
    EXPECT_TRUE(panel->ButtonRect().isEmpty());
    QTest::mouseClick(panel.get(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(clicks, 1);
}

TEST_F(CaptionPanelTest, CaptionIsTranslatableAndFitsTheFont)
{
    EXPECT_TRUE(panel->setProperty("Caption", QStringLiteral("Forecast results")));
    EXPECT_EQ(panel->Caption(), QStringLiteral("Forecast results"));
    QFont big = panel->font();
    big.setPointSize(24);
    panel->setFont(big);
    QApplication::processEvents();
    EXPECT_GE(panel->BarHeight(), QFontMetrics(big).height());
    EXPECT_GE(memo->geometry().top(), panel->BarHeight());
}

} // namespace
