#pragma once
// Windows of a program, found by name the way the programs address each other:
// "is window X open", create on first use, unload, the active window.
#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QEventLoop;
class QMdiArea;
class QShortcut;

class QPushButton;

namespace plat {

// Base of every window. The object name is the window's name (frmRK, frmGlimmerbay ...).
//
// How the desktop sees a window follows from how it is shown: shown modally
// (showModal) it is a dialog, transient for its owner; shown on its own (show) it is a
// frame; an MDI child is a pane of the main window. Enter and Escape work as on any
// desktop in a dialog or a frame:
// - Enter presses the button that has the focus, else the window's default button
//   (the visible, enabled push button with setDefault(true)). The default button is
//   pressed as a click presses it: the focus moves to it first, so the box the user
//   was in runs its leave-box step (its FocusOut check) before the button acts, and a
//   check that keeps the focus in its box keeps the button unpressed. When the button
//   leaves the window open with the focus on it, the focus returns to that box.
//   A text box's own Enter handling must not press the default button as well: leave
//   Enter to the window.
// - Escape presses the cancel button (setCancelButton), else closes the window when
//   it is set to (setEscapeCloses); otherwise it does nothing, so that no stray key
//   drops what the user typed.
// The window's title is its caption alone: setApplicationTitle names the program
// without its name being added to every title.
//
// A frame shown while the program has a frame owner (its main window, see
// Forms::setFrameOwner) is owned by it, as a tool window of any desktop program: it
// stays above the owner when the user clicks the owner, and goes with it when the owner
// is minimised, while it keeps a frame of its own (its own caption and buttons).
//
// F1 in a frame with a help topic opens the help page at that topic (plat::showHelp).
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(const QString& name, QWidget* parent = nullptr);
    ~Form() override;
    QString name() const { return objectName(); }

    // Hooks, run by the registry.
    virtual void Form_Load() {}
    // Set cancel to true to keep the window.
    virtual void Form_Unload(bool& cancel) { (void)cancel; }
    virtual void Form_Resize() {}
    virtual void Form_Activate() {}

    bool isLoaded() const { return loaded_; }

    // Show modeless (inside the main window's MDI area when it has one and
    // the window is an MDI child), or modal (runs a local event loop until unloaded
    // or hidden). A window not loaded yet is registered and loaded first (Form_Load).
    void show();
    void showModal(QWidget* owner = nullptr);
    bool mdiChild() const { return mdiChild_; }
    void setMdiChild(bool v) { mdiChild_ = v; }
    // The frame the window has on screen: its MDI subwindow when it is shown in the
    // MDI area, else the window itself. Moving or resizing an MDI child window moves
    // or resizes its subwindow.
    QWidget* frame() const;

    // The button Escape presses (enabled and visible at the time), or nullptr.
    void setCancelButton(QAbstractButton* b) { cancel_ = b; }
    QAbstractButton* cancelButton() const { return cancel_; }
    // Escape closes (unloads) the window when it has no cancel button; for windows
    // where closing loses nothing.
    void setEscapeCloses(bool v) { escapeCloses_ = v; }
    // The push button Enter presses when no button has the focus: the visible, enabled
    // one of this window marked default. nullptr when there is none.
    QPushButton* defaultButton() const;
    // Shown modally: a dialog to the desktop (else a frame, or a pane when an MDI child).
    bool isDialog() const { return windowType() == Qt::Dialog; }

    // The help topic F1 opens while the window is a frame or a dialog (0: none; F1
    // then does nothing here). An MDI child leaves F1 to the main window.
    void setHelpContextId(int topic);
    int helpContextId() const { return helpTopic_; }
    // False for a frame that the desktop shows on its own, owned by no window.
    void setOwnedByFrameOwner(bool v) { ownedByFrameOwner_ = v; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    friend class Forms;
    bool loaded_ = false;
    bool unloading_ = false;
    bool mdiChild_ = false;
    bool syncingFrame_ = false;
    QEventLoop* modalLoop_ = nullptr;
    QPointer<QWidget> sub_;   // the QMdiSubWindow holding an MDI child
    QPointer<QAbstractButton> cancel_;
    bool escapeCloses_ = false;
    int helpTopic_ = 0;
    QShortcut* help_ = nullptr;
    bool ownedByFrameOwner_ = true;
    void fitFrame();
    void takeOwner();
    bool ownsKeysOf(QWidget* w) const;
    void pressAsClicked(QPushButton* b);
};

// Names the program: the default title of its message boxes. Window titles stay the
// windows' captions alone (nothing appends the program's name to them).
void setApplicationTitle(const QString& title);

class Forms {
public:
    using Factory = std::function<Form*()>;
    // A window that the program can build. Windows without a factory simply do not exist yet.
    static void registerFactory(const QString& name, Factory f);
    static bool canCreate(const QString& name);

    // The open window of that name, or nullptr (opens nothing).
    static Form* find(const QString& name);
    template <class T> static T* findAs(const QString& name) { return qobject_cast<T*>(find(name)); }
    // The open window, or a new one loaded from its factory (Form_Load runs). nullptr when unknown.
    static Form* load(const QString& name);
    template <class T> static T* loadAs(const QString& name) { return qobject_cast<T*>(load(name)); }
    // Runs Form_Unload, then destroys the window (later; the registry forgets it at
    // once, so find() no longer sees it). False when the window cancelled.
    static bool unload(const QString& name);
    static bool unload(Form* f);
    // Unloads every open window (children first, then the rest).
    static void unloadAll();
    // The active window: the active MDI child when the main window is active, else the active top-level window.
    static Form* activeForm();
    static QList<Form*> openForms();

    // The MDI area of the main window; MDI children are placed there.
    static void setMdiArea(QMdiArea* area);
    static QMdiArea* mdiArea();
    // The window that owns the frames the program shows (its main window), or nullptr
    // (frames owned by nobody, as in a program without a main window). Frames shown
    // from now on are owned by it; null when it is gone.
    static void setFrameOwner(QWidget* owner);
    static QWidget* frameOwner();
    // Registers a window built outside the registry (a main window) and runs its
    // Form_Load once, as load() does.
    static void adopt(Form* f);
};

} // namespace plat
