#pragma once
// The view of the options window.
//
// The program's own pages (the placeholder, the red pages) are shown in a text view
// that runs no script, follows no link and loads nothing: a picture or a style sheet
// a page names, local or remote, is asked for (see `asked`) and given nothing.
//
// The service's answer (showAnswer) is never laid out as it came. The whole answer
// goes to the page's reader, a process of its own (the program "optionsparse" beside
// this one), with limits on its processor time and memory: it cuts the table out,
// takes the quote links out, makes the blue dark blue and reads the table into a
// tree. The window reads the reader's answer as it comes and never waits for it. The
// reader is ended at once when the view is given another page, when the page is given
// up, when the view goes and when the program ends; a reader that crashes, goes past
// its limits or answers what is not sheets leaves the page unread, and the view says
// so (pageNotShown).
//
// The reader answers the page as sheets (fncOptions): a grid per table of the page,
// lines for the text between them. The whole page is one item view over one model of
// the view's own: every sheet is a band of rows in it (spans within a band, a blank
// row between two bands, a line of text spanning every column), made once with the
// view and given each page's model. So the widgets do not grow with the page, and a
// step of the window's thread costs what it builds, counted: the model is filled from
// the reader's answer at most kMostCellsPerStep cells and kMostBytesPerStep bytes at a
// time, then its spans set, its rows sized (rows a cell spans fitted to its lines)
// and every line of every cell measured for its columns' widths, as it is drawn, a
// line at a time, at most kMostMeasuredCostPerStep of laying out in a step (a cell of
// many long lines is measured over several), each distinct line in each format laid
// out once (OptionsLineWidths), the window's events handled between steps. Only the
// cells in view are ever drawn, and a cell draws only its lines that are in view, at
// most kMostDrawnLines of them, each its whole grapheme clusters within
// kMostDrawnLineChars characters, ended with "…" when it is longer or wider than its
// column; so drawing costs what the window shows, not what a cell holds.
//
// A page not wholly in view within kGiveUpMs is given up: its reader is ended, what
// was built of it is dropped, and the view says so. The give-up is looked at by the
// clock before every step, so it takes effect within one, and by a precise timer set
// for the time (and set again for the rest when it fires before it) while no step
// runs.
#include <QElapsedTimer>
#include <QProcess>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QStackedLayout;
class QTableView;

namespace rk {

class OptionsPageModel;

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
    // The most a step of the window's thread builds: cells (a cell read, a span set,
    // a row sized or fitted to a cell spanning it, a line of a cell measured for its
    // columns' width, a cell's width spread over the columns it spans each count one),
    // and bytes of the reader's answer decoded and of the cells' text looked at; and a
    // step measuring widths lays out at most kMostMeasuredCostPerStep of the cells'
    // lines, counted as OptionsLineWidths::lineCost counts them (about as many
    // characters of a Latin script, an eighth of that of others), a line it has laid
    // out before counting nothing; the longest line drawn is within it.
    static constexpr int kMostCellsPerStep = 2000;
    static constexpr qsizetype kMostBytesPerStep = 512 * 1024;
    static constexpr qsizetype kMostMeasuredCostPerStep = 8192;
    // The most lines of a cell drawn (then a line of "…"), and UTF-16 units of a line
    // (whole grapheme clusters, then "…").
    static constexpr int kMostDrawnLines = 100;
    static constexpr qsizetype kMostDrawnLineChars = 1000;
    // The reader's limits: processor time (seconds) and address space (bytes).
    static constexpr int kReaderCpuSeconds = 4;
    static constexpr qint64 kReaderMemoryBytes = 512LL * 1024 * 1024;
    // The most bytes taken from the reader (more is not an answer of it).
    static constexpr qint64 kMostAnswerBytes = 64LL * 1024 * 1024;
    // A shorter time for the tests (0 restores kGiveUpMs).
    static void SetGiveUpForTesting(int ms);
    // The clock the give-up is looked at by (before each step, and when its timer
    // fires), in milliseconds since the page was given (empty: the view's own).
    static void SetClockForTesting(std::function<qint64(const OptionsView&)> msSinceGiven);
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
    // Lets go of the page in view and of one on its way (its reader ended), as the
    // window does when it closes, a step before the view itself goes: freeing a page's
    // spans and the view's widgets in one step would hold the window's thread for
    // the two together.
    void dropPage() { stopAll(); }

    // The text view of the program's own pages, and its document.
    OptionsOwnPage* ownPage() const { return own_; }
    QTextDocument* document() const;
    const QStringList& asked() const;
    // The item view of the answer's pages (one for the view's life); its model is the
    // page in it (an OptionsPageModel; none while no page is).
    QTableView* pageView() const { return table_; }

    // What the view did, counted: the most cells and bytes built in one step of the
    // window's thread, the cells built for the last page, the steps taken for it.
    int mostCellsInOneStep() const { return mostCellsInOneStep_; }
    qsizetype mostBytesInOneStep() const { return mostBytesInOneStep_; }
    qint64 cellsBuilt() const { return cellsBuilt_; }
    int steps() const { return steps_; }
    // The most laying out of lines (OptionsLineWidths::lineCost) done in one step, and
    // for the last page the lines laid out to measure them and the lines whose width
    // was known (the same line, in the same format, met before).
    qsizetype mostMeasuredInOneStep() const { return mostMeasuredInOneStep_; }
    qsizetype linesLaidOut() const { return linesLaidOut_; }
    qsizetype linesKnown() const { return linesKnown_; }
    // The longest step on the window's thread, and the time from the page given until
    // its reader had answered, by the view's own clock (for the benchmark).
    qint64 longestStepNs() const { return longestStepNs_; }
    qint64 readerNs() const { return readerNs_; }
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
    void dropModels();
    void readerFinished(int exitCode, QProcess::ExitStatus status);
    void buildSome();
    bool buildStep(Build& b, int& cells, qsizetype& bytes, qsizetype& measured);
    void refuse(const QString& why);
    void giveUp();
    void finished();
    qint64 msSinceGiven() const;

    QStackedLayout* stack_ = nullptr;
    OptionsOwnPage* own_ = nullptr;
    QTableView* table_ = nullptr;
    OptionsPageModel* shown_ = nullptr;   // the model in the view
    QProcess* reader_ = nullptr;
    QByteArray answer_;
    std::unique_ptr<Build> build_;
    QTimer stepTimer_;
    QTimer giveUpTimer_;
    QElapsedTimer given_;
    bool complete_ = true;
    int mostCellsInOneStep_ = 0;
    qsizetype mostBytesInOneStep_ = 0;
    qsizetype mostMeasuredInOneStep_ = 0;
    qsizetype linesLaidOut_ = 0, linesKnown_ = 0;
    qint64 cellsBuilt_ = 0;
    int steps_ = 0;
    qint64 longestStepNs_ = 0;
    qint64 readerNs_ = 0;
    qint64 lastReaderPid_ = 0;
    int readersStarted_ = 0;
};

} // namespace rk
