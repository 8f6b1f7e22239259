#pragma once
// The view of the options window.
//
// The program's own pages (the placeholder, the red pages) are shown in a text view
// that runs no script, follows no link and loads nothing: a picture or a style sheet
// a page names, local or remote, is asked for (see `asked`) and given nothing.
//
// The service's answer (showAnswer) is never laid out as it came. Its table section
// is read into a tree by the page's reader in a process of its own (the program
// "optionsparse" beside this one, fncOptions' OptionsParseMain), with limits on its
// processor time and memory; the window reads its answer as it comes and never waits
// for it. The reader is ended at once when the view is given another page, when the
// page is given up, when the view goes and when the program ends; a reader that
// crashes, goes past its limits or answers what is not sheets leaves the page unread,
// and the view says so (pageNotShown).
//
// The reader answers the page as sheets (fncOptions): a grid per table of the page,
// lines for the text between them. Each is shown as an item view over a model of the
// view's own (QTableView: spans, colours, bold, italic and alignment from the tree;
// the text of a cell as plain text), so a step of the window's thread costs what it
// builds: the models are built a few thousand cells at a time (kMostCellsPerStep, a
// cell read, a span set or a row sized counts one), the window's events handled
// between steps, and only the rows in view are ever laid out. Rows are as high as
// their lines; columns as wide as the widest text among the first rows.
//
// A page that is not wholly in view within kGiveUpMs is given up: its reader is
// ended, what was built of it is dropped, and the view says so.
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>
#include <memory>

class QScrollArea;
class QStackedLayout;
class QTableView;
class QVBoxLayout;

namespace rk {

class OptionsSheetModel;

// The text view of the program's own pages.
class OptionsOwnPage : public QTextBrowser {
    Q_OBJECT
public:
    explicit OptionsOwnPage(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    // Every resource a page asked for, as it was named.
    QStringList asked;
};

class OptionsView : public QWidget {
    Q_OBJECT
public:
    explicit OptionsView(QWidget* parent = nullptr);
    ~OptionsView() override;

    // A page not wholly in view this long after it was given is given up.
    static constexpr int kGiveUpMs = 10000;
    // The most cells a step of the window's thread builds.
    static constexpr int kMostCellsPerStep = 2000;
    // The reader's limits: processor time (seconds) and address space (bytes).
    static constexpr int kReaderCpuSeconds = 4;
    static constexpr qint64 kReaderMemoryBytes = 512LL * 1024 * 1024;
    // The most bytes taken from the reader (more is not an answer of it).
    static constexpr qint64 kMostAnswerBytes = 64LL * 1024 * 1024;
    // A shorter time for the tests (0 restores kGiveUpMs).
    static void SetGiveUpForTesting(int ms);
    // The reader program (empty: "optionsparse" beside the running program).
    static void SetReaderForTesting(const QString& program);
    static QString readerProgram();

    // Shows a page of the program's own (the placeholder, a red page) in place of the
    // one in view (and of one still on its way).
    void showPage(const QString& html);
    // Shows the table of the service's answer (an answer whose outcome is Table).
    void showAnswer(const QString& answer);
    // The last page given is wholly in view.
    bool pageComplete() const { return complete_; }

    // The text view of the program's own pages, and its document.
    OptionsOwnPage* ownPage() const { return own_; }
    QTextDocument* document() const;
    const QStringList& asked() const;
    // The item views of the answer's page in view, one per sheet, top to bottom.
    QList<QTableView*> sheetViews() const;
    // The plain text of the answer's page: a sheet's rows as lines, cells parted by tabs.
    QString sheetText() const;

    // What the view did, counted: the most cells built in one step of the window's
    // thread, the cells built for the last page, the steps taken for it.
    int mostCellsInOneStep() const { return mostCellsInOneStep_; }
    qint64 cellsBuilt() const { return cellsBuilt_; }
    int steps() const { return steps_; }
    // The longest step on the window's thread, by the view's own clock (for the benchmark).
    qint64 longestStepNs() const { return longestStepNs_; }
    // The reader's process id while one runs (0 otherwise), the id of the last one
    // started, and how many were started.
    qint64 readerPid() const;
    qint64 lastReaderPid() const { return lastReaderPid_; }
    int readersStarted() const { return readersStarted_; }

signals:
    // The last page given is now wholly in view.
    void pageShown();
    // The last page given is not shown, for the reason given (a message for the user).
    void pageNotShown(const QString& why);

private:
    struct Build;
    void stopAll();
    void endReader();
    void readerFinished(int exitCode, QProcess::ExitStatus status);
    void buildSome();
    void refuse(const QString& why);
    void giveUp();
    void finished();

    QStackedLayout* stack_ = nullptr;
    OptionsOwnPage* own_ = nullptr;
    QScrollArea* area_ = nullptr;
    QWidget* sheets_ = nullptr;   // the area's widget, rebuilt for every answer
    QVBoxLayout* sheetsLayout_ = nullptr;
    QProcess* reader_ = nullptr;
    QByteArray answer_;
    std::unique_ptr<Build> build_;
    QTimer stepTimer_;
    QTimer giveUpTimer_;
    bool complete_ = true;
    int mostCellsInOneStep_ = 0;
    qint64 cellsBuilt_ = 0;
    int steps_ = 0;
    qint64 longestStepNs_ = 0;
    qint64 lastReaderPid_ = 0;
    int readersStarted_ = 0;
};

} // namespace rk
