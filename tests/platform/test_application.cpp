// The application's event dispatch: an error that no handler caught (a database
// error above all) is shown in a box, and the window it happened in goes on working,
// also inside a modal window's loop; boxes never pile up on each other.
#include "platform/Application.h"
#include "platform/Database.h"
#include "platform/Forms.h"
#include "tests/support/TestSupport.h"
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// These tests make errors unwind through Qt's event delivery on purpose. Qt's
// widget code is built without exception handling, so each such error leaves a few
// hundred bytes of Qt's behind (its event points, the reference counts of its
// guarded pointers), the known price of a guard that keeps the program alive. The
// leak check at exit would report them as this program's: it is off for this test
// program alone (every other test program keeps it).
extern "C" int __lsan_is_turned_off() { return 1; }
#endif

using testsupport::ScriptedPrompter;
using testsupport::waitFor;

namespace {

// A window with one button; its handler is what the test gives it.
class OneButtonWindow : public plat::Form {
public:
    OneButtonWindow() : plat::Form("frmOneButton")
    {
        button = new QPushButton("Count", this);
        button->setGeometry(10, 10, 100, 30);
        resize(200, 60);
        connect(button, &QPushButton::clicked, this, [this] {
            handler();
            ++completed;
        });
    }
    QPushButton* button = nullptr;
    std::function<void()> handler;
    int completed = 0;
};

class AppGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(qobject_cast<plat::Application*>(qApp), nullptr) << "the test main builds the programs' application";
        {
            SQLite::Database made(dir.filePath("t.db").toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            made.exec("CREATE TABLE Kept (n INTEGER)");
        }
        db = plat::Database::open(dir.filePath("t.db"));
    }
    // A click as the user makes it: through the application's event dispatch.
    static void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    QTemporaryDir dir;
    std::shared_ptr<plat::Database> db;
};

} // namespace

TEST_F(AppGuard, AnErrorInAHandlerIsShownAndTheWindowGoesOnWorking)
{
    struct Case {
        const char* what;
        std::function<void(plat::Database&)> fail;
        QString box;
    };
    const Case cases[] = {
        {"a read of a table another program dropped", [](plat::Database& d) { d.scalar("SELECT count(*) FROM T"); },
         "Database error 3000: no such table: T"},
        {"a write refused by the engine", [](plat::Database& d) { d.execute("INSERT INTO T VALUES (1)"); },
         "Database error 3000: no such table: T"},
        {"the engine reached directly", [](plat::Database& d) { d.raw().exec("DELETE FROM T"); },
         "Database error 3000: no such table: T"},
        {"another error of the program's code", [](plat::Database&) { (void)std::vector<int>().at(1); },
         "Error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* w = new OneButtonWindow;
        w->show();
        w->handler = [&] { c.fail(*db); };
        {
            ScriptedPrompter p;
            p.expect(c.box);
            click(w->button);
            ASSERT_TRUE(waitFor([&] { return p.shown.size() == 1; }));
            EXPECT_EQ(p.styles, QList<int>({plat::vbExclamation}));
            EXPECT_TRUE(p.shown[0].contains("You can go on working.")) << p.shown[0].toStdString();
        }
        EXPECT_EQ(w->completed, 0);
        EXPECT_TRUE(w->isVisible());

        // The same window, the same button: once the table is back, the click works.
        db->execute("CREATE TABLE T (n INTEGER)");
        w->handler = [&] { db->execute("INSERT INTO T VALUES (1)"); };
        {
            ScriptedPrompter p;
            click(w->button);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(w->completed, 1);
        EXPECT_EQ(db->scalar("SELECT count(*) FROM T").toInt(), 1);
        db->execute("DROP TABLE T");
        plat::Forms::unload(w);
        delete w;
    }
}

TEST_F(AppGuard, InsideAModalWindowTheErrorIsShownAndTheWindowStaysOpen)
{
    auto* w = new OneButtonWindow;
    w->handler = [&] { db->execute("UPDATE Missing SET n = 1"); };
    ScriptedPrompter p;
    p.expect("Database error 3000: no such table: Missing");
    bool stillOpenAfterBox = false;
    int step = 0;
    // Drives the window while its modal loop runs: a failing click, then (after the
    // box) a working one, then Close.
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step == 0 && w->isVisible()) {
            step = 1;
            click(w->button);
        } else if (step == 1 && p.shown.size() == 1) {
            step = 2;
            stillOpenAfterBox = w->isVisible() && plat::Forms::find("frmOneButton") == w;
            w->handler = [&] { db->execute("INSERT INTO Kept VALUES (1)"); };
            click(w->button);
        } else if (step == 2 && w->completed == 1) {
            step = 3;
            plat::Forms::unload(w);
        }
    });
    driver.start();
    // Should the steps stall, the window still closes and the checks below tell.
    QTimer::singleShot(std::chrono::seconds(10), w, [w] { plat::Forms::unload(w); });
    w->showModal();
    driver.stop();
    EXPECT_EQ(step, 3);
    EXPECT_TRUE(stillOpenAfterBox);
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Kept").toInt(), 1);
}

// The real box runs an event loop of its own: errors raised meanwhile (here a timer
// that fails at every tick) do not open boxes on top of it.
TEST_F(AppGuard, ErrorsWhileABoxIsUpDoNotStackBoxes)
{
    int ticks = 0, ticksWhileShown = 0, maxBoxes = 0;
    QStringList texts;
    QTimer failing;
    failing.setInterval(1);
    QObject::connect(&failing, &QTimer::timeout, [&] {
        ++ticks;
        throw plat::DbError(plat::dbErrLocked, "Could not use 't.db'; file already in use.");
    });
    // The user: reads each box and, once the timer has failed a good many times
    // under it, stops the failing work and presses OK.
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QList<QMessageBox*> boxes;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) boxes << b;
        maxBoxes = std::max(maxBoxes, int(boxes.size()));
        if (boxes.isEmpty()) return;
        QMessageBox* box = boxes.first();
        if (texts.size() < 2 && !box->property("seen").toBool()) {
            box->setProperty("seen", true);
            box->setProperty("ticksAtShow", ticks);
            texts << box->text();
        }
        if (failing.isActive()) {
            ticksWhileShown = ticks - box->property("ticksAtShow").toInt();
            if (ticksWhileShown < 20) return;
            failing.stop();
        }
        box->button(QMessageBox::Ok)->click();
    });
    user.start();
    failing.start();
    ASSERT_TRUE(waitFor([&] { return texts.size() == 1 && !failing.isActive() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(maxBoxes, 1);
    EXPECT_GE(ticksWhileShown, 20);
    EXPECT_TRUE(texts[0].startsWith("Database error 3045: Could not use 't.db'; file already in use."))
        << texts[0].toStdString();

    // Once it is closed, the next error has a box again.
    QTimer::singleShot(0, [] { throw std::runtime_error("the next one"); });
    ASSERT_TRUE(waitFor([&] { return texts.size() == 2 && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(texts[1].startsWith("Error: the next one"));
    EXPECT_EQ(maxBoxes, 1);
}
