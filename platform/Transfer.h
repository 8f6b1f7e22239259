#pragma once
// The Internet transfer control of the programs: one request at a time, started by
// Execute and driven by the caller's wait loop
//
//     t.Execute(url, "GET");
//     while (t.StillExecuting()) plat::doEvents();
//     for (QByteArray c = t.GetChunk(1024); !c.isEmpty(); c = t.GetChunk(1024)) ...
//
// so that window events (a Stop button among them) are handled while it runs.
// Failures are reported by errorNumber(), never thrown; a connect or request
// time-out is error 35761. Each Transfer keeps its own cookies across requests.
//
// A reply body is bounded: one larger than maxBodySize() (32 MB unless set) ends
// its request with error 35752, "reply too large", and nothing of it is kept. The
// limit counts the bytes as they arrive, so an endless reply stops at the limit.
//
// HTTP GET and POST, and FTP commands on ftp:// addresses (anonymous login unless
// the address carries a user):
//
//     t.Execute("ftp://host:port/", "CD pub/cfg");   // changes the control's folder
//     t.Execute({}, "PWD");                          // GetChunk: the folder, as the server names it
//     t.Execute({}, "DIR");                          // GetChunk: the server's listing (LS: names only)
//     t.Execute({}, "GET cfg.dat \"/path/cfg.dat\""); // the file, put in place whole when it arrived
//
// The folder belongs to the control and stays until a CD changes it or an address
// of another server is given. ResponseCode() is the server's last FTP reply code
// (550 for a missing file or folder). A GET writes the local file only when the
// whole file arrived: a failed or cancelled GET leaves an earlier local file as it
// was. Other FTP commands (PUT among them) are refused with xferErrUnsupported.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace plat {

enum TransferErrorNumber {
    xferErrNone = 0,
    xferErrRequestFailed = 35750,   // no connection, dropped connection, protocol error
    xferErrUnsupported = 35751,     // operation or scheme this control does not handle
    xferErrReplyTooLarge = 35752,   // the reply body is larger than maxBodySize()
    xferErrLocalFile = 35753,       // the local file of a GET could not be written
    xferErrTimeout = 35761,         // the connect or request time-out ran out
    xferErrStillExecuting = 35764,  // a request is still running
};

class Transfer {
public:
    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Time-outs in milliseconds, taken by the next Execute; 0 means none.
    // Defaults: connect 30000, whole request 60000.
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    void setRequestTimeout(int ms) { requestTimeoutMs_ = ms; }
    int connectTimeout() const { return connectTimeoutMs_; }
    int requestTimeout() const { return requestTimeoutMs_; }
    // A request that moves fewer than lowSpeedLimit() bytes a second (1 unless set:
    // no data at all) for this long (milliseconds, counted in whole seconds, rounded
    // up) ends with xferErrTimeout; on FTP it is also the longest wait for the
    // server's reply to a command. 0 (the default) means none. Taken by the next
    // Execute. The connect time-out covers the FTP greeting and login as well.
    void setLowSpeedTimeout(int ms) { lowSpeedTimeoutMs_ = ms; }
    int lowSpeedTimeout() const { return lowSpeedTimeoutMs_; }
    void setLowSpeedLimit(int bytesPerSecond) { lowSpeedLimit_ = bytesPerSecond > 0 ? bytesPerSecond : 1; }
    int lowSpeedLimit() const { return lowSpeedLimit_; }

    // The largest reply body taken, in bytes, taken by the next Execute; 0 means
    // no limit. Default kDefaultMaxBodySize.
    static constexpr qint64 kDefaultMaxBodySize = 32 * 1024 * 1024;
    void setMaxBodySize(qint64 bytes) { maxBodySize_ = bytes; }
    qint64 maxBodySize() const { return maxBodySize_; }

    // Where the body goes as it arrives, instead of being kept for GetChunk: the
    // sink gets each piece in order and returns false to end the request (which
    // then fails as xferErrRequestFailed). Taken by the next Execute; an empty
    // function keeps the body here. The size limit applies either way.
    using BodySink = std::function<bool(const char* data, qsizetype size)>;
    void setBodySink(BodySink sink) { sink_ = std::move(sink); }

    // The request address used when Execute is given none.
    void setUrl(const QString& url) { url_ = url; }
    QString url() const { return url_; }

    // Starts a request and returns at once. operation: "GET" or "POST"; data is the
    // POST body; requestHeaders are "Name: value" lines separated by CR LF or LF.
    // On an ftp:// address operation is an FTP command: "CD folder" (also CWD),
    // "CDUP", "PWD", "DIR [what]", "LS [what]", "GET remote [local]" (also RECV; a
    // name with blanks stands in double quotation marks; without a local name the
    // file goes to GetChunk). False when the request could not start (see
    // errorNumber()).
    bool Execute(const QString& url = {}, const QString& operation = QStringLiteral("GET"),
                 const QByteArray& data = {}, const QString& requestHeaders = {});

    // Moves the running request on; true while it is still running. Waits at most
    // a few milliseconds for network activity, so a wait loop does not spin.
    bool StillExecuting();

    // The next part of the received body, at most size bytes, taken from the front;
    // empty when nothing is left.
    QByteArray GetChunk(int size);

    // Stops a running request; what it received is dropped. No error is set, but
    // cancelled() tells it until the next Execute.
    void Cancel();
    bool cancelled() const { return cancelled_; }

    // The body bytes the running or last request has received so far (those of an
    // answer over maxBodySize() up to the piece that went over it).
    qint64 bytesReceived() const { return received_; }

    // The body size the running or last request's answer announced (Content-Length);
    // -1 when it announced none. A sink can size its buffer by it.
    qint64 contentLength() const;

    // HTTP status of the last finished request, 0 when there was no answer; on FTP
    // the server's last reply code.
    int ResponseCode() const { return responseCode_; }
    // One response header (name compared without case), or all header lines joined
    // by CR LF when name is empty. On FTP the lines are the server's replies.
    QString GetHeader(const QString& name = {}) const;

    // Synchronous GET: runs the request, yielding to the window system while it
    // runs, and returns the whole body (empty on failure; see errorNumber()).
    QByteArray OpenURL(const QString& url);

    int errorNumber() const { return error_; }
    QString errorText() const { return errorText_; }
    // Why the last request failed, in a few plain words for a message box ("host
    // not found", "connection refused", "timed out", "file not found on the
    // server" ...); empty when it did not fail.
    QString failureReason() const;

    // The cookies this control holds, one line each in the Netscape cookie-file form.
    QStringList cookies() const;
    // Adds cookies to those this control sends, one line each in the Netscape
    // cookie-file form (as cookies() gives them) or as a "Set-Cookie:" header line.
    // They live in memory only, as the control's own cookies do.
    void addCookies(const QStringList& lines);

    // The FTP folder the control is in, relative to the login folder (empty: the
    // login folder itself; a leading "/" when it was given from the root).
    QString ftpFolder() const { return ftpDir_; }

private:
    void finish(int curlCode);
    void fail(int number, const QString& text);
    void clearResponse();
    void setFixedOptions();
    bool executeFtp(const QString& operation);
    bool startRequest();

    struct FtpFile;

    struct Curl;
    std::unique_ptr<Curl> c_;
    QString url_;
    int connectTimeoutMs_ = 30000;
    int requestTimeoutMs_ = 60000;
    int lowSpeedTimeoutMs_ = 0;
    int lowSpeedLimit_ = 1;
    bool running_ = false;
    bool cancelled_ = false;
    QByteArray body_;
    qsizetype bodyPos_ = 0;
    QList<QPair<QString, QString>> headers_;
    QStringList headerLines_;
    int responseCode_ = 0;
    int error_ = 0;
    QString errorText_;
    int curlCode_ = 0;    // the engine's code of the last failure (0: ours)
    int osErrno_ = 0;     // the system's error number behind it, when it gave one
    QByteArray postData_;
    qint64 maxBodySize_ = kDefaultMaxBodySize;
    qint64 received_ = 0;
    bool tooLarge_ = false;
    bool sinkRefused_ = false;
    BodySink sink_;
    // FTP: the server (scheme, user and host of the address) and the folder in it;
    // the folder a running CD moves to; the file a running GET writes; the reply of
    // a running PWD goes to the body.
    QString ftpServer_;
    QString ftpDir_;
    QString ftpPendingDir_;
    bool ftpCd_ = false;
    bool ftpPwd_ = false;
    std::unique_ptr<FtpFile> ftpFile_;
};

} // namespace plat
