// The alert window shows its whole text for any symbol and any values, in its
// designed place and colours.
#include "pollwright/Global.h"
#include "pollwright/frmNotify.h"
#include <QAccessible>
#include "platform/Twips.h"
#include "platform/TwipsFace.h"
#include <QFontMetrics>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

using pollwright::frmNotify;

namespace {

class AlertWindow : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (frmNotify* w : frmNotify::openWindows()) delete w;
        pollwright::gAlertMessage.clear();
    }
};

// What the user sees of the window: every text whole, nothing outside the window,
// the box clear of the button.
void expectWhole(frmNotify* w)
{
    const QRect inside = w->rect();
    QLabel* l = w->lblNotify;
    if (l->wordWrap()) {
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << "wrapped label cut";
    } else {
        EXPECT_GE(l->width(), l->sizeHint().width()) << "label cut";
        EXPECT_GE(l->height(), l->fontMetrics().height());
    }
    EXPECT_GE(w->chkDisable->width(), w->chkDisable->sizeHint().width()) << "check box caption cut";
    EXPECT_GE(w->cmdCancel->width(), w->cmdCancel->sizeHint().width());
    for (QWidget* c : {static_cast<QWidget*>(l), static_cast<QWidget*>(w->chkDisable),
                       static_cast<QWidget*>(w->cmdCancel)})
        EXPECT_TRUE(inside.contains(c->geometry())) << c->objectName().toStdString();
    EXPECT_FALSE(w->chkDisable->geometry().intersects(w->cmdCancel->geometry()));
    EXPECT_FALSE(l->geometry().intersects(w->chkDisable->geometry()));
    // Its place and colour stay as designed.
    EXPECT_EQ(w->pos(), QPoint(plat::twipsToPx(1230), plat::twipsToPx(1605)));
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(l->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(w->chkDisable->palette().color(QPalette::Window), QColor(255, 0, 0));
}

} // namespace

TEST_F(AlertWindow, ShortTextKeepsTheDesignedSize)
{
    frmNotify* w = pollwright::showAlert("IBM is at 12.5 with a low watch price of 13");
    EXPECT_EQ(w->size(), QSize(plat::twipsToPx(5850), plat::twipsToPx(1500)));
    EXPECT_EQ(w->lblNotify->geometry(), QRect(16, 24, 353, 17));
    EXPECT_EQ(w->cmdCancel->geometry().topLeft(), QPoint(296, 64));
    expectWhole(w);
}

TEST_F(AlertWindow, LongestTextsShowWhole)
{
    const QString longSymbol = "BRKB.WWWW.LONGSYMBOL.TO";
    const QString texts[] = {
        "MSFT volume is at 523456789 with a watch volume of 100000000",
        "WWWWWWWW volume is at 999999999 with a watch volume of 999999999",
        longSymbol + " volume is at 523456789 with a watch volume of 100000000",
        longSymbol + " is at 123456.8 with a high watch price of 999999.9",
        longSymbol + " is at 1.234568E+08 with a low watch price of 1.234568E+08",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        frmNotify* w = pollwright::showAlert(text);
        EXPECT_EQ(w->lblNotify->text(), text);
        EXPECT_EQ(w->chkDisable->text(), "Disable watch for " + text.section(' ', 0, 0));
        expectWhole(w);
        delete w;
    }
}

// The symbol of an alert comes from the database: shown, and read out, as it stands.
TEST_F(AlertWindow, ASymbolThatLooksLikeMarkupShowsAsItStands)
{
    const QString symbol = "<B>A&B</B>";
    const QString text = symbol + " is at 12.5 with a high watch price of 10";
    frmNotify* w = pollwright::showAlert(text);
    EXPECT_EQ(w->lblNotify->text(), text);
    EXPECT_EQ(w->lblNotify->textFormat(), Qt::PlainText);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w->lblNotify)->text(QAccessible::Name), text);
    // The check box's caption shows the "&" (it is no mnemonic) and reads it out.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w->chkDisable)->text(QAccessible::Name),
              "Disable watch for " + symbol);
    delete w;
}

TEST_F(AlertWindow, TextWiderThanTheScreenWrapsInsideIt)
{
    // A symbol just long enough that the text cannot stand on one line on this screen.
    QScreen* s = QGuiApplication::primaryScreen();
    ASSERT_NE(s, nullptr);
    const int room = s->availableGeometry().right() + 1 - plat::twipsToPx(1230);
    const QString tail = " volume is at 523456789 with a watch volume of 100000000";
    const QFontMetrics bold(plat::twipsFont(8.25, true));
    QString symbol = "W";
    while (bold.horizontalAdvance(symbol + tail) < room) symbol += 'W';
    frmNotify* w = pollwright::showAlert(symbol + tail);
    EXPECT_LE(w->x() + w->width(), s->availableGeometry().right() + 1);
    EXPECT_TRUE(w->lblNotify->wordWrap());
    expectWhole(w);
}

TEST_F(AlertWindow, SeveralAlertsOpenApartAndOnTheScreen)
{
    QScreen* s = QGuiApplication::primaryScreen();
    ASSERT_NE(s, nullptr);
    const QRect area = s->availableGeometry();
    const QPoint designed(plat::twipsToPx(1230), plat::twipsToPx(1605));
    QList<frmNotify*> shown;
    for (const char* text : {"IBM is at 12.5 with a low watch price of 13", "MSFT is at 30 with a high watch price of 25",
                             "XYZ volume is at 900 with a watch volume of 800"})
        shown << pollwright::showAlert(text);
    EXPECT_EQ(shown[0]->pos(), designed);
    auto expectApart = [&] {
        for (int i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(area.contains(shown[i]->geometry())) << i;
            for (int j = i + 1; j < shown.size(); ++j) EXPECT_NE(shown[i]->pos(), shown[j]->pos()) << i << " " << j;
        }
    };
    expectApart();
    // A new alert takes the place that a closed one left, clear of those still open.
    const QPoint freed = shown[1]->pos();
    delete shown.takeAt(1);
    shown << pollwright::showAlert("ORCL is at 70 with a low watch price of 71");
    EXPECT_EQ(shown.last()->pos(), freed);
    expectApart();
}

TEST(AlertPlace, StepsDownTheScreenAndWrapsBeforeLeavingIt)
{
    const QRect area(0, 0, 800, 600);
    const QPoint designed(82, 107);
    const QSize size(420, 150);   // with its frame
    // Room below: (600 - 150 - 107) / 24 = 14 more steps; to the right: (800 - 420 - 82) / 24 = 12.
    struct Case { int slot; QPoint at; };
    const Case cases[] = {{0, {82, 107}}, {1, {106, 131}}, {12, {370, 395}}, {13, {82, 107}}, {14, {106, 131}}};
    for (const Case& c : cases) {
        const QPoint at = pollwright::alertPlace(designed, size, c.slot, area, 24);
        EXPECT_EQ(at, c.at) << c.slot;
        EXPECT_TRUE(area.contains(QRect(at, size))) << c.slot;
    }
    // A window too big to step at all stays at the designed place.
    EXPECT_EQ(pollwright::alertPlace(designed, QSize(790, 590), 3, area, 24), designed);
}
