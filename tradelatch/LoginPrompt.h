#pragma once
// What the page fetch asks of a person: the one-time cookie advice and the broker's
// login. The windows (frmETrade, frmLogin) answer through WindowLoginPrompt; tests
// answer through their own.
#include <QString>
#include <QStringList>

namespace tradelatch {

struct LoginRequest {
    bool basicAuth = false;   // user id and password; otherwise the broker's page in the browser
    QString address;          // the login address of the broker file (browser mode)
};

struct LoginAnswer {
    bool quit = false;        // the user pressed Quit
    QString userId;           // typed in basic-authentication mode; empty otherwise
    QString password;
    // Cookies the browser holds after the login, one line each in the Netscape
    // cookie-file form, for the following requests.
    QStringList cookies;
    // Not empty when no login could be made at all (the login browser cannot
    // start): why, as the login window said it. The window then only quits.
    QString failure;
};

class LoginPrompt {
public:
    virtual ~LoginPrompt() = default;
    // Shows the cookie advice modally; true when "Don't tell me about this again" was ticked.
    virtual bool showCookieAdvice() = 0;
    // Loads the login window without showing it, once: its browser opens the login
    // address so that the broker's cookies are there before the first request.
    virtual void preload(const LoginRequest& request) = 0;
    // Shows the login window modally and returns what the user did.
    virtual LoginAnswer showLogin(const LoginRequest& request) = 0;
    // Cookies the loaded login window's browser holds now (empty when none is loaded).
    virtual QStringList currentCookies() { return {}; }
};

} // namespace tradelatch
