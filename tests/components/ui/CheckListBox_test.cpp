/*
 * Drives a check list of seven day names through mouse, keyboard and program calls while counting
 * the clickCheck and stateChange signals. A click in the check column toggles an item and a click
 * beside it only selects. The owner-draw events are checked for when they are used, what row
 * heights they give and where they may paint.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "components/ui/CheckListBox.h"

namespace {

class CheckListBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box = std::make_unique<TExCheckListBox>();
        box->setObjectName(QStringLiteral("clbxDrawingDates"));
        for (const char *d : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"})
            box->AddItem(QString::fromLatin1(d));
        // The item height of 13 is only a floor: the row height also follows the font and the
        // style's check indicator, as ItemsFitTheFontAndTheCheck checks.
        box->SetItemHeight(13);
        box->resize(160, 200);
        box->show();
        QObject::connect(box.get(), &TExCheckListBox::clickCheck, [this] { ++clickChecks; });
        QObject::connect(box.get(), &TExCheckListBox::stateChange, [this](int i) { changes << i; });
        QApplication::processEvents();
    }
    // Clicks x pixels from the item's left edge, centred vertically. An x of 3 lands in the check
    // column, and CheckWidth()+10 lands beside it.
    void ClickAt(int index, int x)
    {
        const QRect r = box->ItemRect(index);
        QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + x, r.center().y()));
    }
    std::unique_ptr<TExCheckListBox> box;
    int clickChecks = 0;
    QList<int> changes;
};

TEST_F(CheckListBoxTest, ClicksInTheCheckColumnAndBeside)
{
    ClickAt(2, 3);
    EXPECT_TRUE(box->Checked(2));
    EXPECT_EQ(clickChecks, 1);
    // Beside the column the item is only selected.
    ClickAt(4, box->CheckWidth() + 10);
    EXPECT_FALSE(box->Checked(4));
    EXPECT_EQ(box->ItemIndex(), 4);
    // So far only the mouse toggle of item 2 changed a state; selecting item 4 emitted nothing.
    EXPECT_EQ(changes, QList<int>{2});
    // Space toggles the current item; "+" and "-" every enabled one.
    box->SetItemEnabled(1, false);
    box->setFocus();
    QTest::keyClick(box.get(), Qt::Key_Space);
    EXPECT_TRUE(box->Checked(4));
    // Plus checks every enabled item, so item 1, disabled just above, stays unchecked.
    QTest::keyClick(box.get(), Qt::Key_Plus, Qt::NoModifier);
    EXPECT_FALSE(box->Checked(1));
    EXPECT_TRUE(box->Checked(6));
    QTest::keyClick(box.get(), Qt::Key_Minus, Qt::NoModifier);
    EXPECT_FALSE(box->Checked(6));
    // A disabled item is not toggled by a click either.
    ClickAt(1, 3);
    EXPECT_FALSE(box->Checked(1));
}

TEST_F(CheckListBoxTest, GrayedCycleAndRadioMode)
{
    box->SetAllowGrayed(true);
    QList<TCheckBoxState> seen;
    for (int i = 0; i < 3; ++i) {
        ClickAt(0, 3);
        seen << box->ItemState(0);
    }
    // With grayed allowed, each click steps unchecked, grayed, checked and back to unchecked.
    EXPECT_EQ(seen, (QList<TCheckBoxState>{cbGrayed, cbChecked, cbUnchecked}));

    // In radio mode only one item is checked at a time: checking item 3 clears item 0, and
    // clicking the checked item again leaves it checked.
    box->SetCheckKind(ckRadioButtons);
    EXPECT_EQ(box->CheckedIndex(), 0);
    ClickAt(3, 3);
    EXPECT_EQ(box->CheckedIndex(), 3);
    EXPECT_FALSE(box->Checked(0));
    ClickAt(3, 3);
    EXPECT_TRUE(box->Checked(3));
    // setProperty returns true only for a declared property, so this also shows that CheckedIndex
    // is exposed as a property.
    EXPECT_TRUE(box->setProperty("CheckedIndex", 5));
    EXPECT_EQ(box->CheckedIndex(), 5);
}

TEST_F(CheckListBoxTest, ItemsFitTheFontAndTheCheck)
{
    EXPECT_EQ(box->RowHeight(), std::max({13, box->fontMetrics().height(),
                                          box->style()->pixelMetric(QStyle::PM_IndicatorHeight)}));
    EXPECT_EQ(box->ItemRect(1).top() - box->ItemRect(0).top(), box->RowHeight());
    QFont big = box->font();
    big.setPixelSize(30);
    box->setFont(big);
    QApplication::processEvents();
    EXPECT_GE(box->ItemRect(0).height(), 30);
    // Programs set states of any item; the signal tells every change.
    changes.clear();
    box->SetChecked(6, true);
    EXPECT_EQ(changes, QList<int>{6});
    EXPECT_EQ(clickChecks, 0);
    // The seven items have indices 0 to 6, so 7 is out of range and raises EListError.
    EXPECT_THROW(box->SetChecked(7, true), EListError);
}

} // namespace

TEST_F(CheckListBoxTest, OwnerDrawnItemsAreDrawnAndMeasuredByTheEvents)
{
    QList<int> drawn;
    box->OnDrawItem = [&](QPainter &p, int index, const QRect &rect, QStyle::State) {
        drawn << index;
        p.fillRect(rect, index == 2 ? Qt::red : Qt::blue);
    };
    // In the variable style, heights come from OnMeasureItem: item 3 gets 20 + 2 * 3 = 26 pixels,
    // while the fixed style keeps RowHeight.
    box->OnMeasureItem = [](int index, int &height) { height = 20 + 2 * index; };
    box->OnGetItemWidth = [](int, int &width) { width = 300; };

    // The standard style draws by itself whatever events are set.
    box->viewport()->repaint();
    EXPECT_TRUE(drawn.isEmpty());
    EXPECT_LT(box->sizeHint().width(), 300);

    const struct {
        int style;
        int heightOf3;
    } cases[] = {{lbOwnerDrawFixed, box->RowHeight()}, {lbOwnerDrawVariable, 26}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        box->SetStyle(c.style);
        QApplication::processEvents();
        drawn.clear();
        const QImage image = box->viewport()->grab().toImage();
        EXPECT_TRUE(drawn.contains(2));
        EXPECT_EQ(box->ItemRect(3).height(), c.heightOf3);
        // The event paints beside the check column, never over it.
        const QRect item = box->ItemRect(2);
        // grab returns device pixels, so widget coordinates are scaled by the ratio before a
        // colour is read.
        const qreal ratio = image.devicePixelRatio();
        auto pixel = [&](int x, int y) { return image.pixelColor(QPoint(int(x * ratio), int(y * ratio))); };
        // Six pixels past the check column lies inside the event's red fill. The item's top-left
        // corner belongs to the check column, which the event must not cover.
        EXPECT_EQ(pixel(item.left() + box->CheckWidth() + 6, item.center().y()), QColor(Qt::red));
        EXPECT_NE(pixel(item.left() + 1, item.top() + 1), QColor(Qt::red));
        // In the owner-draw styles, the width of 300 from OnGetItemWidth plus the check column
        // feeds the size hint.
        EXPECT_GE(box->sizeHint().width(), 300 + box->CheckWidth());
    }
}
