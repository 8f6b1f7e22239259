#include "platform/Application.h"
#include "platform/Database.h"
#include "platform/Events.h"
#include "platform/Prompter.h"
#include <SQLiteCpp/Exception.h>
#include <QLabel>
#include <QMetaObject>
#include <QThreadPool>
#include <new>

namespace plat {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application::~Application()
{
    // No job may run on while the application object and Qt's fonts go, and what the
    // last ones handed back is delivered (and so let go of) while Qt is whole. The jobs
    // are told to stop first, so this waits for the step each one is in, not its work.
    setBackgroundJobsStopping(true);
    backgroundJobs().waitForDone();
    setBackgroundJobsStopping(false);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

QString Application::errorText(const std::exception& e)
{
    QString what;
    if (const auto* db = dynamic_cast<const DbError*>(&e))
        what = QStringLiteral("Database error %1: %2").arg(db->number).arg(db->description);
    else if (dynamic_cast<const SQLite::Exception*>(&e))
        what = QStringLiteral("Database error %1: %2").arg(int(dbErrGeneric)).arg(QString::fromUtf8(e.what()));
    else
        what = QStringLiteral("Error: %1").arg(QString::fromUtf8(e.what()));
    return what + QStringLiteral("\r\n\r\nWhat you asked for was not completed. You can go on working.");
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // A label left to guess its text's format shows it plainly (see PlainText.h).
    if (event->type() == QEvent::Polish) {
        auto* label = qobject_cast<QLabel*>(receiver);
        if (label && label->metaObject() == &QLabel::staticMetaObject && label->textFormat() == Qt::AutoText)
            label->setTextFormat(Qt::PlainText);
    }
    // Only the innermost dispatch catches: what the failed handler's own window was
    // doing (a modal loop, a wait that yields) goes on from there.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        report(errorText(e));
    }
    return false;
}

void Application::report(const QString& text)
{
    if (boxQueued_ || boxShowing_) {
        qWarning("Not shown, another error is being reported: %s", qPrintable(text.section(QLatin1Char('\r'), 0, 0)));
        return;
    }
    pending_ = text;
    boxQueued_ = true;
    QMetaObject::invokeMethod(this, &Application::showPending, Qt::QueuedConnection);
}

void Application::showPending()
{
    if (!boxQueued_) return;
    const QString text = pending_;
    pending_.clear();
    boxQueued_ = false;
    boxShowing_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{boxShowing_};
    msgBox(text, vbExclamation | vbOKOnly);
}

} // namespace plat
