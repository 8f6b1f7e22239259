/*
 * Tests for the small windows. They check the About text with and without a date, the Quick Start
 * free-data button opening an address through a shell hook that always fails, and the layout of
 * the Quick Start, About and agreement windows: their size in twips, their place on the primary
 * screen, and labels and buttons that are neither cut nor overlapping. FailingShell hooks the
 * shell for as long as it lives and records what it was asked to open and the cursor at that
 * moment. textArea and expectLabelsReadCleanly hold the label checks the layout tests share.
 */
#include "tests/ravenmark/RkFixture.h"
#include "ravenmark/shell/fncGoToSite.h"
#include "ravenmark/shell/frmHelpAbout.h"
#include "ravenmark/shell/frmQuickStart.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QPushButton>

using namespace rktest;

TEST(HelpAbout, VersionLineWithDateOrWithout)
{
    // A date given as "6/10/2000" comes out spelled as "June 10, 2000", and an empty date leaves
    // nothing after the " - ".
    QString t = rk::frmHelpAbout::AboutText("4.41", "6/10/2000");
    EXPECT_TRUE(t.startsWith("\n   Ravenmark 4.41 - June 10, 2000\n")) << t.toStdString();
    EXPECT_TRUE(rk::frmHelpAbout::AboutText("4.41", "").startsWith("\n   Ravenmark 4.41 - \n"));
}

namespace {
// The constructor installs the hook and the destructor clears it with nullptr, so the hook lasts
// exactly one scope, and only one instance should live at a time.
struct FailingShell : plat::ShellHook {
    FailingShell() { plat::setShellHook(this); }
    ~FailingShell() override { plat::setShellHook(nullptr); }
    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool openUrl(const QString& url) override
    {
        opened << url;
        // This reads the cursor while the call is under way, so it shows the wait cursor during
        // the call; with no cursorOwner set it stays false.
        busyDuringCall = cursorOwner && cursorOwner->cursor().shape() == Qt::WaitCursor;
        return false;
    }
    QStringList opened;
    QWidget* cursorOwner = nullptr;
    bool busyDuringCall = false;
};
} // namespace

class SmallWindowsTest : public RkFixture {};

TEST_F(SmallWindowsTest, FreeDataButtonOpensThePageWithTheBusyPointerOnlyDuringTheCall)
{
    rk::gAppPath = install.folder();
    install.setService("FreeData", "http://127.0.0.1:9");
    // It is declared before the window loads so the hook is already in place when the button is
    // clicked.
    FailingShell shell;   // no program can open the address: the message names it
    testsupport::ScriptedPrompter p;
    const QString said = "No web browser could be started to show the page:\n\nhttp://127.0.0.1:9/stocks/\n\nOpen it in "
                         "a web browser yourself, or set a default web browser for the desktop.";
    p.expect(said);
    auto* w = static_cast<rk::frmQuickStart*>(plat::Forms::load("frmQuickStart"));
    ASSERT_NE(w, nullptr);
    // This can only be set after the load, because the window does not exist before it.
    shell.cursorOwner = w;
    w->cmdGetFreeQuoteData->click();
    EXPECT_EQ(shell.opened, QStringList({"http://127.0.0.1:9/stocks/"}));
    // The program's title, and the address alone on its line, as a copy of it takes it.
    ASSERT_EQ(p.shown.size(), 1);
    // Each shown entry is the box's title and text joined by "|".
    EXPECT_EQ(p.shown[0], "Ravenmark|" + said);
    EXPECT_TRUE(p.shown[0].split('\n').contains("http://127.0.0.1:9/stocks/"));
    EXPECT_TRUE(shell.busyDuringCall);
    // After the failed call returns, the pointer is back to the arrow.
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(w->Command1->text(), "Close");
    EXPECT_EQ(w->findChild<QLabel*>("Label1")->text(), "Want a Quick Start?");
}

namespace {
// The area a label's text takes: its width, and the height its lines need.
QRect textArea(QLabel* l)
{
    // With word wrap, the height is what the label's lines need at its current width. Without it,
    // the size hint gives both the natural width and height of the text.
    const int h = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
    return QRect(l->pos(), QSize(l->wordWrap() ? l->width() : l->sizeHint().width(), h));
}

// Every label shows its whole text inside its box and the window, and no two texts
// run into each other.
void expectLabelsReadCleanly(QWidget* window)
{
    const QList<QLabel*> labels = window->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel* l : labels) {
        SCOPED_TRACE(l->objectName().toStdString());
        const QRect text = textArea(l);
        EXPECT_LE(text.height(), l->height()) << "lines cut at the bottom";
        EXPECT_LE(text.width(), l->width()) << "text cut at the right";
        EXPECT_TRUE(window->rect().contains(l->geometry())) << "outside the window";
        for (QLabel* other : labels) {
            // Only siblings are compared, because each geometry is relative to its own parent
            // widget.
            if (other == l || other->parentWidget() != l->parentWidget()) continue;
            EXPECT_FALSE(text.intersects(textArea(other))) << "runs into " << other->objectName().toStdString();
        }
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->parentWidget() == l->parentWidget())
                EXPECT_FALSE(text.intersects(b->geometry())) << "under " << b->objectName().toStdString();
    }
    // A button narrower than its size hint would cut its caption.
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_GE(b->width(), b->sizeHint().width()) << "caption cut";
    }
}

QSize screenPx()
{
    // The primary screen's size in pixels; the placement checks compare against it.
    return QGuiApplication::primaryScreen()->geometry().size();
}
} // namespace

TEST_F(SmallWindowsTest, QuickStartReadsCleanlyInItsPlace)
{
    rk::gAppPath = install.folder();
    auto* w = static_cast<rk::frmQuickStart*>(plat::Forms::load("frmQuickStart"));
    ASSERT_NE(w, nullptr);
    w->show();
    expectLabelsReadCleanly(w);
    // Its size, centred across the screen, 750 twips above the bottom position.
    EXPECT_EQ(w->size(), QSize(plat::twipsToPx(7245), plat::twipsToPx(6090)));
    // x is centred to within one pixel. y is worked out in twips and divided by 15 to get pixels.
    // For a 15360-twip-high screen: (15360 − 6090 − 750) / 15 = 568.
    EXPECT_NEAR(w->x(), (screenPx().width() - w->width()) / 2, 1);
    EXPECT_NEAR(w->y(), (plat::pxToTwips(screenPx().height()) - 6090 - 750) / 15, 1);
    // The heading is green and larger than the text.
    QLabel* heading = w->findChild<QLabel*>("Label1");
    // QFont::pixelSize() gives -1 for a font set in points, so this compares sizes only when both
    // labels' fonts are set in pixels.
    EXPECT_GT(heading->font().pixelSize(), w->findChild<QLabel*>("Label2")->font().pixelSize());
    // The heading's text colour must be exactly 0x008000.
    EXPECT_EQ(heading->palette().color(QPalette::WindowText), QColor(0, 0x80, 0));
}

TEST_F(SmallWindowsTest, AboutBoxFillsItsPictureAndReadsCleanly)
{
    rk::gVersionDate = "6/10/2000";
    auto* w = static_cast<rk::frmHelpAbout*>(plat::Forms::load("frmHelpAbout"));
    ASSERT_NE(w, nullptr);
    w->show();
    EXPECT_EQ(w->size(), QSize(plat::twipsToPx(6870), plat::twipsToPx(5430)));
    EXPECT_NEAR(w->x(), (screenPx().width() - w->width()) / 2, 1);
    // Unlike the Quick Start and agreement windows, the About box is centred on both axes.
    EXPECT_NEAR(w->y(), (screenPx().height() - w->height()) / 2, 1);
    EXPECT_TRUE(w->Picture1->text().contains("Ravenmark 4.41 - June 10, 2000"));
    // The lines are in the layouts' face, at a size one can read.
    EXPECT_GE(w->Picture1->font().pixelSize(), 11);
    // This lays the text out from the top-left corner of the picture's own rectangle, which gives
    // the area the lines actually take.
    const QRect text = w->Picture1->fontMetrics().boundingRect(w->Picture1->rect(), Qt::AlignLeft | Qt::AlignTop,
                                                               w->Picture1->text());
    EXPECT_TRUE(w->Picture1->rect().contains(text));
    EXPECT_FALSE(text.intersects(w->cmdOK->geometry()));
    // The picture covers the whole panel: no plain ground left around the lines.
    const QImage img = w->Picture1->grab().toImage();
    // It samples the middle column at three quarters and at one tenth of the height; two equal
    // colours would mean a plain, unpainted panel.
    const QColor corner = img.pixelColor(img.width() / 2, img.height() * 3 / 4);
    EXPECT_NE(corner, img.pixelColor(img.width() / 2, img.height() / 10)) << "panel is one plain colour";
    EXPECT_GE(w->cmdOK->width(), w->cmdOK->sizeHint().width());
}

TEST_F(SmallWindowsTest, AgreementsShowTheirTextAndButtonsInTheirPlace)
{
    // Both agreement windows share one size and one placement rule, so one loop checks both.
    for (const char* name : {"frmDisclaimer", "frmAureate"}) {
        SCOPED_TRACE(name);
        plat::Form* w = plat::Forms::load(name);
        ASSERT_NE(w, nullptr);
        w->show();
        EXPECT_EQ(w->size(), QSize(plat::twipsToPx(8400), plat::twipsToPx(5895)));
        EXPECT_NEAR(w->x(), (screenPx().width() - w->width()) / 2, 1);
        // 1000 twips above the place where its bottom would touch the screen's bottom.
        EXPECT_NEAR(w->y(), (plat::pxToTwips(screenPx().height()) - 5895 - 1000) / 15, 1);
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
            EXPECT_TRUE(w->rect().contains(b->geometry()));
        }
        auto* text = w->findChild<QWidget*>("Text1");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(w->rect().contains(text->geometry()));
        // The text box must not lie under any of the window's buttons.
        for (QPushButton* b : w->findChildren<QPushButton*>())
            EXPECT_FALSE(text->geometry().intersects(b->geometry()));
        static_cast<QPushButton*>(w->findChild<QPushButton*>("cmdOK"))->click();
    }
}
