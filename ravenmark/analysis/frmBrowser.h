#pragma once
// The browser window: a symbol's news, research or message board on the site of its
// market, and a small general browser (address box, back, forward, stop, refresh,
// home, search). Opened afresh by its openers with ViewMode set to "News", "Research"
// or "Messages"; the symbol comes from Symbol Properties when it is loaded, else from
// the watch grid. The addresses are worked out in fncBrowserPages; the pages show in a
// web view on a profile of its own that keeps cookies and cache in memory only.
#include "platform/Forms.h"
#include "ravenmark/analysis/fncBrowserPages.h"
#include <QString>

class QComboBox;
class QLabel;
class QRadioButton;
class QToolBar;
class QAction;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace rk {

class frmBrowser : public plat::Form {
    Q_OBJECT
public:
    frmBrowser();
    ~frmBrowser() override;

    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(bool& cancel) override;

    // The profile every browser window shares: off the record (cookies and cache in
    // memory, nothing on disk), one per process.
    static QWebEngineProfile* profile();

    // Opens the page of the ticked kind for the symbol box's text (nothing for an
    // empty box or no kind), notes its address in the address box and shows the
    // symbol as the sites know it in the symbol box.
    void NavigateToSymbolPage();
    // The address box: navigates to its text when it is an http(s) address, or an
    // address without a scheme (opened as http, and shown so), and adds that address,
    // lower-cased, to the end of its list. Any other text is refused with a message
    // that says why.
    void cboAddress_Click();
    // Enter in the symbol box: capitals, the page, the focus back in the box.
    void cmbRK_Enter();
    // A toolbar button by its key: "Back", "Forward", "Stop", "Refresh", "Home", "Search".
    void tbToolBar_ButtonClick(const QString& key);

    int helpContextId() const { return 30000; }
    BrowserPage page() const;
    QString market() const { return mMarket; }
    QString sentSymbol() const { return mSymbol; }
    QString startSymbol() const { return mStartSymbol; }
    // Why no page can be shown (the browser engine cannot start here), or empty.
    QString engineRefusal() const { return refusal_; }

    QToolBar* tbToolBar = nullptr;
    QAction *actBack = nullptr, *actForward = nullptr, *actStop = nullptr, *actRefresh = nullptr,
            *actHome = nullptr, *actSearch = nullptr;
    QComboBox* cmbRK = nullptr;
    QRadioButton *optNews = nullptr, *optResearch = nullptr, *optMessageBoard = nullptr;
    QWidget* picAddress = nullptr;
    QLabel* lblAddress = nullptr;
    QComboBox* cboAddress = nullptr;
    QWebEngineView* brwWebBrowser = nullptr;   // null when the engine cannot start
    QLabel* lblNoBrowser = nullptr;            // says why, in its place

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void navigate(const QString& address);
    void navigateTo(const BrowserAddress& address);
    void showTitle();
    void setPage(BrowserPage page);

    QString mStartSymbol, mSymbol, mMarket;
    QString refusal_;
    bool loading_ = false;
    bool closing_ = false;
};

} // namespace rk
