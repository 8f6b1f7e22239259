#pragma once
// The view of the options window: a text view that shows a page and does nothing
// else. It runs no script, follows no link and loads nothing: a picture or a style
// sheet the page names, local or remote, is asked for (see `asked`) and given
// nothing, so no file of the computer is read for a page.
//
// A small page is shown at once. A larger one never holds the window for long: it is
// read on a thread of its own (the page in view stays meanwhile), where each of its
// tables is laid out whole for its column widths and then cut into slices of a few
// rows, each slice a table of its own with the whole table's column widths, so that
// the rows line up from one slice to the next. The page then goes in view a few
// paragraphs and slices at a time, as many as are laid out in about 15 ms, with the
// window's events handled in between. A page of that size keeps the width the view
// had when it came: sizing the window leaves a margin or gives a scroll bar, and
// never lays the whole page out again.
//
// A page past the bounds of the layout (fncOptions) is not laid out: the view keeps
// the page in view and says why (pageNotShown); the view checks the bounds itself
// unless the page's giver has (showCheckedPage). Nor is a page that is not wholly in
// view within kGiveUpMs: a timer of the window's thread gives it up then, even while
// the thread reading it is still within one long step, and says so. The thread that
// reads a page stops between its steps once the page is no longer wanted (another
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

    // Shows a page in place of the one in view (and of one still on its way).
    void showPage(const QString& html);
    // The same for a page whose markup is known to be within the bounds of the layout
    // (OptionsMarkupExcess gave None for it).
    void showCheckedPage(const QString& html);
    // The last page given is wholly in view.
    bool pageComplete() const { return complete_; }

    QVariant loadResource(int type, const QUrl& name) override;
    // Every resource a page asked for, as it was named.
    QStringList asked;

    struct ReadPage;

signals:
    // The last page given is now wholly in view.
    void pageShown();
    // The last page given is not shown, for the reason given (a message for the user).
    void pageNotShown(const QString& why);

private:
    void beginFilling(std::shared_ptr<ReadPage> page);
    void fillSome();
    void stopFilling();
    void finished();
    void giveUp();

    quint64 generation_ = 0;
    bool complete_ = true;
    std::shared_ptr<ReadPage> filling_;
    QPointer<QTextDocument> own_;   // the document of a page shown in slices
    QTimer fillTimer_;
    QTimer giveUpTimer_;   // gives up a page not wholly in view in time
    QDeadlineTimer deadline_;
    // Set when the page being read is no longer wanted.
    std::shared_ptr<std::atomic<bool>> unwanted_;
};

} // namespace rk
