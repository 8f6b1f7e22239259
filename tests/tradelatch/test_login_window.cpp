// The login window in its two modes, the cookie advice, and the prompt that shows
// them; one test logs in through the loopback broker's page in the real browser.
#include "BrokerServer.h"
#include "tests/support/TestSupport.h"
#include "tradelatch/BrowserEngine.h"
#include "tradelatch/frmLogin.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

using namespace tradelatch;

using testsupport::whenShown;

namespace {
bool within(QWidget* child)
{
    const QRect inside(QPoint(0, 0), child->parentWidget()->size());
    return inside.contains(child->geometry());
}
} // namespace

TEST(LoginWindow, BasicAuthenticationModeAsksForUserIdAndMaskedPassword)
{
    frmLogin w;
    w.Form_Load({true, "Authorization Required"});
    EXPECT_EQ(w.windowTitle(), "Realtime Quotes Login");
    EXPECT_EQ(w.WebBrowser1, nullptr) << "no browser is started for a user id and password";
    EXPECT_FALSE(w.txtUserID->isHidden());
    EXPECT_FALSE(w.txtPassword->isHidden());
    EXPECT_EQ(w.txtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.cmdLogin->text(), "&Login");
    EXPECT_TRUE(w.cmdLogin->isDefault());
    EXPECT_EQ(w.lblInstructions->text(), "Enter User ID and Password below.  Then press the Login button . . . ");
    EXPECT_EQ(w.size(), QSize(433, 181));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    for (QWidget* c : {static_cast<QWidget*>(w.lblInstructions), static_cast<QWidget*>(w.lblUserID),
                       static_cast<QWidget*>(w.txtUserID), static_cast<QWidget*>(w.lblPassword),
                       static_cast<QWidget*>(w.txtPassword), static_cast<QWidget*>(w.cmdLogin),
                       static_cast<QWidget*>(w.cmdQuit)}) {
        EXPECT_TRUE(within(c)) << c->objectName().toStdString();
        EXPECT_GE(c->width(), c->sizeHint().width() - 2) << c->objectName().toStdString() << " clipped";
    }
    // Only the buttons close it.
    w.show();
    w.close();
    EXPECT_TRUE(w.isVisible());
    w.cmdQuit->click();
    EXPECT_FALSE(w.isVisible());
}

TEST(LoginWindow, ThePromptHandsBackWhatWasTypedOrQuit)
{
    WindowLoginPrompt prompt;
    whenShown("frmLogin", [](QWidget* w) {
        auto* f = static_cast<frmLogin*>(w);
        f->txtUserID->setText("ann");
        f->txtPassword->setText("s3cret");
        f->cmdLogin->click();
    });
    LoginAnswer a = prompt.showLogin({true, "Authorization Required"});
    EXPECT_FALSE(a.quit);
    EXPECT_EQ(a.userId, "ann");
    EXPECT_EQ(a.password, "s3cret");
    EXPECT_EQ(prompt.loaded(), nullptr) << "a button unloads the window";

    whenShown("frmLogin", [](QWidget* w) { static_cast<frmLogin*>(w)->cmdQuit->click(); });
    a = prompt.showLogin({true, "Authorization Required"});
    EXPECT_TRUE(a.quit);
    EXPECT_TRUE(a.userId.isEmpty());
}

TEST(LoginWindow, CookieAdviceTellsTheUserOnceTheyTickTheBox)
{
    WindowLoginPrompt prompt;
    QStringList texts;
    whenShown("frmETrade", [&](QWidget* w) {
        auto* f = static_cast<frmETrade*>(w);
        texts << f->windowTitle() << f->Label1->text() << f->chkNoShow->text() << f->Command1->text();
        EXPECT_TRUE(f->Label3->text().contains("\"GO TO ETRADE\""));
        for (QLabel* l : {f->Label1, f->Label2, f->Label3})
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->objectName().toStdString() << " clipped";
        f->chkNoShow->setChecked(true);
        f->Command1->click();
    });
    EXPECT_TRUE(prompt.showCookieAdvice());
    EXPECT_EQ(texts, QStringList({"ETrade Login Information ", "IMPORTANT E*TRADE LOGIN INFO",
                                  "Don't tell me about this again", "&OK"}));
    whenShown("frmETrade", [](QWidget* w) { static_cast<frmETrade*>(w)->Command1->click(); });
    EXPECT_FALSE(prompt.showCookieAdvice());
}

// Run as root, the browser engine starts only with its sandbox turned off; the
// check reads the process's user and environment before any part of it is made.
TEST(LoginWindow, TheBrowserStartsAsRootOnlyWithItsSandboxOff)
{
    struct Case {
        bool root, disableSet;
        const char* flags;
        bool starts;
    };
    const Case cases[] = {
        {false, false, "", true},
        {true, false, "", false},
        {true, true, "", true},
        {true, false, "--disable-gpu --no-sandbox", true},
        {true, false, "--disable-gpu\t--no-sandbox ", true},
        {true, false, "--no-sandboxes", false},
        {true, false, "--disable-gpu", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root ? "root " : "user ") + (c.disableSet ? "disabled " : "") + c.flags);
        const QString why = BrowserEngineRefusalFor(c.root, c.disableSet, c.flags);
        EXPECT_EQ(why.isEmpty(), c.starts);
        if (!c.starts) EXPECT_TRUE(why.contains("QTWEBENGINE_DISABLE_SANDBOX=1")) << why.toStdString();
    }
}

// When the engine cannot start, the login window makes no browser: it says why, only
// Quit closes it, and the prompt hands that reason back.
TEST(LoginWindow, ABrowserThatCannotStartIsNeverMadeAndTheWindowSaysWhy)
{
    SetBrowserEngineCheck([] { return QString("No browser here."); });
    struct Restore {
        ~Restore() { SetBrowserEngineCheck({}); }
    } restore;
    WindowLoginPrompt prompt;
    prompt.preload({false, "http://127.0.0.1:9/login"});
    frmLogin* w = prompt.loaded();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->WebBrowser1, nullptr);
    EXPECT_EQ(w->browserRefusal(), "No browser here.");
    EXPECT_EQ(w->lblInstructions->text(), "No browser here.");
    EXPECT_TRUE(within(w->lblInstructions));
    EXPECT_FALSE(w->cmdLogin->isEnabled());
    EXPECT_TRUE(prompt.currentCookies().isEmpty());

    whenShown("frmLogin", [](QWidget* f) { static_cast<frmLogin*>(f)->cmdQuit->click(); });
    const LoginAnswer a = prompt.showLogin({false, "http://127.0.0.1:9/login"});
    EXPECT_TRUE(a.quit);
    EXPECT_EQ(a.failure, "No browser here.");
}

// The broker's login page in the real browser: the cookie its login sets is handed
// to the quote requests that follow.
TEST(LoginWindow, BrowserLoginHandsTheSessionCookieOver)
{
#if defined(__SANITIZE_ADDRESS__)
    // The browser engine runs its own processes and allocator, uninstrumented, and
    // keeps its caches to the end of the process: the sanitizer build leaves it out.
    GTEST_SKIP() << "the browser engine is not run in the sanitizer build";
#endif
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    tltest::BrokerServer srv;
    const QString address = srv.url() + "/broker/wtr/login";
    WindowLoginPrompt prompt;
    prompt.preload({false, address});
    frmLogin* w = prompt.loaded();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->WebBrowser1, nullptr);
    EXPECT_FALSE(w->isVisible()) << "loaded, not shown";
    EXPECT_EQ(w->cmdLogin->text(), "&Login Complete");
    EXPECT_TRUE(w->txtUserID->isHidden());
    EXPECT_EQ(w->size(), QSize(618, 320));

    bool loaded = false;
    QObject::connect(w->WebBrowser1, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(testsupport::waitFor([&] { return loaded; }, std::chrono::seconds(60)));
    // The user logs in on the broker's page.
    loaded = false;
    w->WebBrowser1->page()->runJavaScript("document.forms[0].submit();");
    ASSERT_TRUE(testsupport::waitFor([&] { return loaded; }, std::chrono::seconds(60)));
    ASSERT_TRUE(testsupport::waitFor([&] { return !prompt.currentCookies().isEmpty(); }, std::chrono::seconds(30)));

    whenShown("frmLogin", [](QWidget* f) { static_cast<frmLogin*>(f)->cmdLogin->click(); });
    const LoginAnswer a = prompt.showLogin({false, address});
    EXPECT_FALSE(a.quit);
    ASSERT_FALSE(a.cookies.isEmpty());
    EXPECT_TRUE(a.cookies.join("\n").contains("wtrsession\topen")) << a.cookies.join("\n").toStdString();
    EXPECT_TRUE(a.userId.isEmpty());
    // The login itself went to the broker's page: its form was posted there, whatever
    // else the browser asked for on its own (an icon, say) before or after.
    const auto requests = srv.requests();
    const bool posted = std::any_of(requests.begin(), requests.end(), [](const auto& r) {
        return r.method == "POST" && r.path == "/broker/wtr/login";
    });
    EXPECT_TRUE(posted) << "no POST of the login form among " << requests.size() << " requests";
}
