/*
 * Runs the polling-frequency dialog, which shows the stored General\WatchFrequency setting and
 * takes a new interval into use. OK goes through cmdApply_Click, which asks FrequencyRefusal for a
 * reason to reject the text and otherwise hands it to ApplyPollFrequency. The dialog closes only
 * when that succeeds. The Apply button is hidden, and Cancel closes without storing anything.
 */
#include "ravenmark/watch/frmPollingFrequency.h"
#include "ravenmark/shell/FormUtil.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/shell/fncFlags.h"
#include "ravenmark/watch/frmRK.h"
#include "platform/PlainText.h"
#include "platform/Prompter.h"
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace rk {

std::optional<int> ApplyPollFrequency(const QString& text)
{
    const auto n = FrequencyFromText(text);
    if (!n) return std::nullopt;
    const QString value = QString::number(*n);
    // When frmRK is listed as loaded but has no instance, the setting is stored directly below.
    if (plat::Forms::find("frmRK")) {
        if (frmRK* rkw = frmRK::instance()) {
            // The watch window's box is what stores the interval and puts it in use.
            rkw->txtFrequency->setText(value);
            rkw->txtFrequency_Apply();
            return n;
        }
    }
    // Without the watch window, both the stored setting and the PollFrequency in use are written
    // here, so the two agree.
    SaveSetting("General", "WatchFrequency", value);
    PollFrequency = float(*n);
    return n;
}

frmPollingFrequency::frmPollingFrequency() : plat::Form("frmPollingFrequency")
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle("Polling Frequency");

    lblFrequency = named<plat::Label>(this, "lblFrequency", "&Frequency");
    txtFrequency = new QLineEdit(this);
    txtFrequency->setObjectName("txtFrequency");
    txtFrequency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblFrequency->setBuddy(txtFrequency);
    Label1 = named<plat::Label>(this, "Label1",
                                "The internet will be polled for intraday quotes this often (in minutes)");
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cmdClose = named<QPushButton>(this, "cmdClose", "&OK");
    cmdClose->setDefault(true);
    cmdCancel = named<QPushButton>(this, "cmdCancel", "&Cancel");
    cmdApply = named<QPushButton>(this, "cmdApply", "&Apply");
    // Hidden, so OK and Enter are the only ways to apply; it also has no place in the tab order.
    cmdApply->setVisible(false);

    placeTw(lblFrequency, 240, 300, 975, 255);
    placeTw(txtFrequency, 1260, 240, 855, 330);
    placeTw(Label1, 240, 720, 3735, 555);
    placeTw(cmdClose, 1560, 1440, 1095, 375);
    placeTw(cmdCancel, 2820, 1440, 1095, 375);
    placeTw(cmdApply, 240, 1440, 1095, 375);
    setTabOrder(txtFrequency, cmdClose);
    setTabOrder(cmdClose, cmdCancel);

    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    setCancelButton(cmdCancel);
    txtFrequency->installEventFilter(this);
}

void frmPollingFrequency::Form_Load()
{
    const QSize scr = screenTwips();
    const int w = 4215, h = 2055;
    placeWindowTw(this, w, h, (scr.height() - h) / 2);
    // Trimmed, so stray spaces around the stored value do not reach the validation.
    txtFrequency->setText(GetSetting("General", "WatchFrequency").trimmed());
    txtFrequency->setFocus();
    txtFrequency->selectAll();
}

bool frmPollingFrequency::eventFilter(QObject* watched, QEvent* e)
{
    // The whole text ends up selected whenever the box gains focus, by click or by Tab. Because
    // txtFrequency is the context, the deferred call is dropped if the box is destroyed first.
    if (watched == txtFrequency && e->type() == QEvent::FocusIn) {
        // Selected once the click that brought the focus has placed the cursor.
        QTimer::singleShot(0, txtFrequency, [t = txtFrequency] { t->selectAll(); });
    }
    return plat::Form::eventFilter(watched, e);
}

bool frmPollingFrequency::cmdApply_Click()
{
    // An empty refusal text means FrequencyRefusal found nothing wrong, and only then is the
    // interval applied.
    const QString refusal = FrequencyRefusal(txtFrequency->text());
    if (refusal.isEmpty() && ApplyPollFrequency(txtFrequency->text())) {
        txtFrequency->setFocus();
        return true;
    }
    // The refusal becomes the message, titled "Edit", and the reselected text is ready to be
    // retyped.
    plat::msgBox(refusal, plat::vbExclamation | plat::vbOKOnly, "Edit");
    txtFrequency->setFocus();
    txtFrequency->selectAll();
    return false;
}

void frmPollingFrequency::cmdClose_Click()
{
    // A refused interval keeps the dialog open for a correction.
    if (cmdApply_Click()) plat::Forms::unload(this);
}

void frmPollingFrequency::cmdCancel_Click() { plat::Forms::unload(this); }

} // namespace rk
