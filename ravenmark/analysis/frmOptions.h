#pragma once
// "Options Chain": the options chain of the watch grid's symbol, fetched once from
// the options-chain service when the window has loaded and shown as a page
// (fncOptions). Opened modally by the main window's Options Chain commands.
//
// The program's own pages are shown in a text view that runs no script, follows no
// link and loads nothing; the service's table is read in a process of its own and
// shown as item views built from what it reads (OptionsView), never as it came. The
// fetch has time-outs (connect 15 s, whole request 60 s); closing the window while it
// runs cancels it, and nothing more is said. An answer larger than kMaxAnswerBytes is
// not taken: the window says so and closes, as when no answer came; so is a table
// past a bound of its tree (fncOptions), one its reader could not read, and a page
// the view gives up on because it is not in view in time (OptionsView).
#include "ravenmark/analysis/OptionsView.h"
#include "ravenmark/analysis/fncOptions.h"
#include "platform/Forms.h"
#include <memory>

class QTimer;

namespace plat {
class Transfer;
}

namespace rk {

class frmOptions : public plat::Form {
    Q_OBJECT
public:
    frmOptions();
    ~frmOptions() override;

    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kRequestTimeoutMs = 60000;
    static constexpr qint64 kMaxAnswerBytes = 2 * 1024 * 1024;
    // Shorter time-outs for the tests of a service that never answers (0, 0 restores
    // the window's own).
    static void SetTimeoutsForTesting(int connectMs, int requestMs);

    void Form_Load() override;
    void Form_Unload(bool& cancel) override;
    void Form_Resize() override;
    // The one tick of the timer: shows the placeholder, fetches and shows the page,
    // or says that no answer came and closes.
    void Timer1_Timer();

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
    // Says why the page is not shown, and closes.
    void notShown(const QString& why);
    QString placeholderHtml() const;

    std::unique_ptr<plat::Transfer> Inet1;
    QString symbol_;
    QString url_;
    OptionsOutcome outcome_ = OptionsOutcome::NoAnswer;
    bool fetching_ = false;
    bool closing_ = false;
    QSize margin_;   // the window's band right of and below the view, in pixels
};

} // namespace rk
