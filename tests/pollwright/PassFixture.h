#pragma once
// A polling pass end to end: a temporary installation with its database file and
// settings, the loopback quote service behind all three quote endpoints, and a
// component whose pauses are recorded instead of waited (its clock moves only by
// them). "Today" is Thursday 7 March 2024, 15:00.
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Settings.h"
#include "pollwright/Pollwright.h"
#include "pollwright/frmNotify.h"
#include "tests/support/FakeQuoteServer.h"
#include "tests/support/TestSupport.h"
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace pollwright::testing {

class PassFixture : public ::testing::Test {
protected:
    static inline const QString kApp = QStringLiteral("Ravenmark");

    testsupport::TempSettings settings;
    testsupport::TempInstall install;
    testsupport::FakeQuoteServer srv;
    std::shared_ptr<plat::Database> db;
    Pwright pw;
    QList<int> pauses;
    std::function<void()> onPause;
    qint64 clock = 0;   // the pass's clock, moved on only by its pauses

    void SetUp() override
    {
        plat::Settings::write(kApp, "General", "AppPath", install.folder());
        for (const char* key : {"QuoteUS", "QuoteUK", "QuoteAU"}) install.setService(key, srv.url());
        db = plat::Database::open(install.dbPath());
        PollTiming t;
        t.connectTimeoutMs = 2000;
        t.requestTimeoutMs = 10000;
        t.wait = [this](int ms, const std::function<bool()>& cancelled) {
            pauses << ms;
            clock += ms;
            if (onPause) onPause();
            cancelled();
        };
        t.clockMs = [this] { return clock; };
        pw.setTiming(t);
        plat::setNowForTesting(QDateTime(QDate(2024, 3, 7), QTime(15, 0)));
    }
    void TearDown() override
    {
        for (frmNotify* w : frmNotify::openWindows()) delete w;
        plat::setNowForTesting({});
        srv.releaseHeld();
    }

    // A watched symbol: its limits, alerts on unless disabled.
    void watch(const QString& symbol, double low = 0, double high = 999, int disabled = 0,
               double volume = 999999999)
    {
        db->execute("INSERT INTO Watch (Ticker_symbol, Watch_low, Watch_disabled, Watch_high, Date_time, Email, "
                    "Watch_volume) VALUES (?, ?, ?, ?, ?, 0, ?)",
                    {symbol, low, disabled, high, "2024-01-02", volume});
    }
};

} // namespace pollwright::testing
