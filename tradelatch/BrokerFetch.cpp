/*
 * BrokerFetcher::fetch turns a list of symbols into one quote page held in pageText. It builds a
 * GET address or a POST body from the file in force and waits on the transfer through execute,
 * which keeps events running and polls the General\XferCtrl cancel flag. It may retry a Basic
 * challenge with the held login and read the answer in chunks. A two-layout broker may switch
 * files, and a missing quote-page marker runs the login round through prompt and asks again. A
 * good page is cut at its start marker, and negativePrefix is set from it. appName, appPath,
 * cfgFile, cfg and prompt must be set before the first fetch; the held user id and password are
 * process-wide statics shared by every fetcher.
 */
#include "tradelatch/BrokerFetch.h"
#include "platform/Events.h"
#include "platform/Settings.h"
#include "platform/Transfer.h"
#include <QUrl>

namespace tradelatch {

namespace {
const QString kGeneralSection = QStringLiteral("General");
// The process's cancel flag: "1" asks to cancel, and each cancel that execute honours writes "0"
// back so the next request is not cancelled at once.
const QString kXferCtrl = QStringLiteral("XferCtrl");
// Size asked of each GetChunk call while the page is read; events are pumped after every piece.
constexpr int kChunk = 1024;

// Host names ignore case, so both sides of the host comparison are lower-cased.
QString hostOf(const QString& address) { return QUrl(address).host().toLower(); }
} // namespace

// Each symbol is encoded on its own and the separator is left as written: symbols "A,B" and "C"
// with separator "," give "A%2CB,C".
QString EncodedRequestText(const QStringList& symbols, const QString& separator)
{
    QStringList encoded;
    for (const QString& s : symbols) encoded << QString::fromLatin1(QUrl::toPercentEncoding(s));
    return encoded.join(separator);
}

BrokerFetcher::BrokerFetcher() : inet_(std::make_unique<plat::Transfer>())
{
    // The transfer ends a larger answer as soon as it goes over the limit.
    inet_->setMaxBodySize(kMaxBrokerPage);
}
BrokerFetcher::~BrokerFetcher() = default;

// A function-local static, made on first use: one value for the whole process, whichever fetcher
// sets or reads it.
QString& BrokerFetcher::heldUserId()
{
    static QString v;
    return v;
}

QString& BrokerFetcher::heldPassword()
{
    static QString v;
    return v;
}

// Read fresh on each call, so a cancel written while a request waits is seen at the next poll.
bool BrokerFetcher::cancelRequested() const
{
    return plat::Settings::processXferCtrl(appName) == QLatin1String("1");
}

// A request that Execute refuses to start still returns Done; the caller then learns the failure
// from errorNumber and ResponseCode. The time-outs are set on every call, so a change to the
// public fields holds from the next request.
BrokerFetcher::Wait BrokerFetcher::execute(const QString& url, bool post, const QByteArray& data,
                                           const QString& headers)
{
    inet_->setRequestTimeout(requestTimeoutMs);
    inet_->setConnectTimeout(connectTimeoutMs);
    if (!inet_->Execute(url, post ? QStringLiteral("POST") : QStringLiteral("GET"), data, headers)) return Wait::Done;
    // Events are pumped on both sides of the cancel check, so a click made during the wait can
    // write the flag before it is read.
    while (inet_->StillExecuting()) {
        plat::doEvents();
        if (cancelRequested()) {
            inet_->Cancel();
            plat::Settings::write(appName, kGeneralSection, kXferCtrl, QStringLiteral("0"));
            return Wait::Cancelled;
        }
        plat::doEvents();
    }
    // A cancel request that came before the answer (or before the request, when the
    // answer came at once) wins over it, however quick the broker was.
    if (cancelRequested()) {
        plat::Settings::write(appName, kGeneralSection, kXferCtrl, QStringLiteral("0"));
        return Wait::Cancelled;
    }
    return Wait::Done;
}

// The file is read into a local first: on a failure cfg and cfgFile stay as they were, and message
// gets the reader's text or, when that is empty, a general one.
bool BrokerFetcher::switchLayout(const QString& to)
{
    BrokerConfig next;
    QString why;
    if (ReadBrokerConfig(appPath, to, next, &why) != ConfigError::None) {
        message = why.isEmpty() ? QStringLiteral("The broker file %1 cannot be read").arg(to) : why;
        return false;
    }
    cfgFile = to;
    cfg = next;
    return true;
}

LoginRequest BrokerFetcher::loginRequest() const
{
    LoginRequest r;
    // Basic mode only for frt.cfg with the login line "Authorization Required"; any other file
    // gets browser mode with its login address.
    r.basicAuth = cfg.loginAddress() == QLatin1String("Authorization Required") && cfgFile == QLatin1String("frt.cfg");
    r.address = cfg.loginAddress();
    return r;
}

FetchOutcome BrokerFetcher::fetch(const QStringList& symbols)
{
    message.clear();
    // The unencoded request text, used later only to find the first symbol for the page-start
    // marker.
    const QString requestText = symbols.join(cfg.separator());
    // The loop repeats only after a login round ends with continue; every other path returns.
    for (;;) {
        if (cfgFile == QLatin1String("com.cfg") && prompt) prompt->preload(loginRequest());
        // Cookies the login window's browser holds go with the request.
        if (prompt) inet_->addCookies(prompt->currentCookies());

        const QString encoded = EncodedRequestText(symbols, cfg.separator());
        const bool post = cfg.isPost();
        // GET: quote address, then the encoded symbols, then the address suffix. POST: the quote
        // address alone, with the body being the post prefix and the encoded symbols in UTF-8.
        const QString url = post ? cfg.quoteAddress() : cfg.quoteAddress() + encoded + cfg.addressSuffix();
        const QByteArray data = post ? (cfg.postPrefix() + encoded).toUtf8() : QByteArray();
        // The built address is checked here, before any request leaves.
        const QString scheme = QUrl(url).scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            pageText.clear();
            negativePrefix.clear();
            message = QStringLiteral("The address of %1 is not an http or https address").arg(cfgFile);
            return FetchOutcome::ConfigError;
        }
        if (execute(url, post, data, {}) == Wait::Cancelled) return FetchOutcome::Cancelled;

        // Basic authentication: the held user id and password go only to the
        // broker's own host, and only when it asks for them.
        const bool basicFile = cfgFile == QLatin1String("frt.cfg");
        // A challenge is a 401 whose WWW-Authenticate header, trimmed, begins with "Basic" in any
        // case.
        const bool challenged = inet_->ResponseCode() == 401
                                && inet_->GetHeader(QStringLiteral("WWW-Authenticate"))
                                       .trimmed()
                                       .startsWith(QLatin1String("Basic"), Qt::CaseInsensitive);
        // One retry per pass, and only when a user id is held; an empty one means no login has
        // been typed yet.
        if (challenged && basicFile && !heldUserId().isEmpty()
            && hostOf(url) == hostOf(cfg.quoteAddress())) {
            const QByteArray token = (heldUserId() + QLatin1Char(':') + heldPassword()).toUtf8().toBase64();
            if (execute(url, post, data, QStringLiteral("Authorization: Basic ") + QString::fromLatin1(token))
                == Wait::Cancelled)
                return FetchOutcome::Cancelled;
        }
        // Checked after any retry, so it applies to the answer that is read.
        if (inet_->errorNumber() == plat::xferErrReplyTooLarge) {
            // Not a quote page, whatever it holds: no login is asked for on it either.
            message = QStringLiteral("The broker's page is larger than %1 MB").arg(kMaxBrokerPage / (1024 * 1024));
            pageText.clear();
            negativePrefix.clear();
            return FetchOutcome::Failed;
        }
        // A 401 still standing for a basic-mode file skips the no-page failure below and leads to
        // the login round instead.
        const bool stillRefused = inet_->ResponseCode() == 401 && loginRequest().basicAuth;

        QString page;
        // Reading stops at the first empty piece.
        for (QByteArray piece = inet_->GetChunk(kChunk); !piece.isEmpty(); piece = inet_->GetChunk(kChunk)) {
            page += QString::fromLatin1(piece);
            plat::doEvents();
        }
        if (!stillRefused && (inet_->errorNumber() != 0 || inet_->ResponseCode() != 200 || page.isEmpty())) {
            // No page: the request is skipped, and an older page is never read again.
            message = inet_->errorNumber() != 0
                          ? inet_->errorText()
                          : QStringLiteral("The broker answered %1 with no quote page").arg(inet_->ResponseCode());
            pageText.clear();
            negativePrefix.clear();
            return FetchOutcome::Failed;
        }
        pageText = page;

        // The two-layout brokers: the page tells which layout it has.
        const bool listed = pageText.contains(QLatin1String("NYSE")) || pageText.contains(QLatin1String("AMEX"));
        const bool nasdaq = pageText.contains(QLatin1String("NASDAQ")) || pageText.contains(QLatin1String("OTCBB"));
        // Example: cfgFile "etr.cfg" and a page naming "AMEX" switches to "etr2.cfg"; the page
        // already fetched is kept and read with the new file's markers.
        if ((cfgFile == QLatin1String("eta.cfg") || cfgFile == QLatin1String("etr.cfg")) && listed) {
            if (!switchLayout(cfgFile.left(3) + QStringLiteral("2.cfg"))) {
                pageText.clear();
                negativePrefix.clear();
                return FetchOutcome::ConfigError;
            }
        }
        if ((cfgFile == QLatin1String("eta2.cfg") || cfgFile == QLatin1String("etr2.cfg")) && nasdaq) {
            if (!switchLayout(cfgFile.left(3) + QStringLiteral(".cfg"))) {
                pageText.clear();
                negativePrefix.clear();
                return FetchOutcome::ConfigError;
            }
        }

        // Checked before the login test with the file in force after any switch; the marker is
        // never empty, since the reader refuses that file. A not-found page is neither cut nor
        // marked negative.
        if (pageText.contains(cfg.notFoundMarker())) {
            negativePrefix.clear();
            return FetchOutcome::Page;
        }

        if (stillRefused || !pageText.contains(cfg.quotePageMarker())) {
            if (!prompt) {
                message = QStringLiteral("The broker asks for a login");
                pageText.clear();
                negativePrefix.clear();
                return FetchOutcome::Failed;
            }
            // The etr.cfg cookie advice appears until Prompts\P1 is "1", which is written only
            // when the user ticks its box.
            if (cfgFile == QLatin1String("etr.cfg")
                && plat::Settings::read(appName, QStringLiteral("Prompts"), QStringLiteral("P1")) != QLatin1String("1")) {
                if (prompt->showCookieAdvice())
                    plat::Settings::write(appName, QStringLiteral("Prompts"), QStringLiteral("P1"), QStringLiteral("1"));
            }
            const LoginAnswer answer = prompt->showLogin(loginRequest());
            if (!answer.failure.isEmpty()) {
                message = answer.failure;
                pageText.clear();
                negativePrefix.clear();
                return FetchOutcome::LoginFailed;
            }
            if (answer.quit) return FetchOutcome::Quit;
            // Stored in browser mode too, where the answer's user id is empty, so a Basic retry is
            // not tried then.
            heldUserId() = answer.userId;
            heldPassword() = answer.password;
            inet_->addCookies(answer.cookies);
            continue;   // the same request again, with the login
        }

        const QString start = cfg.pageStartMarker();
        if (!start.isEmpty()) {
            // The first symbol is taken up to the first comma whatever the separator is:
            // requestText "ABC,DEF" with start marker M gives M followed by "ABC"; com.cfg looks
            // for M alone.
            const qsizetype comma = requestText.indexOf(QLatin1Char(','));
            const QString first = comma < 0 ? requestText : requestText.left(comma);
            const QString marker = cfgFile == QLatin1String("com.cfg") ? start : start + first;
            const qsizetype at = pageText.indexOf(marker);
            if (at < 0) {
                message = QStringLiteral("The quote page of %1 lacks its start marker").arg(requestText);
                negativePrefix.clear();
                return FetchOutcome::CutError;
            }
            // The cut keeps the marker itself at the start of pageText.
            pageText = pageText.mid(at);
        }
        // Looked for only in the cut page, and only when the file names a negative marker.
        negativePrefix = !cfg.negativeMarker().isEmpty() && pageText.contains(cfg.negativeMarker())
                             ? QStringLiteral("-")
                             : QString();
        return FetchOutcome::Page;
    }
}

} // namespace tradelatch
