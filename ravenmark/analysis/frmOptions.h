#pragma once
// "Options Chain": the options chain of the watch grid's symbol, fetched once from
// the options-chain service when the window has loaded and shown as a page
// (fncOptions). Opened modally by the main window's Options Chain commands.
//
// The page is shown in a text view that runs no script, follows no link and loads
// nothing from anywhere. The fetch has time-outs (connect 15 s, whole request 60 s);
// closing the window while it runs cancels it, and nothing more is said.
#include "ravenmark/analysis/fncOptions.h"
#include "platform/Forms.h"
#include <QTextBrowser>
#include <memory>

class QTimer;

namespace plat {
class Transfer;
}

namespace rk {

// The text view of the options page: links are not followed and no resource
// (image, style sheet) is loaded, local or remote.
class OptionsView : public QTextBrowser {
    Q_OBJECT
public:
    explicit OptionsView(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    // Every resource the page asked for, as it was named.
    QStringList asked;
};

class frmOptions : public plat::Form {
    Q_OBJECT
public:
    frmOptions();
    ~frmOptions() override;

    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kRequestTimeoutMs = 60000;
    // Shorter time-outs for the tests of a service that never answers (0, 0 restores
    // the window's own).
    static void SetTimeoutsForTesting(int connectMs, int requestMs);

    void Form_Load() override;
    void Form_Unload(bool& cancel) override;
    void Form_Resize() override;
    // The one tick of the timer: shows the placeholder, fetches and shows the page,
    // or says that no answer came and closes.
    void Timer1_Timer();

    // The page built from the answer (empty before it came).
    const QString& pageHtml() const { return mPageHtml; }
    OptionsOutcome outcome() const { return outcome_; }
    bool fetching() const { return fetching_; }
    // The symbol asked for and the address fetched.
    const QString& symbol() const { return symbol_; }
    const QString& requestUrl() const { return url_; }
    const plat::Transfer& transfer() const { return *Inet1; }

    QTimer* Timer1 = nullptr;
    OptionsView* WebBrowser1 = nullptr;

private:
    void showPage(const QString& html);
    QString placeholderHtml() const;

    std::unique_ptr<plat::Transfer> Inet1;
    QString mPageHtml;
    QString symbol_;
    QString url_;
    OptionsOutcome outcome_ = OptionsOutcome::NoAnswer;
    bool fetching_ = false;
    bool closing_ = false;
    QSize margin_;   // the window's band right of and below the view, in pixels
};

} // namespace rk
