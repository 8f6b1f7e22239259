#pragma once
// The realtime broker quote component: pricepeek(brokerage, [symbol]) quotes the
// user's realtime symbols of one broker from its quote pages into Watch and
// WatchHistory with their alerts (list mode), or hands one symbol's quote back
// through General\Hold (single mode). Created by ProgID "Tradelatch.clsTradelatch";
// every object of a process shares one run state.
#include "tradelatch/LoginPrompt.h"
#include <QDate>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace tradelatch {

class clsTradelatch : public QObject {
    Q_OBJECT
    // What went wrong in the last call that returned kFailed (empty otherwise).
    Q_PROPERTY(QString lastError READ lastError)
public:
    enum Result : short {
        kOk = 0,        // the run went through (a cancel and a Quit in the login included)
        kBusy = 1,      // a call of this process is still running: nothing done
        kFailed = 2,    // a broker file, a request or a symbol failed; lastError says which
    };

    explicit clsTradelatch(QObject* parent = nullptr);
    ~clsTradelatch() override;

    Q_INVOKABLE short pricepeek(const QString& brokerage);
    Q_INVOKABLE short pricepeek(const QString& brokerage, const QString& symbol);

    QString lastError() const;

    // Who answers the login and the cookie advice. Empty: the windows.
    static void setLoginPrompt(std::shared_ptr<LoginPrompt> prompt);
    // Where alert texts go instead of alert windows. Empty: windows.
    static void setAlertSink(std::function<void(const QString&)> sink);
    // Transfer time-outs of the following calls (milliseconds).
    static void setTimeouts(int connectMs, int requestMs);
    // A broker session (the cookies that go with the quote requests, the login
    // browser's among them, and the held basic-authentication user id and password)
    // lasts as long as the process, across calls and objects. This ends them all, so
    // that a broker that wants its login asks for it again at its next request.
    // False, and nothing ended, while a call runs.
    static bool endSessions();
};

} // namespace tradelatch
