/*
 * Checks a speed button: the split of its glyph bitmap into images per state, and the glyph lists
 * shared across buttons through TGlyphCache. It also checks click and double-click rules, groups
 * in which one button is down, repeat while held, a drop-down menu, a mnemonic, a modal result and
 * an action link. The fixture shows a 300x200 host, and Button places new buttons on it as its Qt
 * children, so they go with the host. The repeat and menu tests run the real event loop, because
 * those need real timers and popups.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "components/ui/SpeedButton.h"

namespace {

// A glyph bitmap of `count` images of 16 x 16 on fuchsia, each a dark square.
QPixmap GlyphOf(int count, QColor ink = QColor(0x20, 0x60, 0xA0))
{
    QImage image(16 * count, 16, QImage::Format_RGB32);
    // Fuchsia fills the background, which the glyph takes as its transparent colour.
    image.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&image);
    for (int i = 0; i < count; ++i)
        p.fillRect(16 * i + 4, 4, 8, 8, ink);
    p.end();
    return QPixmap::fromImage(image);
}

// Runs the event loop for at least ms milliseconds, in slices of up to 5 ms each.
void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

class SpeedButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(300, 200);
        host->show();
    }
    TExSpeedButton *Button(const QString &caption, QRect at = QRect(10, 10, 60, 25))
    {
        auto *b = new TExSpeedButton(caption, host.get());
        b->setGeometry(at);
        b->show();
        return b;
    }
    std::unique_ptr<QWidget> host;
};

TEST_F(SpeedButtonTest, GlyphImagesPerState)
{
    TExSpeedButton *b = Button(QString());
    b->SetGlyph(GlyphOf(2));
    // A 32x16 bitmap of 16x16 squares counts as two images. Six images wide does not count as six,
    // and the button keeps 1; an explicit 9 is held at 5.
    EXPECT_EQ(b->NumGlyphs(), 2);
    EXPECT_EQ(b->ButtonGlyph().GlyphSize(), QSize(16, 16));
    b->SetGlyph(GlyphOf(6));
    EXPECT_EQ(b->NumGlyphs(), 1);
    b->SetNumGlyphs(9);
    EXPECT_EQ(b->NumGlyphs(), 5);
    // The count goes back to 1 before the single-image checks.
    b->SetNumGlyphs(1);

    // A bitmap without height has no images.
    b->SetGlyph(QPixmap(32, 0));
    // -1 means no image could be made.
    EXPECT_EQ(b->ButtonGlyph().CreateButtonGlyph(bsUp), -1);
    EXPECT_TRUE(b->ButtonGlyph().GlyphSize().isEmpty());
    // Painting must still work with no image at all.
    b->grab(); // paints without an image

    // One image: transparent fuchsia, gray inactive, embossed disabled look.
    b->SetGlyph(GlyphOf(1));
    TExButtonGlyph &g = b->ButtonGlyph();
    EXPECT_EQ(g.TransparentColor(), QColor(0xFF, 0x00, 0xFF));
    auto image = [&g](TButtonState state) {
        const int index = g.CreateButtonGlyph(state);
        return g.List()->Image(index).toImage();
    };
    const QImage up = image(bsUp);
    const QImage gray = image(bsInactive);
    const QImage disabled = image(bsDisabled);
    EXPECT_EQ(qAlpha(up.pixel(0, 0)), 0);
    EXPECT_EQ(up.pixelColor(8, 8), QColor(0x20, 0x60, 0xA0));
    // The gray image uses the same level that GrayLevelOf gives for the ink colour, in all three
    // channels.
    const int level = GrayLevelOf(0x20, 0x60, 0xA0);
    EXPECT_EQ(gray.pixelColor(8, 8), QColor(level, level, level));
    EXPECT_EQ(qAlpha(gray.pixel(0, 0)), 0);
    EXPECT_NE(disabled.pixelColor(8, 8), up.pixelColor(8, 8));
    EXPECT_EQ(qAlpha(disabled.pixel(0, 0)), 0);
    // Down with fewer than three images shares the up image.
    EXPECT_EQ(g.CreateButtonGlyph(bsDown), g.CreateButtonGlyph(bsUp));
}

TEST_F(SpeedButtonTest, ButtonsOfOneSizeShareAGlyphList)
{
    TExSpeedButton *a = Button(QString());
    TExSpeedButton *b = Button(QString(), QRect(80, 10, 25, 25));
    a->SetGlyph(GlyphOf(1));
    b->SetGlyph(GlyphOf(1, Qt::black));
    a->ButtonGlyph().CreateButtonGlyph(bsUp);
    b->ButtonGlyph().CreateButtonGlyph(bsUp);
    // Both glyphs are 16x16, so the two buttons share one list even though the buttons differ in
    // size; it holds one image from each.
    EXPECT_EQ(a->ButtonGlyph().List(), b->ButtonGlyph().List());
    EXPECT_EQ(a->ButtonGlyph().List()->Count(), 2);
    // Counted with both buttons alive, so after the last user lets go the cache should hold one
    // list fewer.
    const int lists = TGlyphCache::Instance()->ListCount();
    delete b;
    // Deleting b removes its image from the shared list.
    EXPECT_EQ(a->ButtonGlyph().List()->Count(), 1);
    a->ButtonGlyph().Invalidate();
    // Invalidating the last user releases the list from the cache.
    EXPECT_EQ(TGlyphCache::Instance()->ListCount(), lists - 1);
}

TEST_F(SpeedButtonTest, ClickInsideOnlyAndLongCaptionIsShortened)
{
    TExSpeedButton *b = Button(QStringLiteral("A caption far too long"));
    int clicks = 0;
    QObject::connect(b, &TExSpeedButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicks, 1);
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // y = height is one pixel below the button, so releasing there is not a click.
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, b->height()));
    EXPECT_EQ(clicks, 1);

    QString shown;
    // shown receives the caption as drawn; without word wrap, a caption too wide is cut and ends
    // in "...".
    b->ButtonGlyph().LayoutButton(b->fontMetrics(), b->rect(), b->Caption(), blGlyphTop, -1, 1, false, &shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));
    EXPECT_LE(b->fontMetrics().horizontalAdvance(shown), b->width());
    b->SetWordWrap(true);
    b->ButtonGlyph().LayoutButton(b->fontMetrics(), b->rect(), b->Caption(), blGlyphTop, -1, 1, false, &shown);
    // With word wrap the whole caption fits, so it is shown unchanged.
    EXPECT_EQ(shown, b->Caption());
    // The size hint leaves room for the caption.
    EXPECT_GE(b->sizeHint().width(), b->fontMetrics().horizontalAdvance(b->Caption()));
}

TEST_F(SpeedButtonTest, GroupsOfOneParent)
{
    TExSpeedButton *buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i] = Button(QString::number(i), QRect(10 + 30 * i, 10, 25, 25));
        buttons[i]->SetGroupIndex(1);
    }
    // Another parent's button of the same group is not touched.
    QWidget other(host.get());
    auto *outsider = new TExSpeedButton(QStringLiteral("x"), &other);
    outsider->SetGroupIndex(1);
    outsider->SetDown(true);

    QTest::mouseClick(buttons[1], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(buttons[1]->Down());
    // A click on a grouped button makes it the one down button, in the exclusive state.
    EXPECT_EQ(buttons[1]->State(), bsExclusive);
    // Clicking the button that is already down leaves it down.
    QTest::mouseClick(buttons[1], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(buttons[1]->Down());
    // Clicking another button in the group releases the first. The outsider has a different
    // parent, so it stays down.
    QTest::mouseClick(buttons[2], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(buttons[1]->Down());
    EXPECT_TRUE(buttons[2]->Down());
    EXPECT_TRUE(outsider->Down());
    // Down is a declared Qt property, so setProperty returns true and, as with a click, releases
    // the group's other button.
    EXPECT_TRUE(buttons[0]->setProperty("Down", true));
    EXPECT_FALSE(buttons[2]->Down());

    // A double click counts only on a down button.
    int doubles = 0;
    for (TExSpeedButton *b : buttons)
        QObject::connect(b, &TExSpeedButton::dblClicked, [&] { ++doubles; });
    TExSpeedButton *loose = Button(QStringLiteral("y"), QRect(200, 10, 25, 25));
    QObject::connect(loose, &TExSpeedButton::dblClicked, [&] { ++doubles; });
    // The loose button is not down, so its double-click emits nothing.
    QTest::mouseDClick(loose, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(doubles, 0);
    // buttons[0] is down after the setProperty above, so its double-click counts once and it stays
    // down.
    QTest::mouseDClick(buttons[0], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(doubles, 1);
    EXPECT_TRUE(buttons[0]->Down());
}

TEST_F(SpeedButtonTest, HeldButtonRepeats)
{
    TExSpeedButton *b = Button(QStringLiteral("+"));
    b->SetAllowTimer(true);
    b->SetInitPause(40);
    b->SetRepeatInterval(10);
    int clicks = 0;
    QObject::connect(b, &TExSpeedButton::clicked, [&] { ++clicks; });
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_NE(b->RepeatTimer(), nullptr);
    // The first tick waits for InitPause; after it the timer runs at RepeatInterval.
    EXPECT_EQ(b->RepeatTimer()->interval(), 40);
    // The timer's own ticks, however loaded the machine.
    QElapsedTimer waited;
    waited.start();
    // The loop waits for the clicks themselves, up to 5 seconds, rather than for a fixed time.
    while (clicks < 2 && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GE(clicks, 2);
    EXPECT_EQ(b->RepeatTimer()->interval(), 10);
    const int held = clicks;
    // The release clicks once more and stops the timer; the wait after it proves no late tick
    // arrives.
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicks, held + 1);
    EXPECT_FALSE(b->RepeatTimer()->isActive());
    Wait(40);
    EXPECT_EQ(clicks, held + 1);

    // The calendars' button repeats by default.
    TExTimerSpeedButton timerButton(host.get());
    EXPECT_TRUE(timerButton.AllowTimer());
    // TExTimerSpeedButton starts with repeat on, a 500 ms first pause and 100 ms repeats.
    EXPECT_EQ(timerButton.Style(), bsWin31);
    EXPECT_EQ(timerButton.InitPause(), 500);
    EXPECT_EQ(timerButton.RepeatInterval(), 100);
}

TEST_F(SpeedButtonTest, DropDownMenuUnderTheButtonAndItsClosingClickIsNoClick)
{
    TExSpeedButton *b = Button(QStringLiteral("Menu"), QRect(40, 30, 60, 25));
    QMenu menu;
    menu.addAction(QStringLiteral("First"));
    menu.addAction(QStringLiteral("Second"));
    b->SetDropDownMenu(&menu);
    int clicks = 0;
    QObject::connect(b, &TExSpeedButton::clicked, [&] { ++clicks; });
    host->activateWindow();
    QApplication::processEvents();

    QPoint shownAt;
    bool pressedLook = false;
    // Fires after 50 ms while the menu is open. It records where the menu appeared and whether the
    // button looked pressed, then clicks the button to close the menu.
    QTimer::singleShot(50, [&] {
        shownAt = menu.pos();
        pressedLook = b->State() == bsDown;
        // The click on the button closes the menu.
        const QPoint onButton = b->mapTo(host.get(), QPoint(10, 10));
        QTest::mouseClick(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, onButton);
    });
    // Events go through the window handle so they are routed like real input, and the open popup
    // can see the closing click.
    QTest::mousePress(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, b->mapTo(host.get(), QPoint(5, 5)));
    QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, Qt::NoModifier, b->mapTo(host.get(), QPoint(5, 5)));
    Wait(20);
    // The menu opens at the button's bottom-left corner, one pixel to the left.
    EXPECT_EQ(shownAt, b->mapToGlobal(QPoint(-1, b->height())));
    EXPECT_TRUE(pressedLook);
    EXPECT_FALSE(menu.isVisible());
    // Neither the press that opens the menu nor the click that closes it counts as a click, and
    // the button returns to up.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(b->State(), bsUp);

    // Gone with its menu: the button forgets it.
    auto *temp = new QMenu;
    b->SetDropDownMenu(temp);
    // Deleting the menu clears the button's pointer to it and the model's flag.
    delete temp;
    EXPECT_EQ(b->DropDownMenu(), nullptr);
    EXPECT_FALSE(b->Model().HasDropDownMenu());
}

TEST_F(SpeedButtonTest, MnemonicModalResultAndActions)
{
    QDialog dialog;
    auto *b = new TExSpeedButton(QStringLiteral("&Apply"), &dialog);
    // Alt+A comes from the "&" in "&Apply"; it clicks the button and sets the dialog's result to
    // Accepted.
    b->SetModalResult(QDialog::Accepted);
    int clicks = 0;
    QObject::connect(b, &TExSpeedButton::clicked, [&] { ++clicks; });
    dialog.show();
    dialog.activateWindow();
    QApplication::processEvents();
    QTest::keyClick(&dialog, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    QAction action(QStringLiteral("Run"));
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    TExSpeedButton *linked = Button(QString());
    // The linked button takes its caption from the action, follows its enabled state (shown as
    // bsDisabled) and triggers it when clicked.
    linked->SetAction(&action);
    EXPECT_EQ(linked->Caption(), QStringLiteral("Run"));
    action.setEnabled(false);
    EXPECT_FALSE(linked->isEnabled());
    EXPECT_EQ(linked->State(), bsDisabled);
    action.setEnabled(true);
    QTest::mouseClick(linked, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(triggered, 1);
}

} // namespace
