// The window registry: find, load, unload, the active window, modal windows and
// MDI children, on real widgets.
#include "platform/Forms.h"
#include "platform/Shell.h"
#include "tests/support/TestSupport.h"
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace plat;
using testsupport::waitFor;

namespace {

QStringList journal;   // "Load name", "Unload name", "Activate name"

class TestForm : public Form {
    Q_OBJECT
public:
    explicit TestForm(const QString& name) : Form(name) { resize(200, 150); }
    void Form_Load() override { ++loads; journal << "Load " + name(); }
    void Form_Unload(bool& cancel) override
    {
        journal << "Unload " + name();
        cancel = keep;
    }
    void Form_Resize() override { ++resizes; }
    void Form_Activate() override { ++activations; journal << "Activate " + name(); }
    int loads = 0, resizes = 0, activations = 0;
    bool keep = false;
};

class MainForm : public TestForm {
    Q_OBJECT
public:
    MainForm() : TestForm("frmMain")
    {
        area = new QMdiArea(this);
        auto* lay = new QVBoxLayout(this);
        lay->addWidget(area);
        resize(800, 600);
    }
    QMdiArea* area;
};

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        journal.clear();
        for (const char* n : {"frmA", "frmB", "frmC", "frmChild1", "frmChild2"})
            Forms::registerFactory(n, [n] { return new TestForm(n); });
    }
    void TearDown() override
    {
        for (Form* f : Forms::openForms())
            if (auto* t = qobject_cast<TestForm*>(f)) t->keep = false;
        Forms::unloadAll();
        Forms::setMdiArea(nullptr);
        Forms::setFrameOwner(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static TestForm* load(const char* name) { return qobject_cast<TestForm*>(Forms::load(name)); }
    // A main window with an MDI area, registered as the programs do with theirs.
    MainForm* makeMain()
    {
        auto* m = new MainForm;
        Forms::adopt(m);
        Forms::setMdiArea(m->area);
        m->show();
        return m;
    }
    static TestForm* child(const char* name)
    {
        TestForm* c = load(name);
        c->setMdiChild(true);
        return c;
    }
};

TEST_F(FormsTest, LoadCreatesOnceAndUnloadForgetsAtOnce)
{
    EXPECT_EQ(Forms::find("frmA"), nullptr);
    EXPECT_TRUE(Forms::canCreate("frmA"));
    EXPECT_FALSE(Forms::canCreate("frmNone"));
    EXPECT_EQ(Forms::load("frmNone"), nullptr);

    TestForm* a = load("frmA");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->objectName(), "frmA");
    EXPECT_TRUE(a->isLoaded());
    EXPECT_FALSE(a->isVisible());   // loading does not show
    EXPECT_EQ(load("frmA"), a);
    EXPECT_EQ(Forms::find("FRMA"), a);
    EXPECT_EQ(Forms::findAs<TestForm>("frmA"), a);
    EXPECT_EQ(a->loads, 1);
    EXPECT_EQ(Forms::openForms(), QList<Form*>{a});

    QPointer<TestForm> gone(a);
    EXPECT_TRUE(Forms::unload("frmA"));
    EXPECT_EQ(Forms::find("frmA"), nullptr);   // before the window is actually destroyed
    EXPECT_TRUE(Forms::openForms().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());

    TestForm* again = load("frmA");
    EXPECT_EQ(again->loads, 1);
    EXPECT_EQ(journal, QStringList({"Load frmA", "Unload frmA", "Load frmA"}));
    EXPECT_TRUE(Forms::unload("frmNotOpen"));

    // Showing an unloaded window through an old pointer loads it again.
    QPointer<TestForm> same(again);
    Forms::unload(again);
    same->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(same.isNull());
    EXPECT_EQ(Forms::find("frmA"), same);
    EXPECT_EQ(same->loads, 2);
    EXPECT_TRUE(Forms::unload(same));
    EXPECT_EQ(Forms::find("frmA"), nullptr);
}

TEST_F(FormsTest, CloseBoxUnloadsAndCancelKeepsTheWindow)
{
    TestForm* a = load("frmA");
    a->show();
    a->keep = true;
    EXPECT_FALSE(Forms::unload(a));
    EXPECT_FALSE(a->close());
    EXPECT_EQ(Forms::find("frmA"), a);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(journal.count("Unload frmA"), 2);

    a->keep = false;
    EXPECT_TRUE(a->close());
    EXPECT_EQ(Forms::find("frmA"), nullptr);
    EXPECT_EQ(journal.count("Unload frmA"), 3);
}

TEST_F(FormsTest, ActiveFormFollowsShowAndUnload)
{
    EXPECT_EQ(Forms::activeForm(), nullptr);
    TestForm* a = load("frmA");
    TestForm* b = load("frmB");
    a->show();
    EXPECT_EQ(Forms::activeForm(), a);
    b->show();
    EXPECT_EQ(Forms::activeForm(), b);
    Forms::unload(b);
    EXPECT_EQ(Forms::activeForm(), a);
    a->hide();
    EXPECT_EQ(Forms::activeForm(), nullptr);
    a->show();
    // The window system's activation arrives later and runs Form_Activate once.
    EXPECT_TRUE(waitFor([&] { return a->activations > 0; }));
    EXPECT_EQ(Forms::activeForm(), a);
}

TEST_F(FormsTest, ModalRunsUntilUnloadedOrHidden)
{
    TestForm* a = load("frmA");
    a->show();
    TestForm* c = load("frmC");
    Form* activeDuring = nullptr;
    bool modalDuring = false;
    QTimer::singleShot(0, [&] {
        activeDuring = Forms::activeForm();
        modalDuring = QApplication::activeModalWidget() == c;
        Forms::unload("frmC");
    });
    c->showModal(a);
    EXPECT_EQ(activeDuring, c);
    EXPECT_TRUE(modalDuring);
    EXPECT_EQ(Forms::find("frmC"), nullptr);
    EXPECT_EQ(Forms::activeForm(), a);

    // Hiding returns too; the window stays loaded.
    TestForm* b = load("frmB");
    QTimer::singleShot(0, [b] { b->hide(); });
    b->showModal();
    EXPECT_EQ(Forms::find("frmB"), b);
    EXPECT_EQ(b->windowModality(), Qt::NonModal);

    // The close box of a modal window unloads it and returns.
    QTimer::singleShot(0, [b] { b->close(); });
    b->showModal();
    EXPECT_EQ(Forms::find("frmB"), nullptr);
}

TEST_F(FormsTest, MdiChildrenLiveInTheMainWindowsArea)
{
    MainForm* m = makeMain();
    EXPECT_EQ(Forms::activeForm(), m);   // no child yet

    TestForm* c1 = child("frmChild1");
    c1->resize(300, 200);
    c1->show();
    auto* sub1 = qobject_cast<QMdiSubWindow*>(c1->frame());
    ASSERT_NE(sub1, nullptr);
    EXPECT_TRUE(m->area->subWindowList().contains(sub1));
    EXPECT_EQ(c1->size(), QSize(300, 200));
    EXPECT_EQ(Forms::activeForm(), c1);
    EXPECT_EQ(c1->activations, 1);

    TestForm* c2 = child("frmChild2");
    c2->show();
    EXPECT_EQ(Forms::activeForm(), c2);
    m->area->setActiveSubWindow(sub1);
    EXPECT_EQ(Forms::activeForm(), c1);
    EXPECT_EQ(c1->activations, 2);

    // Placing the window places its subwindow.
    c1->move(10, 20);
    EXPECT_EQ(sub1->pos(), QPoint(10, 20));
    c1->resize(250, 120);
    EXPECT_EQ(c1->size(), QSize(250, 120));
    EXPECT_EQ(c1->geometry(), sub1->contentsRect());

    // The subwindow's close box unloads the window.
    QPointer<QMdiSubWindow> gone(sub1);
    sub1->close();
    EXPECT_EQ(Forms::find("frmChild1"), nullptr);
    EXPECT_EQ(Forms::activeForm(), c2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());

    // Unloading everything takes the children first.
    child("frmChild1")->show();
    journal.clear();
    Forms::unloadAll();
    EXPECT_EQ(journal.indexOf("Unload frmMain"), journal.size() - 1);
    EXPECT_EQ(journal.count(), 3);
    EXPECT_TRUE(Forms::openForms().isEmpty());
}

TEST_F(FormsTest, ResizeRunsFormResize)
{
    TestForm* a = load("frmA");
    a->show();
    const int before = a->resizes;
    a->resize(320, 240);
    EXPECT_GT(a->resizes, before);
}

QAccessible::Role roleOf(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->role(); }

// A modal window is a dialog owned by the window it was opened from, a window shown on
// its own a frame, an MDI child a pane; titles are the captions alone.
TEST_F(FormsTest, DesktopSeesDialogsFramesAndPanes)
{
    MainForm* m = makeMain();
    EXPECT_EQ(roleOf(m), QAccessible::Window);
    TestForm* a = load("frmA");
    a->setWindowTitle("Polling Frequency");
    a->show();
    EXPECT_EQ(roleOf(a), QAccessible::Window);
    TestForm* pane = child("frmChild1");
    pane->show();
    EXPECT_EQ(roleOf(pane), QAccessible::Client);

    TestForm* c = load("frmC");
    QAccessible::Role during = QAccessible::NoRole;
    QWindow* owner = nullptr;
    bool modalState = false;
    QTimer::singleShot(0, [&] {
        during = roleOf(c);
        modalState = QAccessible::queryAccessibleInterface(c)->state().modal;
        owner = c->windowHandle() ? c->windowHandle()->transientParent() : nullptr;
        Forms::unload(c);
    });
    c->showModal(a);
    EXPECT_EQ(during, QAccessible::Dialog);
    EXPECT_TRUE(modalState);
    EXPECT_EQ(owner, a->windowHandle());

    // Without an owner named, the window the user was in owns it.
    TestForm* b = load("frmB");
    owner = nullptr;
    QTimer::singleShot(0, [&] {
        owner = b->windowHandle() ? b->windowHandle()->transientParent() : nullptr;
        Forms::unload(b);
    });
    a->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(a));
    b->showModal();
    EXPECT_EQ(owner, a->windowHandle());

    // The program's name is the message boxes' default title and is added to no window title.
    const QString before = QCoreApplication::applicationName();
    setApplicationTitle("Ravenmark");
    EXPECT_EQ(QCoreApplication::applicationName(), "Ravenmark");
    EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty());
    QCoreApplication::setApplicationName(before);
}

class KeyForm : public Form {
    Q_OBJECT
public:
    KeyForm() : Form("frmKeys")
    {
        box = new QLineEdit(this);
        text = new QPlainTextEdit(this);
        ok = new QPushButton("&OK", this);
        other = new QPushButton("&Other", this);
        cancel = new QPushButton("&Cancel", this);
        ok->setDefault(true);
        for (QPushButton* b : {ok, other, cancel})
            connect(b, &QPushButton::clicked, this, [this, b] { pressed << b->text(); });
    }
    QLineEdit* box;
    QPlainTextEdit* text;
    QPushButton *ok, *other, *cancel;
    QStringList pressed;
};

TEST_F(FormsTest, EnterPressesTheFocusedOrDefaultButtonAndEscapeTheCancelButton)
{
    auto* f = new KeyForm;
    Forms::adopt(f);
    f->show();
    auto key = [&](QWidget* at, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        f->pressed.clear();
        at->setFocus();
        QTest::keyClick(at, k, mods);
        return f->pressed.join(",");
    };
    EXPECT_EQ(key(f->box, Qt::Key_Return), "&OK");
    EXPECT_EQ(key(f->box, Qt::Key_Enter, Qt::KeypadModifier), "&OK");
    EXPECT_EQ(key(f->other, Qt::Key_Return), "&Other");
    EXPECT_EQ(key(f->text, Qt::Key_Return), "") << "a text of many lines keeps its Enter";
    EXPECT_EQ(f->text->toPlainText(), "\n");
    EXPECT_EQ(key(f->box, Qt::Key_Return, Qt::ControlModifier), "");
    f->ok->setEnabled(false);
    EXPECT_EQ(key(f->box, Qt::Key_Return), "") << "a disabled default button is not pressed";
    f->ok->setEnabled(true);

    // Escape: nothing without a cancel button, the cancel button while it is enabled.
    EXPECT_EQ(key(f->box, Qt::Key_Escape), "");
    f->setCancelButton(f->cancel);
    EXPECT_EQ(key(f->box, Qt::Key_Escape), "&Cancel");
    f->cancel->setEnabled(false);
    EXPECT_EQ(key(f->box, Qt::Key_Escape), "");
    EXPECT_EQ(Forms::find("frmKeys"), f);
    f->setCancelButton(nullptr);
    f->setEscapeCloses(true);
    key(f->box, Qt::Key_Escape);
    EXPECT_EQ(Forms::find("frmKeys"), nullptr);
}

// A box with a leave-box check: "bad" is refused and keeps the focus, as a LostFocus
// check does after its message.
class LeaveCheckForm : public Form {
    Q_OBJECT
public:
    LeaveCheckForm() : Form("frmLeaveCheck")
    {
        auto* lay = new QVBoxLayout(this);
        box = new QLineEdit(this);
        ok = new QPushButton("&OK", this);
        ok->setDefault(true);
        lay->addWidget(box);
        lay->addWidget(ok);
        box->installEventFilter(this);
        connect(ok, &QPushButton::clicked, this, [this] { steps << "OK " + box->text(); });
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == box && e->type() == QEvent::FocusOut) {
            steps << "leave " + box->text();
            box->setText(box->text().toUpper());
            if (box->text() == "BAD") box->setFocus();
        }
        return Form::eventFilter(o, e);
    }
    QLineEdit* box;
    QPushButton* ok;
    QStringList steps;
};

TEST_F(FormsTest, EnterRunsTheLeaveCheckOfTheBoxBeforeTheDefaultButton)
{
    auto* f = new LeaveCheckForm;
    Forms::adopt(f);
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    struct Case { const char* typed; const char* steps; };
    const Case cases[] = {
        // The box's own step first (it upper-cases), then the button sees its result.
        {"good", "leave good, OK GOOD"},
        // A refusing check keeps the focus in the box: the button is not pressed.
        {"bad", "leave bad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        f->box->setFocus();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->box; }));
        f->steps.clear();
        f->box->setText(c.typed);
        QTest::keyClick(f->box, Qt::Key_Return);
        EXPECT_EQ(f->steps.join(", ").toStdString(), c.steps);
        // The window stays open either way, with the keyboard in the box.
        EXPECT_EQ(QApplication::focusWidget(), f->box);
    }
    Forms::unload(f);
}

// The main window owns the frames the program shows: each stays above it on the
// desktop and goes with it when it is minimised (its transient parent), whatever
// window opened it. Dialogs keep the owner they were shown over; MDI children are
// panes; a frame that says so, and every frame while no owner is set, stays alone.
TEST_F(FormsTest, TheFrameOwnerOwnsEveryFrameShownOnItsOwn)
{
    auto owner = [](QWidget* w) -> QWindow* { return w->windowHandle() ? w->windowHandle()->transientParent() : nullptr; };
    MainForm* m = makeMain();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m));

    // No owner yet: a frame stands alone.
    TestForm* a = load("frmA");
    a->show();
    EXPECT_EQ(owner(a), nullptr);
    Forms::unload(a);

    Forms::setFrameOwner(m);
    EXPECT_EQ(Forms::frameOwner(), m);
    EXPECT_EQ(owner(m), nullptr);   // the owner is not its own
    a = load("frmA");
    a->show();
    EXPECT_EQ(owner(a), m->windowHandle());
    EXPECT_EQ(a->windowType(), Qt::Window);   // still a frame of its own
    // Opened from another frame, shown again after a hide, minimised and restored:
    // still the main window's.
    TestForm* b = load("frmB");
    b->activateWindow();
    b->show();
    EXPECT_EQ(owner(b), m->windowHandle());
    b->hide();
    b->showMinimized();
    b->showNormal();
    EXPECT_EQ(owner(b), m->windowHandle());

    // An MDI child is a pane of the main window, not a window it owns.
    TestForm* c = child("frmChild1");
    c->show();
    EXPECT_FALSE(c->isWindow());
    EXPECT_EQ(owner(c), nullptr);

    // A frame that stands alone by its own choice.
    TestForm* alone = load("frmC");
    alone->setOwnedByFrameOwner(false);
    alone->show();
    EXPECT_EQ(owner(alone), nullptr);
    Forms::unload(alone);

    // A dialog keeps the window it was shown over.
    TestForm* d = load("frmC");
    QWindow* dialogOwner = nullptr;
    QTimer::singleShot(0, d, [d, &dialogOwner, owner] {
        dialogOwner = owner(d);
        Forms::unload(d);
    });
    d->showModal(a);
    EXPECT_EQ(dialogOwner, a->windowHandle());

    // The owner gone: frames shown afterwards stand alone.
    Forms::unload(a);
    Forms::unload(b);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Forms::unload(m);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Forms::frameOwner(), nullptr);
    a = load("frmA");
    a->show();
    EXPECT_EQ(owner(a), nullptr);
}

// F1 in a frame or a dialog with a help topic opens the help page at that topic,
// wherever the focus is in the window; a window without a topic, and an MDI child
// (whose F1 belongs to the main window), open nothing.
TEST_F(FormsTest, F1OpensTheHelpPageAtTheWindowsTopic)
{
    testsupport::RecordingShell shell;
    setHelpFile("/install/ravenmark.html");

    auto* f = new LeaveCheckForm;   // a text box and a button
    f->setHelpContextId(27000);
    EXPECT_EQ(f->helpContextId(), 27000);
    Forms::adopt(f);
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    for (QWidget* focus : std::initializer_list<QWidget*>{f->box, f->ok}) {
        focus->setFocus();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == focus; }));
        QTest::keyClick(focus, Qt::Key_F1);
    }
    EXPECT_EQ(shell.opened, QStringList({"/install/ravenmark.html#topic27000", "/install/ravenmark.html#topic27000"}));
    Forms::unload(f);

    shell.opened.clear();
    TestForm* plain = load("frmA");
    plain->show();
    plain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(plain));
    QTest::keyClick(plain, Qt::Key_F1);
    EXPECT_TRUE(shell.opened.isEmpty());

    MainForm* m = makeMain();
    TestForm* c = child("frmChild1");
    c->setHelpContextId(13000);
    c->show();
    m->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));
    c->setFocus();
    QTest::keyClick(c, Qt::Key_F1);
    EXPECT_TRUE(shell.opened.isEmpty());

    setHelpFile({});
}

// With no browser to start, F1 says so and names the help page.
TEST_F(FormsTest, F1WithoutABrowserNamesTheHelpPage)
{
    testsupport::NoBrowserDesktop noBrowser;
    testsupport::ScriptedPrompter p;
    p.expect("No web browser could be started to show the help page:\n\n" + QDir::toNativeSeparators("/install/ravenmark.html")
             + "\n\nOpen it in a web browser yourself");
    setHelpFile("/install/ravenmark.html");
    auto* f = new LeaveCheckForm;
    f->setHelpContextId(27000);
    Forms::adopt(f);
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    QTest::keyClick(f->box, Qt::Key_F1);
    EXPECT_EQ(p.shown.size(), 1);
    Forms::unload(f);
    setHelpFile({});
}

} // namespace

#include "test_forms.moc"
