// The desktop toolbar on a real window (offscreen platform: no window manager, so
// the bar floats): the record in the settings store, attaching, and the drag the
// bar runs by itself.
#include "marquelle/AppBar.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace mq;

TEST(AppBarSettings, SavedRecordLoadsBackAsAByteValue)
{
    testsupport::TempSettings settings;
    TAppBar saved;
    saved.setSettingsRoot(QStringLiteral("Marquelle"));
    saved.setSettingsKey(QStringLiteral("TickerBar"));
    saved.setAllowedEdges(abaTop | abaBottom | abaFloat);
    saved.setAutoHide(true);
    saved.setAnimationTime(250);
    saved.setTopBottomHeight(44);
    saved.setFloatLeft(-300);
    saved.setFloatRight(400);
    saved.setFloatMaxWidth(600);
    // Bit 16 is set on purpose: 0x10002 is 65538, and after the reload only 0x0002, that is 2, is
    // left.
    saved.setTaskbarButton(0x10002);
    ASSERT_TRUE(saved.SaveSettings());

    // The record is read from the file on disk, not through the bar, so the stored format itself
    // is under test.
    QFile ini(plat::Settings::fileFor(QStringLiteral("Marquelle")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("[AppBar]")) << text.constData();
    EXPECT_TRUE(text.contains("TickerBar=\"@ByteArray(Z\\0\\0\\0")) << text.constData();   // 90 = 'Z', QSettings' form
    const auto bytes = plat::Settings::readBytes(QStringLiteral("Marquelle"), QStringLiteral("AppBar"),
                                                 QStringLiteral("TickerBar"));
    ASSERT_TRUE(bytes);
    // This compares against the encoding of the saved bar's own record, which still holds 0x10002;
    // the narrowing to 2 shows only in a loaded record.
    EXPECT_EQ(*bytes, encodeAppBarRecord(saved.model().record()));
    // QSettings reads the same bytes.
    QSettings qs(plat::Settings::fileFor(QStringLiteral("Marquelle")), QSettings::IniFormat);
    EXPECT_EQ(qs.value(QStringLiteral("AppBar/TickerBar")).toByteArray(), *bytes);

    // The second bar gets only the root and key, so every other field it ends with comes from the
    // store.
    TAppBar loaded;
    loaded.setSettingsRoot(QStringLiteral("Marquelle"));
    loaded.setSettingsKey(QStringLiteral("TickerBar"));
    ASSERT_TRUE(loaded.LoadSettings());
    AppBarRecord expected = saved.model().record();
    expected.TaskbarButton = 2;   // the low 16 bits only
    EXPECT_EQ(loaded.model().record(), expected);
}

// Each refused load must leave the bar's record as it was; r starts as that record and only one
// field is bad at a time, with each case restoring the previous field before spoiling the next.
TEST(AppBarSettings, LoadRefusesAMissingOrOutOfRangeRecordAndKeepsTheSettings)
{
    testsupport::TempSettings settings;
    TAppBar bar;
    bar.setSettingsRoot(QStringLiteral("Marquelle"));
    bar.setSettingsKey(QStringLiteral("TickerBar"));
    bar.setTopBottomHeight(50);
    const AppBarRecord before = bar.model().record();
    // The temporary store starts empty, so the key is missing.
    EXPECT_FALSE(bar.LoadSettings()) << "nothing stored";

    AppBarRecord r = before;
    r.Edge = 7;
    QByteArray bad = encodeAppBarRecord(r);
    ASSERT_TRUE(plat::Settings::writeBytes(QStringLiteral("Marquelle"), QStringLiteral("AppBar"),
                                           QStringLiteral("TickerBar"), bad));
    EXPECT_FALSE(bar.LoadSettings()) << "edge 7";
    // Edge is set back to a valid value so that only AnimationTime can be the cause of this
    // refusal.
    r.Edge = abeTop;
    r.AnimationTime = 0;
    plat::Settings::writeBytes(QStringLiteral("Marquelle"), QStringLiteral("AppBar"), QStringLiteral("TickerBar"),
                               encodeAppBarRecord(r));
    EXPECT_FALSE(bar.LoadSettings()) << "AnimationTime 0";
    // A band higher than the screen.
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    r.AnimationTime = 400;
    // INT32_MAX and screenHeight + 1 both lie above the limit; screenHeight itself, tried last,
    // must pass, so the bound is inclusive.
    r.TopBottomHeight = INT32_MAX;
    plat::Settings::writeBytes(QStringLiteral("Marquelle"), QStringLiteral("AppBar"), QStringLiteral("TickerBar"),
                               encodeAppBarRecord(r));
    EXPECT_FALSE(bar.LoadSettings()) << "TopBottomHeight 2147483647";
    r.TopBottomHeight = screenHeight + 1;
    plat::Settings::writeBytes(QStringLiteral("Marquelle"), QStringLiteral("AppBar"), QStringLiteral("TickerBar"),
                               encodeAppBarRecord(r));
    EXPECT_FALSE(bar.LoadSettings()) << "TopBottomHeight one more than the screen's height";
    // A plain string is stored under the same key; its bytes differ in length from an encoded
    // record, so it cannot be read as one.
    plat::Settings::write(QStringLiteral("Marquelle"), QStringLiteral("AppBar"), QStringLiteral("TickerBar"),
                          QStringLiteral("short"));
    EXPECT_FALSE(bar.LoadSettings()) << "a text of another size";
    // After six refusals the record, with its TopBottomHeight of 50, is unchanged.
    EXPECT_EQ(bar.model().record(), before);

    // A band as high as the screen fits.
    r.TopBottomHeight = screenHeight;
    plat::Settings::writeBytes(QStringLiteral("Marquelle"), QStringLiteral("AppBar"), QStringLiteral("TickerBar"),
                               encodeAppBarRecord(r));
    ASSERT_TRUE(bar.LoadSettings()) << "TopBottomHeight the screen's height";
    // A successful load does replace the settings: the height goes from 50 to the screen's height.
    EXPECT_EQ(bar.TopBottomHeight(), screenHeight);
}

namespace {

// A strip of a window with a label over its whole client area, as the ticker has.
struct Strip {
    QWidget window;
    QLabel* label;
    // Zero margins make the label fill the window, so presses anywhere in it reach the label; the
    // 300 by 30 geometry at (100, 100) gives the right and bottom edges of 400 and 130 that the
    // tests below expect.
    Strip()
    {
        window.setWindowTitle(QStringLiteral("Strip"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(QStringLiteral("IBM 105.25  +0.5"), &window);
        layout->addWidget(label);
        window.setGeometry(100, 100, 300, 30);
    }
    // Sends one synthetic mouse event straight to a widget, with no window system involved: to the
    // mouse grabber when there is one, otherwise to the label.
    void mouse(QEvent::Type type, Qt::MouseButton button, QPoint global, Qt::KeyboardModifiers mods = {})
    {
        // Once a press makes something grab the mouse, the following moves and the release must go
        // to the grabber, as real input would.
        QWidget* target = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : label;
        // During a move the changing button is none but the held set still has it; on release
        // nothing is held any more.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, target->mapFromGlobal(QPointF(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
        QApplication::sendEvent(target, &e);
    }
};

} // namespace

TEST(AppBarWindow, AttachedBarFloatsAtTheWindowsPlaceAndNeverDocksWithoutAWindowManager)
{
    Strip s;
    TAppBar bar;
    bar.Extends(&s.window);
    // The float rect is taken from the window's place: 100 + 300 = 400 on the right, 100 + 30 =
    // 130 at the bottom.
    s.window.show();
    EXPECT_EQ(bar.Edge(), abeFloat);
    EXPECT_FALSE(bar.canDock());
    EXPECT_EQ(bar.FloatLeft(), 100);
    EXPECT_EQ(bar.FloatTop(), 100);
    EXPECT_EQ(bar.FloatRight(), 400);
    EXPECT_EQ(bar.FloatBottom(), 130);
    // Attaching turns the window into a tool window.
    EXPECT_TRUE(s.window.windowFlags() & Qt::Tool);
    // Without a window manager docking is refused: the edge stays float and the window does not
    // move.
    bar.SetAppBarState(abeTop);
    EXPECT_EQ(bar.Edge(), abeFloat);
    EXPECT_EQ(s.window.geometry(), QRect(100, 100, 300, 30));
    bar.Detach();
    // After Detach the bar reports no edge at all.
    EXPECT_EQ(bar.Edge(), abeUnknown);
}

TEST(AppBarWindow, ThePrimaryButtonDragsTheBarAndTheOtherButtonDoesNot)
{
    Strip s;
    TAppBar bar;
    // Sizing is turned off so that every left press in this test can only start a drag.
    bar.setSizable(false);
    bar.Extends(&s.window);
    s.window.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return s.window.isVisible(); }));

    // The right button: the window's own (the menu); nothing moves.
    s.mouse(QEvent::MouseButtonPress, Qt::RightButton, {150, 110});
    s.mouse(QEvent::MouseMove, Qt::RightButton, {450, 610});
    s.mouse(QEvent::MouseButtonRelease, Qt::RightButton, {450, 610});
    // A move of 300 by 500 pixels with the right button left the window where it was.
    EXPECT_EQ(s.window.geometry(), QRect(100, 100, 300, 30));

    // The left button on the label drags the whole window, even into the top
    // margin: with no manager to reserve a band it floats there.
    s.mouse(QEvent::MouseButtonPress, Qt::LeftButton, {150, 110});
    // The press makes the window itself, not the label, the grabber, so the moves after it reach
    // the bar.
    EXPECT_EQ(QWidget::mouseGrabber(), &s.window);
    s.mouse(QEvent::MouseMove, Qt::LeftButton, {250, 310});
    // The window moves by the pointer's offset from the press: (250 − 150, 310 − 110) = (100, 200)
    // added to (100, 100) gives (200, 300).
    EXPECT_EQ(s.window.geometry(), QRect(200, 300, 300, 30));
    s.mouse(QEvent::MouseMove, Qt::LeftButton, {300, 5});
    // The offset (150, −105) gives (250, −5): the top is not held on the screen.
    EXPECT_EQ(s.window.geometry(), QRect(250, -5, 300, 30));
    s.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {300, 5});
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(bar.Edge(), abeFloat);
    // The release stores the new place as the float position, keeping the negative top.
    EXPECT_EQ(bar.FloatLeft(), 250);
    EXPECT_EQ(bar.FloatTop(), -5);
    bar.Detach();
}

TEST(AppBarWindow, ASizableBarSizesAtItsBorderInItsSteps)
{
    Strip s;
    TAppBar bar;
    bar.Extends(&s.window);
    // Steps and the maximum are set after attaching and still govern the next sizing.
    bar.setWidthStep(50);
    bar.setHeightStep(0);
    bar.setFloatMaxWidth(400);
    s.window.show();
    // The right border, 2 pixels in: sizes the width in steps of 50, up to 400.
    s.mouse(QEvent::MouseButtonPress, Qt::LeftButton, {398, 115});
    // The width 300 + (430 − 398) = 332 comes out as 350, a multiple of the step of 50, while the
    // 45 pixel vertical move leaves the height at 30.
    s.mouse(QEvent::MouseMove, Qt::LeftButton, {430, 160});
    EXPECT_EQ(s.window.geometry(), QRect(100, 100, 350, 30));
    s.mouse(QEvent::MouseMove, Qt::LeftButton, {700, 160});
    // 300 + 302 = 602 is held at the float maximum of 400.
    EXPECT_EQ(s.window.geometry(), QRect(100, 100, 400, 30));
    s.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {700, 160});
    // The release records the new right edge, 100 + 400.
    EXPECT_EQ(bar.FloatRight(), 500);
    // The bottom border, with no height step: a border only, nothing moves.
    s.mouse(QEvent::MouseButtonPress, Qt::LeftButton, {200, 129});
    s.mouse(QEvent::MouseMove, Qt::LeftButton, {200, 300});
    s.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {200, 300});
    // A height step of 0 keeps the height: the 171 pixel move leaves it at 30.
    EXPECT_EQ(s.window.geometry(), QRect(100, 100, 400, 30));
    bar.Detach();
}
