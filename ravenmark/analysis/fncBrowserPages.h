#pragma once
// The addresses of the browser window's pages: a symbol's news, research or message
// board on the site of its market, the publisher's home page and the search page.
// Each site is a base address in the installation's services.ini (scheme, host, port
// and an optional path) to which the page's path and query are appended; the symbol
// goes into them percent-encoded, so no character of it can change the address.
#include <QString>
#include <QUrl>
#include <functional>

namespace rk {

enum class BrowserPage { None, News, Research, Messages };

// The page kind a ViewMode request asks for ("News", "Research", "Messages"), or None.
BrowserPage BrowserPageOf(const QString& viewMode);

// The market of the symbol box's text and the symbol as the sites know it: "A.BHP"
// is market "Australia" and symbol "BHP.AX"; a ".NZ" ending is "NewZealand", a ".L"
// ending "London" (tested upper-cased); anything else is "Americas", unchanged.
struct BrowserSymbol {
    QString market;
    QString symbol;
};
BrowserSymbol BrowserSymbolOf(const QString& boxText);

// A value for a path or a query: every byte of its UTF-8 form except letters,
// digits and . - _ ~ : ^ is written %XX.
QString AddressPart(const QString& value);

// services.ini base address of a key (without a trailing "/"), empty when not set.
using ServiceLookup = std::function<QString(const QString& key)>;

// An address, or why there is none (the message for a key that is not set).
struct BrowserAddress {
    QString url;
    QString failure;
    bool ok() const { return failure.isEmpty() && !url.isEmpty(); }
};
QString NoServiceAddressText(const QString& key);

// The services.ini keys of the sites.
inline const QString kNewsMainKey = QStringLiteral("NewsMain");
inline const QString kNewsAUKey = QStringLiteral("NewsAU");
inline const QString kNewsUKKey = QStringLiteral("NewsUK");
inline const QString kBoardKey = QStringLiteral("Board");
inline const QString kPublisherKey = QStringLiteral("Publisher");
inline const QString kSearchKey = QStringLiteral("Search");

// The page of a kind for the symbol box's text. No address (and no failure) for an
// empty symbol or no page kind.
BrowserAddress SymbolPageAddress(BrowserPage page, const QString& boxText, const ServiceLookup& services);
// The Home button: the publisher's site, path "/shareware/glb".
BrowserAddress HomePageAddress(const ServiceLookup& services);
// The Search button: the search site's address as it is set.
BrowserAddress SearchPageAddress(const ServiceLookup& services);

// What the address box opens for the text typed into it: an http or https address
// with a host. A text without a scheme ("www.example.com", "localhost:8080/page",
// "127.0.0.1:8080/page") is an http address. Any other scheme (file:, javascript:,
// ftp: ...) and a text that makes no web address are refused, with the reason.
struct TypedAddress {
    QString address;   // the address as opened and listed ("http://" added when typed without)
    QUrl url;          // the same, parsed
    QString refusal;   // why the text is not opened ("Not opened: ..."); empty when it is
};
// An empty (or blank) text gives neither an address nor a refusal.
TypedAddress AddressOfTyped(const QString& text);

// Why the browser engine cannot start in this process (it ends the whole process
// when made as root with its sandbox on), or empty when it can. The program never
// turns the sandbox off itself.
QString BrowserEngineRefusal();

} // namespace rk
