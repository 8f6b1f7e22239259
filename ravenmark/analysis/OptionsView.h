#pragma once
// The view of the options window: a text view that shows a page and does nothing
// else. It runs no script, follows no link and loads nothing: a picture or a style
// sheet a page names, local or remote, is asked for (see `asked`) and given nothing,
// so no file of the computer is read for a page.
//
// The service's answer (showAnswer) is never laid out as it came: its table is read
// into a tree and the page is written from the tree (fncOptions), so the layout sees
// only markup within known bounds. A page past a bound of the tree is not shown: the
// view says why (pageNotShown).
//
// A small table (at most kShownAtOnce characters) is read, written and shown at once.
// A larger one never holds the window for long: it is read and written on a thread
// of its own (the page in view stays meanwhile), where each table of the written page
// is laid out whole for its column widths and then cut into slices of a few rows,
// each slice a table of its own with the whole table's column widths, so that the
// rows line up from one slice to the next. The page then goes in view a few
// paragraphs and slices at a time, as many as are laid out in about 15 ms, with the
// window's events handled in between. A page of that size keeps the width the view
// had when it came: sizing the window leaves a margin or gives a scroll bar, and
// never lays the whole page out again.
//
// A page that is not wholly in view within kGiveUpMs is given up: a timer of the
// window's thread gives it up then, even while the thread reading it is still within
// one step, and says so. The thread that reads a page stops between its steps (a
// piece of the parse, the layout, a slice) when the page is not wanted (another
// page given, given up, the view gone, the program ending).
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <atomic>
#include <memory>

namespace rk {

class OptionsView : public QTextBrowser {
    Q_OBJECT
public:
    explicit OptionsView(QWidget* parent = nullptr);
    ~OptionsView() override;

    // The largest page (in characters) shown at once; a longer one is read apart
    // and shown in slices.
    static constexpr qsizetype kShownAtOnce = 16 * 1024;
    // A page not wholly in view this long after it was given is given up.
    static constexpr int kGiveUpMs = 10000;
    // A shorter time for the tests (0 restores kGiveUpMs).
    static void SetGiveUpForTesting(int ms);

    // Shows a page of the program's own (the placeholder, a red page) in place of the
    // one in view (and of one still on its way).
    void showPage(const QString& html);
    // Shows the table of the service's answer (an answer whose outcome is Table): the
    // page written from its tree.
    void showAnswer(const QString& answer);
    // The last page given is wholly in view.
    bool pageComplete() const { return complete_; }
    // The page written for the last answer (empty until it is written).
    const QString& writtenPage() const { return written_; }
    // The last page was shown at once, in one step of the window's thread.
    bool shownAtOnce() const { return shownAtOnce_; }
    // The longest the view has held the window's thread in one step, by its own clock.
    qint64 longestHoldMs() const { return longestHoldMs_; }

    QVariant loadResource(int type, const QUrl& name) override;
    // Every resource a page asked for, as it was named.
    QStringList asked;

    struct ReadPage;

signals:
    // The page for the last answer is written (writtenPage).
    void pageWritten(const QString& html);
    // The last page given is now wholly in view.
    void pageShown();
    // The last page given is not shown, for the reason given (a message for the user).
    void pageNotShown(const QString& why);

private:
    void showAtOnce(const QString& html);
    // Reads a page on a thread: the answer (written false) or a written page.
    void startReading(const QString& text, bool written);
    void refuse(const QString& why);
    void noteHold(const QElapsedTimer& clock);
    void beginFilling(std::shared_ptr<ReadPage> page);
    void fillSome();
    void stopFilling();
    void finished();
    void giveUp();

    quint64 generation_ = 0;
    bool complete_ = true;
    bool shownAtOnce_ = false;
    qint64 longestHoldMs_ = 0;
    QString written_;
    std::shared_ptr<ReadPage> filling_;
    QPointer<QTextDocument> own_;   // the document of a page shown in slices
    QTimer fillTimer_;
    QTimer giveUpTimer_;   // gives up a page not wholly in view in time
    QDeadlineTimer deadline_;
    // Set when the page being read is no longer wanted.
    std::shared_ptr<std::atomic<bool>> unwanted_;
};

} // namespace rk
