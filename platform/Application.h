#pragma once
// The application object of every program with windows. Its event dispatch is the
// one guard for errors that no handler of the program caught: a database error (or
// another error of our code) raised while a window handles an event is shown in a
// message box instead of ending the program, and the window goes on working.
//
// The box is shown once the event that failed has been dealt with (from the event
// loop that dispatched it, a window's modal loop included), never from inside the
// failed handler, and at most one at a time: an error raised while a box is shown
// or waiting to be shown is written to the program's log only, so a timer that
// keeps failing cannot stack boxes on boxes.
//
// Out of memory still ends the program: nothing can be shown then.
//
// Every label of exactly the class QLabel whose text format is left to Qt's guess is
// made plain text before it first shows: no label reads outside text as markup,
// whichever window made it (see PlainText.h).
//
// Qt's widget code is built without exception handling, so an error that unwinds
// through its event delivery skips that delivery's clean-up: each error shown this
// way leaves a few hundred bytes of Qt's behind. Errors are rare; the program going
// on is worth it.
#include <QApplication>
#include <exception>

namespace plat {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The text of the box for an error raised in an event handler.
    static QString errorText(const std::exception& e);

private:
    void report(const QString& text);
    void showPending();

    QString pending_;
    bool boxQueued_ = false;
    bool boxShowing_ = false;
};

} // namespace plat
