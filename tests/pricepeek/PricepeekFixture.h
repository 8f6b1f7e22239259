/*
 * Sets each test up with the three staged quote source files in a temporary install, AppPath
 * pointing there, and the U.S., Canada and U.K. services aimed at three loopback fake servers.
 * open builds the window from the fixture's timeouts and hands it to plat::Forms, and TearDown
 * unloads it and releases any replies the servers still hold. quote drives a request through the
 * symbol box, the source box and the button. idle and panelEmpty read back the window's state
 * afterwards.
 */
#pragma once
// The quick-quote window in a temporary installation with the staged quote sources
// and private settings, the three regional delayed quote services on loopback, and
// the hand-off timer ticked by the test.
#include "pricepeek/frmPricepeek.h"
#include "platform/Forms.h"
#include "platform/Settings.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/TestSupport.h"
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace pricepeek::testing {

// Every settings read and write in get and set goes under this application name.
inline const QString kApp = QStringLiteral("Ravenmark");
inline const QString kUS = QStringLiteral("Yahoo U.S. (Delayed - No Membership or Account Required)");

// Copies a staged source or broker file into `folder`, its loopback address moved
// to `url` when given.
inline void copySource(const QString& from, const QString& folder, const QString& url = {})
{
    QFile in(from);
    // An ASSERT here returns from copySource alone, so the caller's SetUp goes on after a failed
    // copy.
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << from.toStdString();
    QByteArray text = in.readAll();
    // Only the literal address text is replaced; a file naming another address is copied
    // unchanged.
    if (!url.isEmpty()) text.replace("http://127.0.0.1:8765", url.toLatin1());
    // The file keeps its last path segment as its name and is appended directly to `folder`, so
    // `folder` must end with a separator.
    QFile out(folder + from.section('/', -1));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
}

class PricepeekFixture : public ::testing::Test {
protected:
    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    testsupport::FakeQuoteServer us, ca, uk;
    // Owned through plat::Forms once opened; a test that closes the window itself sets this to
    // nullptr so TearDown does not unload it again.
    frmPricepeek* w = nullptr;
    // Both timeouts are read only inside open, so a test must change them before opening the
    // window.
    int connectMs = 5000;
    int requestMs = 10000;

    void SetUp() override
    {
        for (const char* f : {"hoo.cfg", "hca.cfg", "huk.cfg"})
            copySource(QString(GLB_SOURCE_DIR "/pricepeek/sources/") + f, install.folder());
        plat::Settings::write(kApp, "General", "AppPath", install.folder());
        // A test may point QuoteUS elsewhere later; the window picks the new address up on its
        // next quote.
        install.setService("QuoteUS", us.url());
        install.setService("QuoteCA", ca.url());
        install.setService("QuoteUK", uk.url());
    }
    void TearDown() override
    {
        if (w) plat::Forms::unload(w);
        us.releaseHeld();
        ca.releaseHeld();
        uk.releaseHeld();
    }

    frmPricepeek* open(const QString& commandLine = {}, plat::ComObject quoter = {})
    {
        PricepeekSetup s;
        s.appName = plat::Settings::chooseAppName();
        s.appPath = install.folder();
        s.commandLine = commandLine;
        s.quoter = quoter;
        s.connectTimeoutMs = connectMs;
        s.requestTimeoutMs = requestMs;
        // With a zero interval the hand-off timer never fires by itself; tests call Timer1_Timer
        // instead.
        s.handOffIntervalMs = 0;
        w = new frmPricepeek(s);
        // Registering the window lets Forms::find locate it and Forms::unload destroy it.
        plat::Forms::adopt(w);
        w->show();
        return w;
    }
    QString get(const QString& section, const QString& key) { return plat::Settings::read(kApp, section, key); }
    void set(const QString& section, const QString& key, const QString& v) { plat::Settings::write(kApp, section, key, v); }

    void quote(const QString& symbol, const QString& source)
    {
        w->txtTicker->setText(symbol);
        // setEditText lets a test type a name that is not in the list.
        w->cmbSource->setEditText(source);
        w->cmdPricepeek->click();
    }
    bool idle() const
    {
        // Busy is the opposite state: caption "S&top", Cancel disabled and the request timer
        // running at requestMs.
        return w->cmdPricepeek->text() == "&Get Quote" && w->cmdCancel->isEnabled() && !w->busy()
               && w->Timer2.interval() == 0;
    }
    bool panelEmpty() const
    {
        const QuotePanel p = w->panel();
        // Only the eleven texts are checked; the colour flags are not.
        for (const QString* t : {&p.time, &p.last, &p.change, &p.changePercent, &p.open, &p.bid, &p.ask, &p.volume,
                                 &p.high, &p.low, &p.ticks})
            if (!t->isEmpty()) return false;
        return true;
    }
    static bool red(QLabel* l) { return l->palette().color(QPalette::WindowText) == QColor(Qt::red); }
};

} // namespace pricepeek::testing
