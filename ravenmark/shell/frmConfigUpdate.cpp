#include "ravenmark/shell/frmConfigUpdate.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncConfigUpdate.h"
#include "ravenmark/shell/fncJobs.h"
#include "ravenmark/shell/frmGlimmerbay.h"
#include "platform/PlainText.h"
#include "platform/Prompter.h"
#include "platform/Transfer.h"
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace rk {

frmConfigUpdate::frmConfigUpdate() : plat::Form("frmConfigUpdate"), Inet1(std::make_unique<plat::Transfer>())
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("Ravenmark Configuration Update");

    Label1 = new plat::Label("Do you want to check for a configuration update from Korvane?\n"
                        "(Note: You must be online to get update)",
                        this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    chkRemind = named<QCheckBox>(this, "chkRemind", "&Don't ask me again - let me choose from Tools menu");
    cmdGetUpdate = named<QPushButton>(this, "cmdGetUpdate", "Check &Now");
    cmdGetUpdate->setDefault(true);
    cmdGetUpdate->setAutoDefault(true);
    cmdClose = named<QPushButton>(this, "cmdClose", "Close");

    placeTw(Label1, 240, 240, 5655, 555);
    placeTw(chkRemind, 240, 915, 5655, 315);
    placeTw(cmdGetUpdate, 1530, 1440, 1455, 405);
    placeTw(cmdClose, 3150, 1440, 1455, 405);
    setTabOrder(cmdGetUpdate, cmdClose);
    setTabOrder(cmdClose, chkRemind);

    connect(chkRemind, &QCheckBox::toggled, this, [this] { chkRemind_Click(); });
    connect(cmdGetUpdate, &QPushButton::clicked, this, [this] { cmdGetUpdate_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    setCancelButton(cmdClose);   // Escape too stops a running update and closes
}

frmConfigUpdate::~frmConfigUpdate()
{
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

void frmConfigUpdate::Form_Load()
{
    chkRemind->setChecked(GetSetting("Prompts", "P2") == "1");
    const QSize scr = screenTwips();
    const int w = 6135, h = 2145;
    placeWindowTw(this, w, h, (scr.height() - h) / 2);
    // Shown by the start-up before any other window of the program: the user may
    // check later; from the main window's menu it simply closes.
    cmdClose->setText(frmGlimmerbay::instance() ? "Close" : "Check &Later");
    cmdGetUpdate->setFocus();
}

void frmConfigUpdate::Form_Unload(bool& cancel)
{
    // The command's wait is still on the stack: the window goes when it has ended.
    if (!busy_) return;
    cancel = true;
    closeWhenStopped_ = true;
    Inet1->Cancel();
}

void frmConfigUpdate::chkRemind_Click() { SaveSetting("Prompts", "P2", chkRemind->isChecked() ? "1" : "0"); }

void frmConfigUpdate::cmdClose_Click() { plat::Forms::unload(this); }

void frmConfigUpdate::endStopped()
{
    setBusy(false);
    if (closeWhenStopped_) {
        closeWhenStopped_ = false;
        plat::Forms::unload(this);
    }
}

void frmConfigUpdate::setBusy(bool on)
{
    busy_ = on;
    cmdGetUpdate->setEnabled(!on);
    if (on && !busyCursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!on && busyCursor_) QApplication::restoreOverrideCursor();
    busyCursor_ = on;
}

void frmConfigUpdate::reportError(int number, const QString& folder, const QString& name, qsizetype listed)
{
    if (number == cfgErrCancelled) return endStopped();
    setBusy(false);
    // What went wrong, after the message: the limit the update met, else the
    // transfer's own reason when a transfer failed.
    QString detail = ConfigUpdateLimitText(number, name, listed);
    if (detail.isEmpty() && Inet1) detail = TransferFailedText(*Inet1);
    plat::msgBox(ConfigUpdateErrorText(number, SupportEmail(folder), detail), plat::vbExclamation | plat::vbOKOnly,
                 gAppName);
    cmdClose->setText(cmdClose->text() == "Close" ? "&Close" : "&Continue");
}

void frmConfigUpdate::cmdGetUpdate_Click()
{
    if (busy_) return;
    // The installation folder as stored now.
    const QString stored = GetSetting("General", "AppPath");
    if (!stored.isEmpty()) gAppPath = stored.endsWith('/') ? stored : stored + "/";
    const QString folder = gAppPath;
    const QString server = PublisherFtpUrl(folder);
    // Every check starts at the server's login folder.
    Inet1 = std::make_unique<plat::Transfer>();
    // The program's shutdown stops the check or the update between or during its
    // commands; a stopped update has changed no working file, and nothing is said.
    bool stopRequested = false;
    RunningJob job(JobKind::ConfigUpdate, [&stopRequested] { stopRequested = true; });
    const ConfigUpdateStop stop = [&stopRequested] { return stopRequested; };
    setBusy(true);

    const QString localStamp = LocalStamp(folder);
    QByteArray list;
    if (int e = FetchConfigList(*Inet1, server, folder, &list, stop))
        return reportError(e, folder, "cfg.dat", ListedConfigFiles(list).size());
    setBusy(false);
    if (stopRequested) return;

    const QString serverStamp = QString::fromLatin1(list.left(8));
    const QString question =
        ServerStampNewer(serverStamp, localStamp)
            ? QStringLiteral("There are configuration updates available.\r\n\r\nGet and apply them now (recommended)?")
            : QStringLiteral("Your system configuration is already up to date.\r\n\r\n"
                             "Do you want to force an update anyway?");
    if (plat::msgBox(question, plat::vbQuestion | plat::vbYesNo, gAppName) != plat::vbYes || stopRequested) return;

    setBusy(true);
    QString failed;
    if (int e = ApplyConfigUpdate(*Inet1, server, folder, &failed, stop))
        return reportError(e, folder, failed, ListedConfigFiles(list).size());
    setBusy(false);
    if (stopRequested) return;
    plat::msgBox("Update complete.", plat::vbInformation | plat::vbOKOnly, gAppName);
    cmdClose->setText("&Continue");
}

} // namespace rk
