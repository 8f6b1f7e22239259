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
#include <QElapsedTimer>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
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

    // Shows a page in place of the one in view (and of one still on its way).
    void showPage(const QString& html);
    // The last page given is wholly in view.
    bool pageComplete() const { return complete_; }

    QVariant loadResource(int type, const QUrl& name) override;
    // Every resource a page asked for, as it was named.
    QStringList asked;

    struct ReadPage;

signals:
    // The last page given is now wholly in view.
    void pageShown();

private:
    void beginFilling(std::shared_ptr<ReadPage> page);
    void fillSome();
    void stopFilling();
    void finished();

    quint64 generation_ = 0;
    bool complete_ = true;
    std::shared_ptr<ReadPage> filling_;
    QPointer<QTextDocument> own_;   // the document of a page shown in slices
    QTimer fillTimer_;
};

} // namespace rk
