/*
 * Runs one realtime quote pass for one broker. It reads the broker file, then takes either the
 * single symbol or the user's realtime list and groups the symbols into requests. For each request
 * it fetches the page, cuts out one section per symbol, parses the fields and hands each record to
 * StoreRealtimeQuote. Every object of the process shares one RunState: the running flag,
 * lastError, the login prompt, the alert sink, the time-outs and a fetcher that outlives calls.
 * Failures of single requests or symbols are collected, and the run goes on. After the run they
 * become one lastError.
 */
#include "tradelatch/Tradelatch.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Settings.h"
#include "tradelatch/BrokerConfig.h"
#include "tradelatch/BrokerFetch.h"
#include "tradelatch/QuoteParse.h"
#include "tradelatch/RealtimeList.h"
#include "tradelatch/RealtimeStore.h"
#include "tradelatch/frmLogin.h"
#include <QCoreApplication>
#include <QLoggingCategory>

namespace tradelatch {

// Problems are logged as warnings in this category; at QtInfoMsg, info and above are on by
// default.
Q_LOGGING_CATEGORY(lcRealtime, "ravenmark.tradelatch", QtInfoMsg)

namespace {

// The run state every object of the process shares.
struct RunState {
    // Set for the whole of one pricepeek call. The doEvents calls let the event loop run, so a
    // second call can arrive meanwhile; it gets kBusy, and endSessions refuses to run.
    bool running = false;
    QString lastError;
    // Shared, so the aboutToQuit handler can release the prompt; the fetcher only holds a raw
    // pointer to it.
    std::shared_ptr<LoginPrompt> prompt;
    std::function<void(const QString&)> alertSink;
    int connectMs = 30000;
    int requestMs = 60000;
    // Kept from one call to the next, so the cookies and login held by the transfer last across
    // calls. It is made on the first call and dropped only by endSessions.
    std::unique_ptr<BrokerFetcher> fetcher;
};

RunState& state()
{
    // A function-local static, made on first use and destroyed only at process exit. This is why
    // the login window is released earlier, at aboutToQuit.
    static RunState s;
    return s;
}

const QString kGeneral = QStringLiteral("General");
const QString kHold = QStringLiteral("Hold");

} // namespace

clsTradelatch::clsTradelatch(QObject* parent) : QObject(parent) {}
clsTradelatch::~clsTradelatch() = default;

QString clsTradelatch::lastError() const { return state().lastError; }

void clsTradelatch::setLoginPrompt(std::shared_ptr<LoginPrompt> prompt) { state().prompt = std::move(prompt); }
void clsTradelatch::setAlertSink(std::function<void(const QString&)> sink) { state().alertSink = std::move(sink); }
void clsTradelatch::setTimeouts(int connectMs, int requestMs)
{
    state().connectMs = connectMs;
    state().requestMs = requestMs;
}

bool clsTradelatch::endSessions()
{
    RunState& st = state();
    if (st.running) return false;
    // The transfer goes with the cookies it holds; the next call makes a new one.
    st.fetcher.reset();
    // The held basic-authentication credentials are static in BrowserEngine's fetcher class, so
    // they outlive the fetcher reset above and must be cleared on their own.
    BrokerFetcher::heldUserId().clear();
    BrokerFetcher::heldPassword().clear();
    LoginCookies::clear();
    return true;
}

short clsTradelatch::pricepeek(const QString& brokerage) { return pricepeek(brokerage, QString()); }

short clsTradelatch::pricepeek(const QString& brokerage, const QString& symbol)
{
    RunState& st = state();
    // Returns before touching lastError, so the running call's error text is kept.
    if (st.running) return kBusy;
    st.running = true;
    // Clears the running flag on every way out, the early kFailed returns included.
    struct Done {
        ~Done() { state().running = false; }
    } done;
    st.lastError.clear();
    QStringList problems;
    // Records a problem without stopping the run; the summary is built only at the end.
    auto fail = [&](const QString& why) {
        problems << why;
        qCWarning(lcRealtime).noquote() << why;
    };

    const bool single = !symbol.isEmpty();
    const QString appName = plat::Settings::chooseAppName();
    const QString appPath = plat::Settings::read(appName, kGeneral, QStringLiteral("AppPath"));
    if (!st.fetcher) st.fetcher = std::make_unique<BrokerFetcher>();
    BrokerFetcher& f = *st.fetcher;
    f.appName = appName;
    f.appPath = appPath;
    f.cfgFile = brokerage;
    f.connectTimeoutMs = st.connectMs;
    f.requestTimeoutMs = st.requestMs;
    // The fetcher is reused, so text from the previous call is cleared and the settings are
    // refreshed on every call.
    f.pageText.clear();
    f.negativePrefix.clear();
    if (!st.prompt) {
        st.prompt = std::make_shared<WindowLoginPrompt>();
        // The login window holds a web view: it must go while the application still
        // exists, never from this state's static destructor at exit.
        static bool releaseAtQuit = false;
        if (auto* app = QCoreApplication::instance(); app && !releaseAtQuit) {
            releaseAtQuit = true;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
                RunState& s = state();
                if (s.fetcher) s.fetcher->prompt = nullptr;
                s.prompt.reset();
            });
        }
    }
    // The quit handler nulls this pointer before it resets the prompt, so the fetcher is never
    // left pointing at a freed prompt.
    f.prompt = st.prompt.get();

    QString why;
    if (ReadBrokerConfig(appPath, brokerage, f.cfg, &why) != ConfigError::None) {
        // Example: with brokerage "X.cfg" and why "no URL", lastError reads "X.cfg: no URL". A why
        // that already names the file is kept as it is, and an empty why gets the generic text.
        st.lastError = why.isEmpty() ? QStringLiteral("The broker file %1 cannot be read").arg(brokerage)
                       : why.contains(brokerage) ? why
                                                 : brokerage + QStringLiteral(": ") + why;
        qCWarning(lcRealtime).noquote() << st.lastError;
        return kFailed;
    }

    QStringList symbols;
    const QString quoteSymbol = single ? SingleModeSymbol(symbol, brokerage) : QString();
    if (single) {
        symbols << quoteSymbol;
    } else {
        const SymbolList list = BuildRealtimeSymbolList(
            plat::Settings::read(appName, QStringLiteral("Config"), QStringLiteral("RealtimeSymbols")), brokerage);
        if (list.error == ListError::NoComma) {
            st.lastError = QStringLiteral("The realtime symbol list is empty or unreadable");
            return kFailed;
        }
        if (list.error == ListError::TooMany) {
            st.lastError = QStringLiteral("The realtime symbol list holds more than %1 symbols").arg(kSymbolSlots);
            return kFailed;
        }
        symbols = list.symbols;
    }

    StoreContext store;
    store.quoteSymbol = quoteSymbol;
    store.appName = appName;
    store.appPath = appPath;
    store.alertSink = st.alertSink;
    // Only single mode answers through General\Hold; in list mode hold does nothing.
    auto hold = [&](const char* answer) {
        if (single) plat::Settings::write(appName, kGeneral, kHold, QString::fromLatin1(answer));
    };

    const int perRequest = f.cfg.symbolsPerRequest;
    bool cancelled = false;
    for (const QStringList& request : GroupRequests(symbols, perRequest)) {
        plat::doEvents();
        const FetchOutcome outcome = f.fetch(request);
        if (outcome == FetchOutcome::Cancelled) {
            // A cancel ends the whole run.
            hold("Getout");
            break;
        }
        // Unlike a cancel, a Quit in the login window skips only this request: later requests are
        // still tried, and no problem is recorded.
        if (outcome == FetchOutcome::Quit) {
            hold("Getout");
            continue;
        }
        if (outcome == FetchOutcome::LoginFailed) {
            // Every later request would need the same login: the run ends here.
            hold("Getout");
            fail(QStringLiteral("%1: %2").arg(f.cfgFile, f.message));
            break;
        }
        // Any other outcome records the request's symbols and the fetcher's message, then moves to
        // the next request.
        if (outcome != FetchOutcome::Page) {
            fail(QStringLiteral("%1, %2: %3").arg(f.cfgFile, request.join(QLatin1Char(',')), f.message));
            continue;
        }
        // A not-found page for a request of one symbol.
        if (perRequest == 1 && f.pageText.contains(f.cfg.notFoundMarker())) {
            hold("SymbolNF");
            continue;
        }
        store.cfgFile = f.cfgFile;
        // Read for each request, so records fetched after midnight are dated with the new day.
        store.today = plat::today();
        for (qsizetype i = 0; i < request.size(); ++i) {
            plat::doEvents();
            const QString sym = request[i].toUpper();
            const bool last = i + 1 == request.size();
            // The next symbol of the request marks where this symbol's section ends; the last
            // symbol has none.
            const QString next = last ? QString() : request[i + 1].toUpper();
            SymbolSection section;
            // A one-symbol page with no section prefix is all one section, so no cutting is
            // needed.
            if (last && perRequest == 1 && f.cfg.sectionPrefix.isEmpty()) section.text = f.pageText;
            else section = CutSymbolSection(f.cfg, f.pageText, sym, next);
            // Symbols after a not-found one in the same request are skipped and not counted as
            // problems.
            if (section.notFound) {
                // The rest of the request goes with it.
                hold("SymbolNF");
                break;
            }
            if (section.error != ParseError::None) {
                fail(QStringLiteral("%1, %2: %3").arg(f.cfgFile, sym, parseErrorText(section.error)));
                continue;
            }
            if (section.text.isEmpty()) {
                fail(QStringLiteral("%1, %2: the quote page has no section for it").arg(f.cfgFile, sym));
                continue;
            }
            const QString clean = CleanQuoteHtml(section.text);
            ParseError error = ParseError::None;
            const auto values = ParseQuoteFields(f.cfg, clean, f.negativePrefix, &error);
            if (error != ParseError::None) {
                // What was read is not a quote: nothing of it is stored.
                fail(QStringLiteral("%1, %2: %3").arg(f.cfgFile, sym, parseErrorText(error)));
                continue;
            }
            // Only Cancelled is looked at here; a NotStored result adds no problem.
            if (StoreRealtimeQuote(store, QuoteRecord(sym, values)) == StoreResult::Cancelled) {
                // A cancel while the database was held by another program ends the
                // whole run, as one during a request does.
                plat::Settings::write(appName, kGeneral, QStringLiteral("XferCtrl"), QStringLiteral("0"));
                cancelled = true;
                break;
            }
        }
        if (cancelled) break;
    }

    if (problems.isEmpty()) return kOk;
    // Example: three problems give "first text (and 2 more)".
    st.lastError = problems.size() == 1 ? problems.front()
                                        : QStringLiteral("%1 (and %2 more)").arg(problems.front()).arg(problems.size() - 1);
    return kFailed;
}

} // namespace tradelatch
