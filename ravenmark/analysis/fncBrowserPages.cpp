/*
 * Turns the window's choices into addresses of the services' pages. A view mode name picks the
 * page kind and the symbol box text picks a market and symbol. Each address is a service's base,
 * looked up by key and stripped of trailing slashes, plus a path; a missing base gives a refusal
 * text instead. Typed text becomes an http or https URL or a refusal. A last check says when the
 * browser engine will not start for a root user.
 */
#include "ravenmark/analysis/fncBrowserPages.h"
#include "platform/Install.h"
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <unistd.h>

namespace rk {

// Only these exact, case-sensitive names match, so "news" or "" gives None.
BrowserPage BrowserPageOf(const QString& viewMode)
{
    if (viewMode == QLatin1String("News")) return BrowserPage::News;
    if (viewMode == QLatin1String("Research")) return BrowserPage::Research;
    if (viewMode == QLatin1String("Messages")) return BrowserPage::Messages;
    return BrowserPage::None;
}

BrowserSymbol BrowserSymbolOf(const QString& boxText)
{
    // The tests run in order and a later match wins.
    const QString upper = boxText.toUpper();
    BrowserSymbol r{QStringLiteral("Americas"), boxText};
    // For example "a.bhp" becomes Australia and "bhp.AX". "A.X.L" first becomes Australia and then
    // London, keeping the box text "A.X.L" as typed.
    if (upper.startsWith(QLatin1String("A."))) {
        r.market = QStringLiteral("Australia");
        r.symbol = boxText.mid(2) + QStringLiteral(".AX");
    }
    if (upper.endsWith(QLatin1String(".NZ"))) {
        r.market = QStringLiteral("NewZealand");
        r.symbol = boxText;
    }
    if (upper.endsWith(QLatin1String(".L"))) {
        r.market = QStringLiteral("London");
        r.symbol = boxText;
    }
    return r;
}

QString AddressPart(const QString& value) { return plat::serviceAddressValue(value); }

QString NoServiceAddressText(const QString& key) { return plat::noServiceAddressText(key); }

namespace {

BrowserAddress on(const ServiceLookup& services, const QString& key, const QString& pathAndQuery)
{
    QString base = services ? services(key).trimmed() : QString();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (base.isEmpty()) return {{}, NoServiceAddressText(key)};
    return {base + pathAndQuery, {}};
}

} // namespace

BrowserAddress SymbolPageAddress(BrowserPage page, const QString& boxText, const ServiceLookup& services)
{
    // An empty box or no page kind gives an address with neither address nor refusal set.
    if (boxText.isEmpty() || page == BrowserPage::None) return {};
    const BrowserSymbol bs = BrowserSymbolOf(boxText);
    const QString s = bs.symbol;
    if (page == BrowserPage::Messages) return on(services, kBoardKey, "/?action=q&board=" + AddressPart(s));
    // The first character, and the symbol without its market ending (".AX", ".NZ").
    const QString f = AddressPart(s.left(1));
    const QString S = AddressPart(s);
    // The last three characters are dropped. For "BHP.AX" this gives "BHP", so an Australian news
    // page for "A.BHP" is built from "/n/ax/B/BHP.html", each part first passed through
    // AddressPart.
    const QString cut = AddressPart(s.left(s.size() - 3));
    const bool news = page == BrowserPage::News;
    if (bs.market == QLatin1String("Australia") || bs.market == QLatin1String("NewZealand")) {
        if (news) {
            const QString region = bs.market == QLatin1String("Australia") ? QStringLiteral("ax") : QStringLiteral("nz");
            return on(services, kNewsMainKey, "/n/" + region + "/" + f + "/" + cut + ".html");
        }
        // Australian and New Zealand pages other than news use the kNewsAUKey service and keep the
        // full symbol with its ending.
        return on(services, kNewsAUKey, "/z/a/" + f + "/" + S + ".html");
    }
    if (bs.market == QLatin1String("London"))
        return on(services, kNewsUKKey, (news ? "/n/" : "/z/") + f + "/" + S + ".html");
    // Every other market, Americas included, uses the kNewsMainKey service.
    return on(services, kNewsMainKey, (news ? "/n/" : "/z/a/") + f + "/" + S + ".html");
}

BrowserAddress HomePageAddress(const ServiceLookup& services)
{
    return on(services, kPublisherKey, QStringLiteral("/shareware/glb"));
}

BrowserAddress SearchPageAddress(const ServiceLookup& services) { return on(services, kSearchKey, {}); }

TypedAddress AddressOfTyped(const QString& typed)
{
    TypedAddress a;
    const QString text = typed.trimmed();
    // Blank or whitespace-only text returns with both address and refusal empty.
    if (text.isEmpty()) return a;
    auto notWeb = [&] {
        a.refusal = QStringLiteral("Not opened: \"%1\" is not a web address. Type one such as www.example.com or "
                                   "https://www.example.com/page.html.")
                        .arg(text);
        return a;
    };
    // A scheme is a letter, then letters, digits, "+", "-" or "."; then ":". What
    // stands before a ":" that is followed by digits alone up to the path, the query
    // or the end is a host and its port ("localhost:8080/x"); a text that does not
    // begin with a scheme ("127.0.0.1:8080", "www.example.com") is a host too.
    static const QRegularExpression schemed(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.*)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression port(QStringLiteral("^[0-9]+([/?#].*)?$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QString address = text;
    if (const QRegularExpressionMatch m = schemed.match(text); m.hasMatch()) {
        const QString scheme = m.captured(1).toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            if (!port.match(m.captured(2)).hasMatch()) {
                a.refusal = QStringLiteral("Not opened: \"%1\" is a %2: address. The browser opens web pages only, "
                                           "at http and https addresses.")
                                .arg(text, scheme);
                return a;
            }
            address = QStringLiteral("http://") + text;
        }
    } else {
        address = QStringLiteral("http://") + text;
    }
    // StrictMode and the host check refuse text such as "http:foo", which has no host.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return notWeb();
    a.address = address;
    a.url = url;
    return a;
}

QString BrowserEngineRefusal()
{
    // An effective user other than root needs nothing. As root, the page is still allowed when
    // QTWEBENGINE_DISABLE_SANDBOX is set, or when "--no-sandbox" is among the flags, which are
    // split on runs of whitespace.
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return {};
    const QStringList flags =
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (flags.contains(QLatin1String("--no-sandbox"))) return {};
    return QStringLiteral("The page cannot be shown: the browser does not start when the program runs as root, "
                          "unless QTWEBENGINE_DISABLE_SANDBOX=1 is set before the program starts.");
}

} // namespace rk
