#pragma once
// One quote request to a broker: GET or POST as its file says, the wait that keeps
// the caller's windows live and watches for a cancel request, the layout switch of
// the two-layout brokers, the not-found page, the login round, and the page cut.
#include "tradelatch/BrokerConfig.h"
#include "tradelatch/LoginPrompt.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace plat { class Transfer; }

namespace tradelatch {

// The largest broker page read. A broker's quote page is a few kilobytes at most (the
// demo's broker pages, three symbols a page included, are under 1 KB); a larger answer
// is no quote page, and reading it would hold the caller's windows.
constexpr qint64 kMaxBrokerPage = 2 * 1024 * 1024;

enum class FetchOutcome {
    Page,          // pageText holds the page (a not-found page included), cut where the file says
    Failed,        // no connection, time-out, a status other than 200, an empty answer, a page
                   // over kMaxBrokerPage: no page
    Cancelled,     // General\XferCtrl asked to cancel: pageText is as it was
    Quit,          // the user pressed Quit in the login window
    LoginFailed,   // no login can be made (the login browser cannot start): message says why
    ConfigError,   // the switched layout file could not be read: no page
    CutError,      // the page-start marker is missing: the page is left uncut
};

// The address of a GET or the body of a POST: the symbols percent-encoded, the
// separator between them as written in the file.
QString EncodedRequestText(const QStringList& symbols, const QString& separator);

class BrokerFetcher {
public:
    BrokerFetcher();
    ~BrokerFetcher();

    // Set by the run before its first fetch.
    QString appName;
    QString appPath;            // installation folder, ending in "/"
    QString cfgFile;            // may be switched by the fetch ("eta.cfg" <-> "eta2.cfg")
    BrokerConfig cfg;           // the file in force; replaced by a switch
    LoginPrompt* prompt = nullptr;
    int requestTimeoutMs = 60000;
    int connectTimeoutMs = 30000;

    // What the last fetch left.
    QString pageText;
    QString negativePrefix;     // "-" when the page shows the negative-change marker
    QString message;            // what went wrong, for ConfigError, CutError, Failed and LoginFailed

    // The user id and password of the basic-authentication login, held for the life
    // of the process (never written anywhere).
    static QString& heldUserId();
    static QString& heldPassword();

    // Fetches the page for these symbols (the request text is them joined by the
    // file's separator).
    FetchOutcome fetch(const QStringList& symbols);

    // True when this process asked to cancel (General\XferCtrl "1"); a cancel that
    // is honoured writes "0".
    bool cancelRequested() const;

    plat::Transfer& transfer() { return *inet_; }

private:
    enum class Wait { Done, Cancelled };
    Wait execute(const QString& url, bool post, const QByteArray& data, const QString& headers);
    bool switchLayout(const QString& to);
    LoginRequest loginRequest() const;

    std::unique_ptr<plat::Transfer> inet_;
};

} // namespace tradelatch
