#include "pollwright/frmNotify.h"
#include "platform/PlainText.h"
#include "platform/Database.h"
#include "platform/Settings.h"
#include "platform/Twips.h"
#include "platform/TwipsFace.h"
#include "pollwright/Global.h"
#include <QCheckBox>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace pollwright {

namespace {

QList<QPointer<frmNotify>>& windows()
{
    static QList<QPointer<frmNotify>> list;
    return list;
}

QRect twipsRect(int left, int top, int width, int height)
{
    using plat::twipsToPx;
    return QRect(twipsToPx(left), twipsToPx(top), twipsToPx(width), twipsToPx(height));
}

QIcon alertIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 0, 0));
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(2, 2, 28, 28);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(22);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("!"));
    return QIcon(pm);
}

void setBackground(QWidget* w, const QColor& c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Button, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

frmNotify::frmNotify(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmNotify"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Alert"));
    setWindowIcon(alertIcon());
    const QColor red(255, 0, 0);
    setBackground(this, red);
    const QRect frame = twipsRect(1230, 1605, 5850, 1500);
    move(frame.topLeft());
    setFixedSize(frame.size());

    lblNotify = new plat::Label(this);
    lblNotify->setObjectName(QStringLiteral("lblNotify"));
    lblNotify->setGeometry(twipsRect(240, 360, 5295, 255));
    lblNotify->setFont(plat::twipsFont(8.25, true));
    lblNotify->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackground(lblNotify, red);

    chkDisable = new QCheckBox(this);
    chkDisable->setObjectName(QStringLiteral("chkDisable"));
    chkDisable->setGeometry(twipsRect(240, 960, 2655, 255));
    setBackground(chkDisable, red);

    cmdCancel = new QPushButton(QStringLiteral("&OK"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(twipsRect(4440, 960, 1215, 330));
    setBackground(cmdCancel, QColor(255, 224, 192));
    cmdCancel->setDefault(true);
    cmdCancel->setAutoDefault(true);

    connect(cmdCancel, &QPushButton::clicked, this, &frmNotify::cmdCancel_Click);
    // The first slot no other open alert holds.
    QList<int> taken;
    for (const auto& w : windows())
        if (w) taken << w->slot_;
    while (taken.contains(slot_)) ++slot_;
    windows().append(this);
}

frmNotify::~frmNotify()
{
    windows().removeAll(QPointer<frmNotify>(this));
    windows().removeAll(QPointer<frmNotify>());
}

QList<frmNotify*> frmNotify::openWindows()
{
    QList<frmNotify*> out;
    for (const auto& w : windows())
        if (w) out << w.data();
    return out;
}

void frmNotify::Form_Load()
{
    const QString message = gAlertMessage;
    const qsizetype blank = message.indexOf(' ');
    symbol_ = blank < 0 ? message : message.left(blank);
    try {
        if (gDB && gDB->isOpen()) {
            const QVariant v = gDB->scalar(QStringLiteral("SELECT Watch_disabled FROM Watch WHERE Ticker_symbol = ?"),
                                           {symbol_});
            bool ok = false;
            const double d = v.toDouble(&ok);
            chkDisable->setChecked(v.isValid() && ok && d == 1);
        }
    } catch (const std::exception&) {
        // The box stays unticked.
    }
    lblNotify->setText(message);
    chkDisable->setText(QStringLiteral("Disable watch for ") + plat::withoutMnemonics(symbol_));
    fitText();
    // Changes from here on are the user's.
    connect(chkDisable, &QCheckBox::toggled, this, &frmNotify::chkDisable_Click);
}

void frmNotify::fitText()
{
    // The designed layout, the window's place included, stays as it is while the
    // texts fit in it. A longer text widens the window to the right; past the
    // screen's right edge the label wraps and the window grows downwards.
    const QRect frame = twipsRect(1230, 1605, 5850, 1500);
    const QRect label = twipsRect(240, 360, 5295, 255);
    const QRect check = twipsRect(240, 960, 2655, 255);
    const QRect ok = twipsRect(4440, 960, 1215, 330);
    const int labelRight = frame.width() - label.right() - 1;   // margins as designed
    const int okRight = frame.width() - ok.right() - 1;
    const int gap = plat::twipsToPx(120);

    int maxWidth = 1 << 15;
    QRect area(0, 0, 1 << 15, 1 << 15);
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        area = s->availableGeometry();
        maxWidth = std::max(frame.width(), area.right() + 1 - frame.left());
    }

    lblNotify->setWordWrap(false);
    const int labelNeed = lblNotify->sizeHint().width();
    const int checkNeed = chkDisable->sizeHint().width();
    int width = std::max(frame.width(), label.left() + labelNeed + labelRight);
    int okLeft = std::max(ok.left(), check.left() + checkNeed + gap);
    width = std::max(width, okLeft + ok.width() + okRight);
    width = std::min(width, maxWidth);

    QRect labelGeom(label.left(), label.top(), std::max(label.width(), labelNeed), label.height());
    int drop = 0;   // how far the controls under the label move down
    if (labelGeom.right() + 1 + labelRight > width) {
        lblNotify->setWordWrap(true);
        labelGeom.setWidth(width - label.left() - labelRight);
        labelGeom.setHeight(std::max(label.height(), lblNotify->heightForWidth(labelGeom.width())));
        drop = labelGeom.height() - label.height();
    }
    lblNotify->setGeometry(labelGeom);

    QRect checkGeom(check.left(), check.top() + drop, std::max(check.width(), checkNeed), check.height());
    QRect okGeom(std::max(ok.left(), checkGeom.right() + 1 + gap), ok.top() + drop, ok.width(), ok.height());
    if (okGeom.right() + 1 + okRight > width) {
        // No room beside the box: the button goes under it, at the right.
        checkGeom.setWidth(std::min(checkGeom.width(), width - check.left() - okRight));
        okGeom.moveTopLeft(QPoint(width - okRight - ok.width(), checkGeom.bottom() + 1 + gap));
    }
    chkDisable->setGeometry(checkGeom);
    cmdCancel->setGeometry(okGeom);

    const int bottomMargin = frame.height() - ok.bottom() - 1;
    setFixedSize(width, std::max(frame.height(), okGeom.bottom() + 1 + bottomMargin));
    // About a title bar's height apart, so that each alert's caption shows.
    const int step = plat::twipsToPx(360);
    // Room for the window manager's frame and title bar.
    const QSize outer = size() + QSize(step / 2, step + step / 2);
    move(alertPlace(frame.topLeft(), outer, slot_, area, step));
}

QPoint alertPlace(QPoint designed, QSize size, int slot, const QRect& area, int step)
{
    if (step <= 0 || slot <= 0) return designed;
    const int fitX = (area.right() + 1 - size.width() - designed.x()) / step;
    const int fitY = (area.bottom() + 1 - size.height() - designed.y()) / step;
    const int count = std::max(1, std::min(fitX, fitY) + 1);
    const int k = slot % count;
    return designed + QPoint(k * step, k * step);
}

namespace {
// Writes the states of the "Disable watch for" boxes, each through a connection of
// its own (a click may come long after the pass that opened the alert has ended).
// While another program holds the file (an import, a load) the write is tried again
// from a timer every kTurnRetryMs, never in a loop inside the click: the click may
// come from the events a pass runs while it holds the file itself. A file that
// another copy holds exclusively (its compact or repair) cannot be opened meanwhile
// and is waited for the same way. The state written is the box's last one. What is
// still unwritten when the program ends is tried once more, with the usual busy
// wait (also for the exclusive hold to end).
class DisableWriter : public QObject {
public:
    static DisableWriter& instance()
    {
        static QPointer<DisableWriter> writer;
        if (!writer) writer = new DisableWriter(QCoreApplication::instance());
        return *writer;
    }
    void request(const QString& symbol, bool disabled)
    {
        pending_.insert(symbol.toUpper(), {symbol, disabled});
        if (!trying_ && !retry_.isActive()) tryNow(plat::Database::kTurnRetryMs);
    }
    std::function<void()> busyHook;

private:
    struct Wanted {
        QString symbol;
        bool disabled;
    };
    explicit DisableWriter(QObject* parent) : QObject(parent)
    {
        retry_.setSingleShot(true);
        connect(&retry_, &QTimer::timeout, this, [this] { tryNow(plat::Database::kTurnRetryMs); });
        if (auto* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, [this] {
                retry_.stop();
                if (!pending_.isEmpty()) tryNow(plat::Database::kBusyTimeoutMs);
            });
    }
    // The database, tried again for `busyMs` while another copy holds it exclusively
    // (throws as the last attempt did).
    static std::shared_ptr<plat::Database> openWaiting(const QString& path, int busyMs)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            try {
                // Each try waits a turn at most, also for a file another program
                // holds in the engine's exclusive locking mode, so a click's try
                // never holds the window for the connection's whole busy time.
                return plat::Database::open(path, false, plat::Database::kTurnRetryMs);
            } catch (const std::exception& e) {
                if (!plat::isBusy(e) || waited.elapsed() >= busyMs) throw;
            }
            const qint64 left = busyMs - waited.elapsed();
            QThread::msleep(ulong(std::clamp<qint64>(left, 0, plat::Database::kTurnRetryMs)));
        }
    }
    void tryNow(int busyMs)
    {
        trying_ = true;
        bool busy = false;
        try {
            const QString app = plat::Settings::chooseAppName();
            const QString folder = plat::Settings::read(app, QStringLiteral("General"), QStringLiteral("AppPath"));
            // A try from a click or from the timer opens once (the timer spaces the
            // tries); the last try at the program's end waits for the hold to end.
            const int openWaitMs = busyMs > plat::Database::kTurnRetryMs ? busyMs : 0;
            auto db = openWaiting(folder + QStringLiteral("data/Glimmerbay.db"), openWaitMs);
            db->setBusyTimeout(busyMs);
            while (!pending_.isEmpty() && !busy) {
                const auto it = pending_.cbegin();
                const QString key = it.key();
                const Wanted w = it.value();
                try {
                    db->execute(QStringLiteral("UPDATE Watch SET Watch_disabled = ? WHERE Ticker_symbol = ?"),
                                {w.disabled ? 1 : 0, w.symbol});
                    pending_.remove(key);
                } catch (const std::exception& e) {
                    if (plat::isBusy(e)) busy = true;
                    else pending_.remove(key);   // a row that cannot be written: nothing changes
                }
            }
            db->close();
        } catch (const std::exception& e) {
            // Held exclusively by another copy: kept, as for a busy file. A database
            // that cannot be opened otherwise: nothing changes.
            if (plat::isBusy(e)) busy = true;
            else pending_.clear();
        }
        if (busy && busyHook) busyHook();
        trying_ = false;
        if (busy && !pending_.isEmpty()) retry_.start(plat::Database::kTurnRetryMs);
    }

    QHash<QString, Wanted> pending_;   // by upper-case symbol
    QTimer retry_;
    bool trying_ = false;
};
} // namespace

void frmNotify::setBusyHookForTesting(std::function<void()> hook) { DisableWriter::instance().busyHook = std::move(hook); }

void frmNotify::chkDisable_Click() { DisableWriter::instance().request(symbol_, chkDisable->isChecked()); }

void frmNotify::cmdCancel_Click() { close(); }

frmNotify* showAlert(const QString& text)
{
    gAlertMessage = text;
    auto* w = new frmNotify();
    w->Form_Load();
    w->show();
    return w;
}

} // namespace pollwright
