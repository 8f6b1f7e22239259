#pragma once
// The broker login window and the one-time cookie advice of the second E*Trade
// layout pair, and the prompt that shows them to the user.
//
// frmLogin has two modes: the broker's login page in a browser (the user logs in
// there and presses "Login Complete"), or a user id and password for a broker that
// asks for basic authentication. The browser uses a profile that keeps its cookies
// in memory for the life of the process, never on disk; the cookies it holds go
// with the following quote requests.
#include "tradelatch/LoginPrompt.h"
#include <QCheckBox>
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineView;
class QWebEngineProfile;
class QNetworkCookie;

namespace tradelatch {

// The browser profile of the login windows: off the record, one per process. Its
// cookies as cookie-file lines, for the transfer.
class LoginCookies {
public:
    static QWebEngineProfile* profile();
    static QStringList lines();
    static bool haveProfile();
    // Forgets every cookie the profile holds.
    static void clear();
};

class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);
    ~frmLogin() override;

    // The load handler: the mode, the layout and (browser mode) the login address.
    // When the browser engine cannot start in this process (BrowserEngineRefusal),
    // no part of it is made: the window says why, and only Quit closes it.
    void Form_Load(const LoginRequest& request);
    // Why the browser could not start (empty: it could, or no browser is needed).
    QString browserRefusal() const { return browserRefusal_; }
    bool basicAuthMode() const { return basicAuth_; }
    // What the user did (valid once a button closed the window).
    LoginAnswer answer() const { return answer_; }

    QWebEngineView* WebBrowser1 = nullptr;   // made in browser mode only
    QLabel* lblUserID = nullptr;
    QLabel* lblPassword = nullptr;
    QLabel* lblInstructions = nullptr;
    QLineEdit* txtUserID = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* cmdLogin = nullptr;
    QPushButton* cmdQuit = nullptr;

public slots:
    void cmdLogin_Click();
    void cmdQuit_Click();

protected:
    void keyPressEvent(QKeyEvent* e) override;   // Esc does not close it: only its buttons do
    void closeEvent(QCloseEvent* e) override;

private:
    bool basicAuth_ = false;
    bool closing_ = false;
    QString browserRefusal_;
    LoginAnswer answer_;
};

class frmETrade : public QDialog {
    Q_OBJECT
public:
    explicit frmETrade(QWidget* parent = nullptr);
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QCheckBox* chkNoShow = nullptr;
    QPushButton* Command1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The prompt of the program: the windows, shown modally within the caller's process.
class WindowLoginPrompt : public LoginPrompt {
public:
    ~WindowLoginPrompt() override;
    bool showCookieAdvice() override;
    void preload(const LoginRequest& request) override;
    LoginAnswer showLogin(const LoginRequest& request) override;
    QStringList currentCookies() override;
    // The login window while it is loaded.
    frmLogin* loaded() const { return login_.data(); }

private:
    QPointer<frmLogin> login_;
};

} // namespace tradelatch
