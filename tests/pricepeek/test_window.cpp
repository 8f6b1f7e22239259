// The quick-quote window against the loopback delayed quote services: requests,
// the panel, Stop, failures, the hand-off, the source choice and closing.
#include "PricepeekFixture.h"
#include "tests/support/FtpServer.h"
#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QTemporaryDir>

using namespace pricepeek;
using namespace pricepeek::testing;
using testsupport::FakeQuoteServer;
using testsupport::ScriptedPrompter;
using testsupport::waitFor;

namespace {
const QString kCanada = kSourceCanada;
const QString kUK = kSourceUK;
// The U.S. line that panel parsing tests also use: IBM at 112.50, change -1.25 from an open of
// 113.00.
const QByteArray kIbm = "\"IBM\",112.50,\"6/9/2000\",\"4:01PM\",-1.25,113.00,114.00,112.00,700\r\n";
const QByteArray kBt = "Symbol,Last,Date,Change,Low,High,Bid,Volume\n"
                       "Quote:\"BT.L\",\"3.55\",\"6/9/2000\",\"-0.05\",\"3.50\",\"3.61\",\"3.54\",\"1234567\"\r\n";
} // namespace

class QuickQuote : public PricepeekFixture {};

TEST_F(QuickQuote, LoadsTheStagedSourcesAndShowsTheDefault)
{
    open();
    EXPECT_EQ(w->windowTitle(), "Get Quote");
    // Sources are listed by name, so Canada, U.K., U.S., and the files follow their names.
    EXPECT_EQ(w->sourceNames(), QStringList({kCanada, kUK, kUS}));
    EXPECT_EQ(w->sourceFiles(), QStringList({"hca.cfg", "huk.cfg", "hoo.cfg"}));
    EXPECT_EQ(w->cmbSource->currentText(), kUS);
    // SetUp writes no QuoteType, so the window stores the default file it chose at load.
    EXPECT_EQ(get("Config", "QuoteType"), "hoo.cfg");
    EXPECT_TRUE(w->cmdPricepeek->isDefault());
    EXPECT_TRUE(idle());
    EXPECT_TRUE(panelEmpty());
    // 5400 x 5235 twips, wider when the longest source name needs it.
    EXPECT_EQ(w->height(), 349);
    EXPECT_GE(w->width(), 360);
    // The combo box must fit kUK, the longest staged name, and stay inside Frame2, which stays
    // inside the window.
    EXPECT_GT(w->cmbSource->width(), w->cmbSource->fontMetrics().horizontalAdvance(kUK));
    EXPECT_LE(w->cmbSource->geometry().right(), w->Frame2->width());
    EXPECT_LE(w->Frame2->geometry().right(), w->width());
    EXPECT_LE(w->cmdCancel->geometry().right(), w->width());

    // Picking an entry saves its file; the next start shows that source.
    w->cmbSource->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the test emits it; index 1 is the U.K. source in
    // the sorted list.
    emit w->cmbSource->activated(1);
    EXPECT_EQ(get("Config", "QuoteType"), "huk.cfg");
    plat::Forms::unload(w);
    open();
    EXPECT_EQ(w->cmbSource->currentText(), kUK);
}

TEST_F(QuickQuote, EachRegionAsksItsOwnServiceAtTheExactAddress)
{
    struct Case {
        QString source;
        const char* symbol;
        FakeQuoteServer* server;
        const char* target;
    } cases[] = {
        {kUS, "IBM", &us, "/d/quotes.csv?s=IBM&f=sl1d1t1c1ohgv&e=.csv"},
        {kCanada, "RY.TO", &ca, "/d/quotes.csv?s=RY.TO&f=sl1d1t1c1ohgv&e=.csv"},
        {kUK, "BT.L", &uk, "/quote.csv?s=BT.L&d=s"},
        {"Yahoo U.S. and U.K. together", "VOD.L", &uk, "/quote.csv?s=VOD.L&d=s"},
        {kUS, "at&t", &us, "/d/quotes.csv?s=AT%26T&f=sl1d1t1c1ohgv&e=.csv"},
    };
    open();
    for (const Case& c : cases) {
        // The logs are cleared each time so the counts cover one quote.
        for (FakeQuoteServer* s : {&us, &ca, &uk}) s->clearLog();
        quote(c.symbol, c.source);
        ASSERT_EQ(c.server->requestCount(), 1) << c.symbol;
        EXPECT_EQ(c.server->requests()[0].target, c.target);
        // Exactly one request across all three servers confirms that no other region was asked.
        EXPECT_EQ(us.requestCount() + ca.requestCount() + uk.requestCount(), 1) << c.symbol;
        EXPECT_TRUE(idle());
    }
}

TEST_F(QuickQuote, TheIbmLineAndTheLondonLineFillThePanel)
{
    us.setRawQuoteReply(kIbm);
    uk.setRawQuoteReply(kBt);
    open();
    quote("ibm", kUS);
    // The typed "ibm" is upper-cased in the box before the request.
    EXPECT_EQ(w->txtTicker->text(), "IBM");
    EXPECT_EQ(w->lblQuote->text(), "112.50");
    EXPECT_EQ(w->lblTime->text(), "4:01PM");
    EXPECT_EQ(w->lblChange->text(), "-1.25");
    EXPECT_TRUE(red(w->lblChange));
    EXPECT_EQ(w->lblChangePercent->text(), "-1.11%");
    EXPECT_TRUE(red(w->lblChangePercent));
    EXPECT_EQ(w->lblOpen->text(), "113.00");
    EXPECT_EQ(w->lblVolume->text(), "700");
    for (QLabel* l : {w->lblBid, w->lblAsk, w->lblTicks}) EXPECT_EQ(l->text(), "N/A");
    EXPECT_EQ(w->txtTicker->selectedText(), "IBM");

    // A new symbol empties the panel; the London answer is in pence.
    w->txtTicker->setText("BT.L");
    EXPECT_TRUE(panelEmpty());
    quote("BT.L", kUK);
    EXPECT_EQ(w->lblQuote->text(), "355");
    EXPECT_EQ(w->lblChange->text(), "-5");
    EXPECT_EQ(w->lblChangePercent->text(), "-1.39%");
    EXPECT_TRUE(red(w->lblChangePercent));
    // The U.K. parse leaves open alone, so it stays as the edit emptied it.
    EXPECT_EQ(w->lblOpen->text(), "");
}

TEST_F(QuickQuote, StopDuringAHeldReplyEndsIdleAndNothingIsFilledLater)
{
    us.setRawQuoteReply(kIbm);
    us.setFault(FakeQuoteServer::Fault::Hold);
    open();
    set("General", "XferCtrl", "0");
    bool busySeen = false;
    // Runs while the server holds the request: it records the busy state, then presses Stop.
    testsupport::once([&] { return us.heldCount() == 1; },
                      [&] {
                          busySeen = w->busy() && w->cmdPricepeek->text() == "S&top" && !w->cmdCancel->isEnabled()
                                     && w->Timer2.interval() == requestMs;
                          w->cmdPricepeek->click();
                      });
    // The prompter is given no expected message, so the Stop shows nothing.
    ScriptedPrompter none;   // silently
    quote("IBM", kUS);
    EXPECT_TRUE(busySeen);
    EXPECT_TRUE(idle());
    EXPECT_EQ(get("General", "XferCtrl"), "1");
    // The process's own XferCtrl value reads "1" as well as the stored setting.
    EXPECT_EQ(plat::Settings::processXferCtrl(kApp), "1");

    us.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return us.heldCount() == 0; }));
    // Events are pumped after the held reply is let go, so a late fill would have reached the
    // panel.
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_TRUE(panelEmpty());
    EXPECT_EQ(us.requestCount(), 1) << "one request per Get Quote";
}

TEST_F(QuickQuote, AFailedServiceSaysSoWithItsHost)
{
    testsupport::RefusingPort dead;
    testsupport::SilentServer silent;
    const QString deadUrl = QString("http://127.0.0.1:%1").arg(dead.port());
    const QString silentUrl = QString("http://127.0.0.1:%1").arg(silent.port());
    struct Case {
        const char* what;
        QString url;
        FakeQuoteServer::Fault fault;
    } cases[] = {
        {"dead port", deadUrl, FakeQuoteServer::Fault::None},
        {"time-out", silentUrl, FakeQuoteServer::Fault::None},
        {"status 500", us.url(), FakeQuoteServer::Fault::Http500},
        {"empty answer", us.url(), FakeQuoteServer::Fault::EmptyBody},
    };
    // The silent server's case ends by this time-out, so a short one keeps it fast; it must be set
    // before open.
    requestMs = 1500;
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install.setService("QuoteUS", c.url);
        // With a count of 1 the fault applies to a single reply, and None clears the previous
        // case's fault.
        us.setFault(c.fault, 1);
        {
            ScriptedPrompter p;
            p.expect("No quote for IBM came from " + c.url.mid(7)
                     + ". The service may be down or your connection may be off.");
            quote("IBM", kUS);
            ASSERT_EQ(p.titles.size(), 1);
            EXPECT_EQ(p.titles[0], "Get Quote");
            EXPECT_EQ(p.styles[0] & plat::vbExclamation, plat::vbExclamation);
        }
        EXPECT_TRUE(idle());
        EXPECT_TRUE(panelEmpty());
    }
}

TEST_F(QuickQuote, ABlankSymbolOrASourceWithoutRegionAsksNothing)
{
    open();
    {
        ScriptedPrompter p;
        p.expect("Symbol can not be blank");
        quote("", kUS);
    }
    EXPECT_TRUE(idle());
    {
        ScriptedPrompter p;
        p.expect("The quote source Yahoo Europe names no region (U.S., Canada or U.K.).");
        // A name typed outside the list with no region is refused before any request.
        quote("IBM", "Yahoo Europe");
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(us.requestCount() + ca.requestCount() + uk.requestCount(), 0);
}

TEST_F(QuickQuote, TheHandOffQuotesTheCommandLineThenTheTicker)
{
    set("General", "theTicker", "STALE");
    // The stale theTicker is emptied at load; BT.L from the command line is quoted on the U.K.
    // source at the first tick.
    open("BT.L");
    EXPECT_EQ(get("General", "theTicker"), "") << "emptied at load";
    w->Timer1_Timer();
    EXPECT_EQ(w->cmbSource->currentText(), kUK);
    ASSERT_EQ(uk.requestCount(), 1);
    EXPECT_EQ(uk.requests()[0].target, "/quote.csv?s=BT.L&d=s");
    w->Timer1_Timer();
    EXPECT_EQ(uk.requestCount(), 1) << "the command line is used once";

    // theTicker written by the main program wins over a command line not yet used.
    plat::Forms::unload(w);
    open("IBM");
    set("General", "theTicker", "RY.TO");
    // theTicker is taken at the tick before the unused command line, and IBM is then never quoted.
    w->Timer1_Timer();
    ASSERT_EQ(ca.requestCount(), 1);
    EXPECT_EQ(ca.requests()[0].target, "/d/quotes.csv?s=RY.TO&f=sl1d1t1c1ohgv&e=.csv");
    EXPECT_EQ(get("General", "theTicker"), "");
    w->Timer1_Timer();
    EXPECT_EQ(us.requestCount() + ca.requestCount(), 1);

    // A symbol written during a quote waits for its end; IBM keeps the source.
    ca.setFault(FakeQuoteServer::Fault::Hold, 1);
    // During the held SHOP.TO quote, neither the tick nor Activate takes the newly written IBM.
    testsupport::once([&] { return ca.heldCount() == 1; },
                      [&] {
                          set("General", "theTicker", "IBM");
                          w->Timer1_Timer();   // paused while busy
                          w->Activate();
                          ca.releaseHeld();
                      });
    w->txtTicker->setText("SHOP.TO");
    w->cmdPricepeek->click();
    // The two Canada requests are RY.TO and SHOP.TO; IBM is still waiting in theTicker.
    EXPECT_EQ(ca.requestCount(), 2);
    EXPECT_EQ(get("General", "theTicker"), "IBM");
    // IBM calls for no source, so it goes to the Canada source already chosen.
    w->Timer1_Timer();
    ASSERT_EQ(ca.requestCount(), 3);
    EXPECT_EQ(ca.requests()[2].symbols, QStringList({"IBM"}));
    EXPECT_EQ(get("General", "theTicker"), "");
}

TEST_F(QuickQuote, TheSymbolBoxTurnsUpperCaseOnLeaving)
{
    open();
    w->txtTicker->setText("msft");
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // The focus-out event is sent straight to the box, so no real focus change is needed.
    QApplication::sendEvent(w->txtTicker, &out);
    EXPECT_EQ(w->txtTicker->text(), "MSFT");
}

TEST_F(QuickQuote, CloseWritesTheCancelKeyAndTheCloseBoxWaitsForTheQuote)
{
    open();
    set("General", "XferCtrl", "1");
    w->cmdCancel->click();
    // Cancel unloads the window, and XferCtrl turns from "1" to "0".
    EXPECT_EQ(plat::Forms::find("frmPricepeek"), nullptr);
    EXPECT_EQ(get("General", "XferCtrl"), "0");
    w = nullptr;

    open();
    us.setFault(FakeQuoteServer::Fault::Hold);
    bool stillOpen = false;
    testsupport::once([&] { return us.heldCount() == 1; },
                      [&] {
                          // The close box during a held quote leaves the window open until the
                          // quote ends.
                          w->close();
                          stillOpen = plat::Forms::find("frmPricepeek") != nullptr;
                      });
    quote("IBM", kUS);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(waitFor([&] { return plat::Forms::find("frmPricepeek") == nullptr; }));
    EXPECT_EQ(get("General", "XferCtrl"), "0");
    w = nullptr;
}

TEST_F(QuickQuote, UnusableSourceFilesAreNamedAndTheRestListed)
{
    {
        QFile f(install.folder() + "short.cfg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A two-line file is too short to list.
        f.write("Time|0\r\nLast|0\r\n");
    }
    set("Config", "QuoteType", "gone.cfg");
    ScriptedPrompter p;
    p.expect("left out of the list: short.cfg.");
    open();
    EXPECT_EQ(w->sourceFiles(), QStringList({"hca.cfg", "huk.cfg", "hoo.cfg"}));
    EXPECT_EQ(w->cmbSource->currentText(), "") << "a chosen source whose file is gone";
    // A chosen file that is missing leaves the box empty and the stored choice untouched.
    EXPECT_EQ(get("Config", "QuoteType"), "gone.cfg");
}

// A quote service's answer is shown as the characters it holds: no bold, no picture
// read from the disk, no large red "99".
TEST_F(QuickQuote, AnAnswerHoldingMarkupShowsItsCharacters)
{
    QTemporaryDir dir;
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = dir.filePath("red.png");
    ASSERT_TRUE(red.save(picture));
    // The picture is a real red file, so rendering the markup would draw red.
    us.setRawQuoteReply("\"RICH\",<b>BOLD</b>,\"1/1/2024\",\"<img src=" + picture.toUtf8()
                        + ">\",<font color=red size=7>99</font>,<i>open</i>,<a href=x>high</a>,&lt;low&gt;,"
                          "<h1>VOL</h1>\r\n");
    open();
    quote("RICH", kUS);
    const QList<QPair<QLabel*, QString>> shown = {
        {w->lblQuote, "<b>BOLD</b>"},
        {w->lblTime, "<img src=" + picture + ">"},
        {w->lblChange, "<font color=red size=7>99</font>"},
        {w->lblOpen, "<i>open</i>"},
        {w->lblHigh, "<a href=x>high</a>"},
        {w->lblLow, "&lt;low&gt;"},
        {w->lblVolume, "<h1>VOL</h1>"},
        {w->lblBid, "N/A"},
    };
    for (const auto& [label, text] : shown) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->text(), text);
        // The label is set to plain text and its accessible name carries the same characters.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), text);
    }
    // Drawn as text: no red anywhere in the window (the change reads as no number, so
    // it is black too).
    EXPECT_EQ(testsupport::redPixels(w), 0);
}

// The answer is one short line: one past the window's limit is no quote (said with
// the service's host, as any failed answer), one at the limit is shown.
TEST_F(QuickQuote, AnAnswerPastTheLimitIsNoQuote)
{
    const QByteArray line = "\"IBM\",112.50,\"6/9/2000\",\"4:01PM\",-1.25,113.00,114.00,112.00,";
    auto answerOf = [&](qsizetype bytes) {
        // The answer is exactly `bytes` long: the prefix, then '7' padding inside the volume
        // field, then the 2-byte CR LF.
        return line + QByteArray(bytes - line.size() - 2, '7') + "\r\n";
    };
    open();
    us.setRawQuoteReply(answerOf(65 * 1024));
    {
        ScriptedPrompter p;
        p.expect("No quote for IBM came from " + us.url().mid(7)
                 + ". The service may be down or your connection may be off.");
        quote("IBM", kUS);
        EXPECT_EQ(p.titles, QStringList{"Get Quote"});
    }
    EXPECT_TRUE(idle());
    EXPECT_TRUE(panelEmpty());

    us.setRawQuoteReply(answerOf(frmPricepeek::kMaxQuoteAnswer));
    {
        ScriptedPrompter none;
        quote("IBM", kUS);
        EXPECT_TRUE(none.shown.isEmpty());
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(w->lblQuote->text(), "112.50");
    // The volume holds the whole padding: the limit minus the prefix minus the CR LF.
    EXPECT_EQ(w->lblVolume->text().size(), frmPricepeek::kMaxQuoteAnswer - line.size() - 2);
}

// A value whose shown form does not fit in a number shows "N/A", not "inf".
TEST_F(QuickQuote, AValueTooLargeToShowIsNA)
{
    struct Case {
        const char* what;
        QString source;
        QByteArray answer;
        QString last, change, percent, low, high;
    } cases[] = {
        {"London last 1e308", kUK,
         "Symbol\nQuote:\"BT.L\",\"1e308\",\"6/9/2000\",\"-0.05\",\"3.50\",\"3.61\",\"3.54\",\"1234567\"\r\n", "N/A",
         "-5", "", "350", "361"},
        {"London change and range -1e308", kUK,
         "Symbol\nQuote:\"BT.L\",\"3.55\",\"6/9/2000\",\"-1e308\",\"-1e308\",\"1e308\",\"3.54\",\"1234567\"\r\n", "355",
         "N/A", "", "N/A", "N/A"},
        {"U.S. percent of 1e308 over 1e-308", kUS,
         "\"IBM\",1e308,\"6/9/2000\",\"4:01PM\",1e308,1e-308,114.00,112.00,700\r\n", "1e308", "1e308", "N/A",
         "112.00", "114.00"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the symbol empties the panel, so each case starts with blank labels.
        w->txtTicker->clear();
        (c.source == kUK ? uk : us).setRawQuoteReply(c.answer);
        ScriptedPrompter none;
        quote(c.source == kUK ? "BT.L" : "IBM", c.source);
        EXPECT_TRUE(none.shown.isEmpty());
        EXPECT_EQ(w->lblQuote->text(), c.last);
        EXPECT_EQ(w->lblChange->text(), c.change);
        EXPECT_EQ(w->lblChangePercent->text(), c.percent);
        EXPECT_EQ(w->lblLow->text(), c.low);
        EXPECT_EQ(w->lblHigh->text(), c.high);
        for (QLabel* l : {w->lblQuote, w->lblChange, w->lblChangePercent, w->lblLow, w->lblHigh})
            EXPECT_FALSE(l->text().contains("inf")) << l->objectName().toStdString();
    }
}
