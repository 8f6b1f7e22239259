/*
 * Holds the broker login window, the cookie-advice window and the in-memory cookie jar they share.
 * LoginCookies makes one off-the-record browser profile. It mirrors that profile's cookie store
 * into a list through the store's add and remove signals, and turns the list into tab-separated
 * cookie-file lines for the quote transfer. frmLogin is laid out only by Form_Load, which must run
 * before exec: browser mode shows the broker page, and basic-auth mode shows user id and password
 * fields. WindowLoginPrompt makes the login window, or takes a preloaded one, runs it modally and
 * discards it after each round.
 */
#include "tradelatch/frmLogin.h"
#include "tradelatch/BrowserEngine.h"
#include "platform/PlainText.h"
#include "platform/Twips.h"
#include "platform/TwipsFace.h"
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWebEnginePage>

namespace tradelatch {

namespace {

// Each of the four twip values is converted to pixels on its own.
QRect twips(int left, int top, int width, int height)
{
    using plat::twipsToPx;
    return QRect(twipsToPx(left), twipsToPx(top), twipsToPx(width), twipsToPx(height));
}

// Uses the current size, so it must be called after the size is fixed; Form_Load calls it last.
// With no screen at all, the window stays where it is.
void centre(QWidget* w)
{
    QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

// The profile, once made, and the cookies it has reported so far.
struct CookieJar {
    QWebEngineProfile* profile = nullptr;
    QList<QNetworkCookie> cookies;
};

CookieJar& jar()
{
    static CookieJar j;
    return j;
}

QString cookieLine(const QNetworkCookie& c)
{
    QString domain = c.domain();
    const bool sub = domain.startsWith(QLatin1Char('.'));
    // Session cookies are written with expiry 0; others with their expiry in seconds since the
    // epoch.
    const qint64 expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
    // Fields in order: domain; TRUE when the domain starts with a dot; path, with "/" when empty;
    // secure flag; expiry; name; value. For example, a session cookie "sid=1" on ".a" with no path
    // becomes ".a TRUE / FALSE 0 sid 1", tab-separated.
    return QStringList{domain,
                       sub ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                       c.path().isEmpty() ? QStringLiteral("/") : c.path(),
                       c.isSecure() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                       QString::number(expires),
                       QString::fromLatin1(c.name()),
                       QString::fromLatin1(c.value())}
        .join(QLatin1Char('\t'));
}

} // namespace

// Only asks; it never makes the profile, so callers can avoid starting the browser engine.
bool LoginCookies::haveProfile() { return jar().profile != nullptr; }

QWebEngineProfile* LoginCookies::profile()
{
    CookieJar& j = jar();
    // Made on the first call and parented to the application, so it lasts until the application
    // goes.
    if (!j.profile) {
        // No storage name: off the record, its cookies in memory only.
        j.profile = new QWebEngineProfile(qApp);
        j.profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineCookieStore* store = j.profile->cookieStore();
        // A cookie with the same name, domain and path replaces the held one, so the list keeps
        // one entry for each cookie.
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, qApp, [](const QNetworkCookie& c) {
            auto& list = jar().cookies;
            for (auto& have : list)
                if (have.hasSameIdentifier(c)) {
                    have = c;
                    return;
                }
            list << c;
        });
        QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, qApp, [](const QNetworkCookie& c) {
            auto& list = jar().cookies;
            list.erase(std::remove_if(list.begin(), list.end(), [&](const QNetworkCookie& h) { return h.hasSameIdentifier(c); }),
                       list.end());
        });
        // Asks the store to report the cookies it already holds; they arrive through cookieAdded
        // above.
        store->loadAllCookies();
    }
    return j.profile;
}

void LoginCookies::clear()
{
    CookieJar& j = jar();
    j.cookies.clear();
    // The list is emptied directly as well, since the removal signals arrive only later.
    if (j.profile) j.profile->cookieStore()->deleteAllCookies();
}

QStringList LoginCookies::lines()
{
    QStringList out;
    // Cookies with no domain cannot form a cookie-file line, so they are left out.
    for (const QNetworkCookie& c : std::as_const(jar().cookies))
        if (!c.domain().isEmpty()) out << cookieLine(c);
    return out;
}

// No close button in the title bar, so only the buttons (see closeEvent) close it. Geometry and
// texts are set by Form_Load.
frmLogin::frmLogin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Realtime Quotes Login"));
    setModal(true);
    setFont(plat::twipsFont(8.25));

    lblInstructions = new plat::Label(this);
    lblInstructions->setObjectName(QStringLiteral("lblInstructions"));
    lblInstructions->setWordWrap(true);
    lblUserID = new plat::Label(QStringLiteral("User ID"), this);
    lblUserID->setObjectName(QStringLiteral("lblUserID"));
    lblPassword = new plat::Label(QStringLiteral("Password"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    txtUserID = new QLineEdit(this);
    txtUserID->setObjectName(QStringLiteral("txtUserID"));
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    cmdLogin = new QPushButton(this);
    cmdLogin->setObjectName(QStringLiteral("cmdLogin"));
    cmdQuit = new QPushButton(QStringLiteral("&Quit"), this);
    cmdQuit->setObjectName(QStringLiteral("cmdQuit"));
    cmdQuit->setAutoDefault(false);
    connect(cmdLogin, &QPushButton::clicked, this, &frmLogin::cmdLogin_Click);
    connect(cmdQuit, &QPushButton::clicked, this, &frmLogin::cmdQuit_Click);
}

frmLogin::~frmLogin() = default;

void frmLogin::Form_Load(const LoginRequest& request)
{
    basicAuth_ = request.basicAuth;
    const bool browser = !basicAuth_;
    lblUserID->setVisible(!browser);
    lblPassword->setVisible(!browser);
    txtUserID->setVisible(!browser);
    txtPassword->setVisible(!browser);
    if (browser) {
        setFixedSize(twips(0, 0, 9270, 4800).size());
        cmdLogin->setText(QStringLiteral("&Login Complete"));
        cmdLogin->setDefault(false);
        cmdLogin->setAutoDefault(false);
        cmdLogin->setGeometry(twips(3960, 240, 1695, 375));
        cmdQuit->setGeometry(twips(7800, 240, 1215, 375));
        lblInstructions->setGeometry(twips(120, 180, 3720, 500));
        lblInstructions->setText(QStringLiteral(
            "Please login below.  Once successfully logged in, press the Login Complete button . . ."));
        // The engine, once made, ends the process if it cannot run here: it is made
        // only when it can.
        browserRefusal_ = WebBrowser1 || LoginCookies::haveProfile() ? QString() : BrowserEngineRefusal();
        // With Login Complete disabled, Quit is the only way out, and it carries the refusal back.
        cmdLogin->setEnabled(browserRefusal_.isEmpty());
        if (!browserRefusal_.isEmpty()) {
            // Where the broker's page would be, the reason it is not.
            lblInstructions->setGeometry(twips(120, 780, 9030, 1500));
            lblInstructions->setText(browserRefusal_);
            centre(this);
            return;
        }
        // The view is made once for each window and reused on later loads. Its page uses the
        // shared profile, so cookies from the login go to the transfer.
        if (!WebBrowser1) {
            WebBrowser1 = new QWebEngineView(this);
            WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
            WebBrowser1->setPage(new QWebEnginePage(LoginCookies::profile(), WebBrowser1));
        }
        WebBrowser1->setGeometry(twips(120, 780, 9030, 3900));
        WebBrowser1->setVisible(true);
        const QUrl url(request.address);
        const QString scheme = url.scheme().toLower();
        // An address that is not http or https leaves the view as it was.
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) WebBrowser1->load(url);
    } else {
        setFixedSize(twips(0, 0, 6490, 2715).size());
        browserRefusal_.clear();
        cmdLogin->setEnabled(true);
        // A view left from an earlier browser-mode load is hidden, not destroyed.
        if (WebBrowser1) WebBrowser1->setVisible(false);
        cmdLogin->setText(QStringLiteral("&Login"));
        cmdLogin->setDefault(true);
        cmdLogin->setAutoDefault(true);
        cmdLogin->setGeometry(twips(1560, 1800, 1215, 375));
        cmdQuit->setGeometry(twips(5040, 120, 1215, 375));
        lblInstructions->setGeometry(twips(120, 120, 4800, 500));
        lblInstructions->setText(QStringLiteral("Enter User ID and Password below.  Then press the Login button . . . "));
        lblUserID->setGeometry(twips(120, 780, 1335, 255));
        txtUserID->setGeometry(twips(1560, 720, 3000, 315));
        lblPassword->setGeometry(twips(120, 1260, 1335, 255));
        txtPassword->setGeometry(twips(1560, 1200, 3000, 315));
        setTabOrder(txtUserID, txtPassword);
        setTabOrder(txtPassword, cmdLogin);
        setTabOrder(cmdLogin, cmdQuit);
        txtUserID->setFocus();
    }
    centre(this);
}

void frmLogin::cmdLogin_Click()
{
    // The answer is rebuilt each time. Cookies are read only when a profile exists, so basic-auth
    // mode never starts the engine.
    answer_ = {};
    answer_.userId = txtUserID->text();
    answer_.password = txtPassword->text();
    if (LoginCookies::haveProfile()) answer_.cookies = LoginCookies::lines();
    // Set before accept so that closeEvent lets the window close.
    closing_ = true;
    accept();
}

void frmLogin::cmdQuit_Click()
{
    answer_ = {};
    answer_.quit = true;
    // Carries the engine refusal, if any, so the caller learns why the browser could not run.
    answer_.failure = browserRefusal_;
    closing_ = true;
    reject();
}

void frmLogin::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

void frmLogin::closeEvent(QCloseEvent* e)
{
    // Any close not started by a button is ignored. closing_ is never set back, which is fine
    // because each window is discarded after one round.
    if (!closing_) e->ignore();
    else QDialog::closeEvent(e);
}

// Fixed layout, with OK as the only button; Esc is ignored and there is no title-bar close button.
frmETrade::frmETrade(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmETrade"));
    setWindowTitle(QStringLiteral("ETrade Login Information "));
    setModal(true);
    setFont(plat::twipsFont(8.25));
    setFixedSize(twips(0, 0, 6360, 4080).size());

    Label1 = new plat::Label(QStringLiteral("IMPORTANT E*TRADE LOGIN INFO"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(plat::twipsFont(9.75, true));
    Label1->setGeometry(twips(120, 120, 6120, 300));
    Label2 = new plat::Label(QStringLiteral(
        "When you login to E*Trade, you will be asked if you want a cookie installed on your PC.  It is suggested "
        "that you accept the cookie.  Accepting the cookie means E*Trade will remember you and you won't have to "
        "login to E*Trade again."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label2->setGeometry(twips(120, 540, 6120, 900));
    Label3 = new plat::Label(QStringLiteral(
        "WHETHER YOU DECIDE TO ACCEPT THE COOKIE OR NOT, YOU MUST STILL COMPLETE LOGON BY ANSWERING THE QUESTION ON "
        "COOKIES AND PRESSING THE \"GO TO ETRADE\" BUTTON.  FAILURE TO DO THIS MAY RESULT IN SYSTEM LOCKUP."), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    Label3->setGeometry(twips(120, 1560, 6120, 1080));
    chkNoShow = new QCheckBox(QStringLiteral("Don't tell me about this again"), this);
    chkNoShow->setObjectName(QStringLiteral("chkNoShow"));
    chkNoShow->setGeometry(twips(120, 2880, 3600, 315));
    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command1->setGeometry(twips(2580, 3420, 1215, 375));
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
    centre(this);
}

void frmETrade::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

WindowLoginPrompt::~WindowLoginPrompt()
{
    // QPointer is null if the window was already deleted, so it is never deleted twice.
    if (login_) delete login_.data();
}

bool WindowLoginPrompt::showCookieAdvice()
{
    frmETrade advice;
    advice.exec();
    // True means the user asked not to see this advice again.
    return advice.chkNoShow->isChecked();
}

void WindowLoginPrompt::preload(const LoginRequest& request)
{
    // A window that is already loaded is kept, so showLogin reuses it and the page may already
    // have loaded.
    if (login_) return;
    login_ = new frmLogin();
    login_->Form_Load(request);
}

LoginAnswer WindowLoginPrompt::showLogin(const LoginRequest& request)
{
    if (!login_) {
        login_ = new frmLogin();
        login_->Form_Load(request);
    }
    login_->exec();
    // If the window was destroyed during exec, the QPointer is null and a fixed answer is returned
    // in place of the window's own.
    LoginAnswer a = login_ ? login_->answer() : LoginAnswer{true, {}, {}, {}};
    // A button unloads the window; the next round loads it again.
    if (login_) login_->deleteLater();
    login_.clear();
    return a;
}

QStringList WindowLoginPrompt::currentCookies()
{
    // Empty while no profile exists; asking does not create one.
    return LoginCookies::haveProfile() ? LoginCookies::lines() : QStringList();
}

} // namespace tradelatch
