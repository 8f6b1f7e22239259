/*
 * Checks two small windows. The about text's version line spells out a date given as
 * month/day/year, or leaves it blank after the dash. The quick-start window's free-data button
 * opens the configured service address with the stocks path added, while a shell hook that refuses
 * every request records the call and whether the window showed the wait cursor during it.
 */
#include "RkFixture.h"
#include "ravenmark/fncGoToSite.h"
#include "ravenmark/frmHelpAbout.h"
#include "ravenmark/frmQuickStart.h"
#include "platform/Shell.h"
#include <QLabel>
#include <QPushButton>

using namespace rktest;

TEST(HelpAbout, VersionLineWithDateOrWithout)
{
    QString t = rk::frmHelpAbout::AboutText("4.41", "6/10/2000");
    EXPECT_TRUE(t.startsWith("\n   Ravenmark 4.41 - June 10, 2000\n")) << t.toStdString();
    EXPECT_TRUE(rk::frmHelpAbout::AboutText("4.41", "").startsWith("\n   Ravenmark 4.41 - \n"));
}

namespace {
// Installs itself as the shell hook for its own lifetime and removes itself on destruction. Every
// launch and open is refused. openUrl records each address and samples cursorOwner's cursor at
// that moment, so the test can tell that the wait cursor was set before the call and restored
// after it.
struct FailingShell : plat::ShellHook {
    FailingShell() { plat::setShellHook(this); }
    ~FailingShell() override { plat::setShellHook(nullptr); }
    bool startProgram(const QString&, const QStringList&) override { return false; }
    bool openUrl(const QString& url) override
    {
        opened << url;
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
    FailingShell shell;   // no program can open the address: nothing is reported
    testsupport::ScriptedPrompter p;
    auto* w = static_cast<rk::frmQuickStart*>(plat::Forms::load("frmQuickStart"));
    ASSERT_NE(w, nullptr);
    shell.cursorOwner = w;
    w->cmdGetFreeQuoteData->click();
    EXPECT_EQ(shell.opened, QStringList({"http://127.0.0.1:9/stocks/"}));
    EXPECT_TRUE(shell.busyDuringCall);
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(w->Command1->text(), "Close");
    EXPECT_EQ(w->findChild<QLabel*>("Label1")->text(), "Want a Quick Start?");
}
