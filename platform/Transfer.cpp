/*
 * Runs one request at a time on a single libcurl easy handle driven through a multi handle:
 * Execute sets the request's own options and starts it, the caller then calls StillExecuting until
 * it returns false, and finish turns libcurl's result into a response code, an error number and a
 * text. HTTP and HTTPS addresses take GET or POST; an FTP address takes CD, CWD, CDUP, PWD, DIR,
 * LS, GET and RECV, with the server and current folder kept in the object between requests.
 * Received bytes go to a local file when one is open, else to a caller's sink when set, else to a
 * buffer that GetChunk and OpenURL hand out. The easy handle is never reset, so cookies and live
 * connections carry over from request to request.
 */
#include "platform/Transfer.h"
#include "platform/Events.h"
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <cerrno>
#include <curl/curl.h>
#include <mutex>

namespace plat {

// The local file of a running FTP GET: written beside its final name and put in
// place only when the whole file arrived.
struct Transfer::FtpFile {
    // Writes to a temporary file beside the final name; finish commits it only when the transfer
    // ended without error.
    QSaveFile file;
    // Set by onBody on a short write, so that finish reports a local-file error instead of
    // libcurl's write error.
    bool writeFailed = false;
    explicit FtpFile(const QString& path) : file(path) {}
};

// The libcurl handles and lists of one Transfer; the lists must outlive any request that points at
// them, so they are freed only when replaced or in the destructor.
struct Transfer::Curl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // FTP commands libcurl sends before the transfer (CURLOPT_QUOTE); used by the folder commands.
    curl_slist* quote = nullptr;
    // libcurl's detailed message for a failure; Execute empties it so that finish can tell whether
    // this request wrote one.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Counts the chunk before checking the limit, so the chunk that crosses it counts too: with a
    // limit of 1000, 900 bytes received and a 200-byte chunk, received_ becomes 1100 and the
    // request ends. Returning anything but size * n makes libcurl stop.
    static size_t onBody(char* ptr, size_t size, size_t n, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const qsizetype len = qsizetype(size * n);
        t->received_ += len;
        if (t->maxBodySize_ > 0 && t->received_ > t->maxBodySize_) {
            t->tooLarge_ = true;
            return 0;   // ends the request (CURLE_WRITE_ERROR)
        }
        if (t->ftpFile_) {
            if (t->ftpFile_->file.write(ptr, len) != len) {
                t->ftpFile_->writeFailed = true;
                return 0;
            }
        } else if (t->sink_) {
            if (!t->sink_(ptr, len)) {
                t->sinkRefused_ = true;
                return 0;
            }
        } else {
            t->body_.append(ptr, len);
        }
        return size * n;
    }

    // Called once per header line; for FTP these are the server's reply lines, which finish reads
    // for reply codes and the PWD folder. Trailing CR and LF are removed before storing.
    static size_t onHeader(char* ptr, size_t size, size_t n, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        QString line = QString::fromLatin1(ptr, qsizetype(size * n));
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (line.startsWith("HTTP/")) {
            // A new status line (after a 100 Continue or a redirect): only the
            // headers of the last answer count.
            t->headers_.clear();
            t->headerLines_.clear();
        }
        if (!line.isEmpty()) {
            t->headerLines_ << line;
            const qsizetype colon = line.indexOf(':');
            // A line without a colon, or starting with one, is kept only in headerLines_, not as a
            // name and value pair.
            if (colon > 0)
                t->headers_.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return size * n;
    }
};

namespace {
// curl_global_init must run before any handle is made; call_once makes it run once per process
// however many Transfers are built.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
} // namespace

// When either handle cannot be made it stays null, and every Execute then fails with "The transfer
// engine could not be started".
Transfer::Transfer() : c_(std::make_unique<Curl>())
{
    globalInit();
    c_->multi = curl_multi_init();
    c_->easy = curl_easy_init();
    if (c_->easy) setFixedOptions();
}

Transfer::~Transfer()
{
    // Cancel takes the easy handle out of the multi handle before either is cleaned up.
    Cancel();
    if (c_->headers) curl_slist_free_all(c_->headers);
    if (c_->quote) curl_slist_free_all(c_->quote);
    if (c_->easy) curl_easy_cleanup(c_->easy);
    if (c_->multi) curl_multi_cleanup(c_->multi);
}

// Called at the start of each Execute, so the last response is gone even when the new request
// fails to start. An open local file is dropped uncommitted.
void Transfer::clearResponse()
{
    cancelled_ = false;
    body_.clear();
    bodyPos_ = 0;
    headers_.clear();
    headerLines_.clear();
    responseCode_ = 0;
    error_ = 0;
    errorText_.clear();
    curlCode_ = 0;
    osErrno_ = 0;
    received_ = 0;
    tooLarge_ = false;
    sinkRefused_ = false;
    ftpCd_ = false;
    ftpPwd_ = false;
    ftpFile_.reset();
}

void Transfer::setFixedOptions()
{
    // Options that stay the same from request to request are set once: the handle
    // is not reset between requests (a reset followed by switching the cookie
    // engine on again leaks the engine's file list in libcurl), so every option a
    // request changes is set by Execute each time.
    CURL* e = c_->easy;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, c_->errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Curl::onBody);
    // The callbacks get this object back as their `user` pointer.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Curl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");   // cookie engine on, nothing read from disk
}

// Records only the number and text; curlCode_ stays 0 for failures found here, which failureReason
// uses to return the text as it stands.
void Transfer::fail(int number, const QString& text)
{
    error_ = number;
    errorText_ = text;
}

namespace {

// The words of an FTP command's arguments: blanks separate them, a name with blanks
// stands in double quotation marks.
QStringList commandWords(const QString& text)
{
    // Example: `a "my file" b` gives a, my file, b. An empty pair of quotation marks gives one
    // empty word, because `any` is set by the quotation mark.
    QStringList out;
    QString cur;
    bool quoted = false, any = false;
    for (QChar ch : text) {
        if (ch == '"') {
            quoted = !quoted;
            any = true;
        } else if (ch.isSpace() && !quoted) {
            if (any) out << cur;
            cur.clear();
            any = false;
        } else {
            cur += ch;
            any = true;
        }
    }
    if (any) out << cur;
    return out;
}

// A folder reached from cur by the CD argument arg ("/" first: from the root).
QString ftpJoin(const QString& cur, const QString& arg)
{
    // Example: cur "/pub" and arg "../incoming" give "/incoming"; cur "a" and arg "../.." give
    // "..", since a relative path keeps the ".." it cannot climb above.
    const bool absolute = arg.startsWith('/') || (cur.startsWith('/') && !arg.isEmpty());
    QString path = arg.startsWith('/') ? arg : (cur.isEmpty() ? arg : cur + "/" + arg);
    QStringList parts;
    for (const QString& p : path.split('/', Qt::SkipEmptyParts)) {
        if (p == ".") continue;
        if (p == ".." && !parts.isEmpty() && parts.last() != "..") parts.removeLast();
        else if (p == ".." && absolute) continue;   // above the root is the root
        else parts << p;
    }
    return (absolute ? QStringLiteral("/") : QString()) + parts.join('/');
}

// The URL path of a folder (and a name in it): components percent-encoded, a
// folder from the root starting with %2F.
QString ftpUrlPath(const QString& dir, const QString& name = {})
{
    // Example: dir "/pub" and name "my file" give "%2Fpub/my%20file". A name made only of slashes
    // adds nothing, leaving the folder's trailing slash.
    QString out;
    if (dir.startsWith('/')) out += QStringLiteral("%2F");
    for (const QString& p : dir.split('/', Qt::SkipEmptyParts))
        out += QString::fromLatin1(QUrl::toPercentEncoding(p)) + "/";
    if (!name.isEmpty()) {
        const QStringList parts = name.split('/', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < parts.size(); ++i)
            out += QString::fromLatin1(QUrl::toPercentEncoding(parts[i])) + (i + 1 < parts.size() ? "/" : "");
    }
    return out;
}

} // namespace

// An empty url reuses the last address. The scheme is the text before the first colon, in lower
// case.
bool Transfer::Execute(const QString& url, const QString& operation, const QByteArray& data,
                       const QString& requestHeaders)
{
    // The running request and its results are left untouched.
    if (running_) {
        fail(xferErrStillExecuting, QStringLiteral("Still executing last request"));
        return false;
    }
    clearResponse();
    if (!url.isEmpty()) url_ = url;
    if (!c_->multi || !c_->easy) {
        fail(xferErrRequestFailed, QStringLiteral("The transfer engine could not be started"));
        return false;
    }
    const QString scheme = url_.section(':', 0, 0).toLower();

    CURL* e = c_->easy;
    // The handle keeps its cookies, live connections and fixed options from the
    // last request; the request's own options are set anew here.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    // The handle's reference to the old list is cleared first, so it never points at freed memory.
    if (c_->headers) {
        curl_slist_free_all(c_->headers);
        c_->headers = nullptr;
    }
    curl_easy_setopt(e, CURLOPT_QUOTE, static_cast<curl_slist*>(nullptr));
    if (c_->quote) {
        curl_slist_free_all(c_->quote);
        c_->quote = nullptr;
    }
    // Options that an earlier FTP listing or folder command may have set are turned back off.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    curl_easy_setopt(e, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 0L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 0L);
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    c_->errorBuffer[0] = 0;
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeoutMs_));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(requestTimeoutMs_));
    // Rounded up to whole seconds: 2500 ms gives 3, 1 ms gives 1. A timeout of 0 also sets the
    // speed limit to 0, which turns the check off.
    const long lowSpeedSeconds = lowSpeedTimeoutMs_ > 0 ? (lowSpeedTimeoutMs_ + 999) / 1000 : 0;
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, lowSpeedSeconds > 0 ? long(lowSpeedLimit_) : 0L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
    // A body announced larger than the limit is refused before it comes.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBodySize_ > 0 ? maxBodySize_ : 0));

    if (scheme == "ftp") {
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
        // The same seconds bound the wait for each FTP server reply.
        curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, lowSpeedSeconds);
        return executeFtp(operation);
    }
    const QString op = operation.trimmed().toUpper();
    if ((scheme != "http" && scheme != "https") || (op != "GET" && op != "POST")) {
        fail(xferErrUnsupported, QStringLiteral("Operation not supported: %1 %2").arg(op, scheme));
        return false;
    }
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    const QByteArray u = url_.toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, u.constData());   // libcurl copies strings
    if (op == "POST") {
        // Kept in a member because libcurl reads the POST fields from this memory while the
        // request runs rather than copying them.
        postData_ = data;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, postData_.constData());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postData_.size()));
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    // One header a line (CR LF or LF).
    for (QStringView l : QStringView(requestHeaders).split(u'\n', Qt::SkipEmptyParts)) {
        if (l.endsWith(u'\r')) l.chop(1);
        // A line that is empty once its CR is removed adds no header.
        if (!l.isEmpty()) c_->headers = curl_slist_append(c_->headers, l.toUtf8().constData());
    }
    if (c_->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, c_->headers);
    return startRequest();
}

// Builds the FTP request from the command text and the remembered folder, then starts it; an
// unknown verb or wrong argument count fails with xferErrUnsupported before anything is sent.
bool Transfer::executeFtp(const QString& operation)
{
    CURL* e = c_->easy;
    const QUrl address(url_);
    if (!address.isValid() || address.host().isEmpty()) {
        fail(xferErrRequestFailed, QStringLiteral("Not a server address: %1").arg(url_));
        return false;
    }
    // The server part of the address; its path is the folder to start in when the
    // server is a new one.
    QUrl serverUrl = address;
    serverUrl.setPath(QStringLiteral("/"));
    serverUrl.setQuery(QString());
    serverUrl.setFragment(QString());
    const QString server = serverUrl.toString(QUrl::FullyEncoded);
    if (server != ftpServer_) {
        ftpServer_ = server;
        ftpDir_ = ftpJoin({}, address.path().mid(1));
    }

    const QString text = operation.trimmed();
    const QString verb = text.section(' ', 0, 0, QString::SectionSkipEmpty).toUpper();
    const QStringList args = commandWords(text.section(' ', 1, -1, QString::SectionSkipEmpty));
    auto refuse = [&] {
        fail(xferErrUnsupported, QStringLiteral("FTP command not supported: %1").arg(text));
        return false;
    };

    // A line break in a name would end the command and start another.
    if (text.contains(QRegularExpression(QStringLiteral("[\\r\\n\\x00]")))) return refuse();
    QString path;   // the URL path of the request
    if (verb == "CD" || verb == "CWD" || verb == "CDUP" || verb == "PWD") {
        // A folder command runs on a connection of its own, from the login folder:
        // CWD to the control's folder (and on), then PWD to read where it is.
        if ((verb == "CD" || verb == "CWD") && args.size() != 1) return refuse();
        if ((verb == "CDUP" || verb == "PWD") && !args.isEmpty()) return refuse();
        // CDUP is a CD to "..": from "/pub/x" the target is "/pub". PWD goes to the folder already
        // held, to read its name.
        const QString target = verb == "PWD" ? ftpDir_ : ftpJoin(ftpDir_, verb == "CDUP" ? QStringLiteral("..") : args[0]);
        // An empty target is the login folder itself, where only PWD is sent.
        if (!target.isEmpty())
            c_->quote = curl_slist_append(c_->quote, ("CWD " + target).toUtf8().constData());
        c_->quote = curl_slist_append(c_->quote, "PWD");
        curl_easy_setopt(e, CURLOPT_QUOTE, c_->quote);
        // Nothing is listed or fetched; the new, unshared connection makes each folder command
        // start from the login folder, which is why the whole target is sent.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
        // ftpDir_ takes the target only in finish, after the server accepted the commands.
        ftpPendingDir_ = target;
        ftpCd_ = verb != "PWD";
        ftpPwd_ = verb == "PWD";
    } else if (verb == "DIR" || verb == "LS") {
        if (args.size() > 1) return refuse();
        path = ftpUrlPath(ftpDir_);
        // LS lists names only; DIR lists the server's full lines.
        if (verb == "LS") curl_easy_setopt(e, CURLOPT_DIRLISTONLY, 1L);
        if (!args.isEmpty()) {
            // With an argument the listing command is sent with that argument in place of the
            // plain LIST or NLST.
            const QByteArray request = ((verb == "LS" ? "NLST " : "LIST ") + args[0]).toUtf8();
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.constData());
        }
    } else if (verb == "GET" || verb == "RECV") {
        if (args.isEmpty() || args.size() > 2 || args[0].isEmpty()) return refuse();
        path = ftpUrlPath(ftpDir_, args[0]);
        // A name that leaves only a folder path cannot be fetched as a file.
        if (path.endsWith('/')) return refuse();
        if (args.size() == 2) {
            // The second argument is the local file; without it the file's bytes go to the sink or
            // body buffer.
            ftpFile_ = std::make_unique<FtpFile>(args[1]);
            if (!ftpFile_->file.open(QIODevice::WriteOnly)) {
                const QString why = ftpFile_->file.errorString();
                ftpFile_.reset();
                fail(xferErrLocalFile, QStringLiteral("Cannot write %1: %2").arg(args[1], why));
                return false;
            }
        }
    } else {
        return refuse();
    }
    const QByteArray u = (ftpServer_ + path).toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, u.constData());
    return startRequest();
}

// Adds the handle and makes a first pass so the connection starts at once; its result is read
// later by StillExecuting.
bool Transfer::startRequest()
{
    if (curl_multi_add_handle(c_->multi, c_->easy) != CURLM_OK) {
        ftpFile_.reset();
        fail(xferErrRequestFailed, QStringLiteral("The request could not be started"));
        return false;
    }
    running_ = true;
    int still = 0;
    curl_multi_perform(c_->multi, &still);
    return true;
}

// Each call advances the transfer; true while it runs. Only the DONE message of this object's own
// handle ends it, through finish.
bool Transfer::StillExecuting()
{
    if (!running_) return false;
    int still = 0;
    curl_multi_perform(c_->multi, &still);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(c_->multi, &left)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == c_->easy) {
            finish(int(m->data.result));
            return false;
        }
    }
    // Nothing finished yet: wait briefly for network activity so that the caller's
    // loop does not spin.
    curl_multi_poll(c_->multi, nullptr, 0, 10, nullptr);
    return true;
}

// The response code is read first, so it is set even when a local-file error returns early.
void Transfer::finish(int curlCode)
{
    curl_multi_remove_handle(c_->multi, c_->easy);
    running_ = false;
    long code = 0;
    curl_easy_getinfo(c_->easy, CURLINFO_RESPONSE_CODE, &code);
    responseCode_ = int(code);
    const auto rc = CURLcode(curlCode);
    // Committed only when libcurl succeeded; a failed write stops the transfer with a write error,
    // so it is never committed, and the file is dropped with its earlier contents kept.
    if (ftpFile_) {
        std::unique_ptr<FtpFile> file = std::move(ftpFile_);
        if (rc == CURLE_OK && !file->file.commit()) {
            fail(xferErrLocalFile, QStringLiteral("Cannot write %1: %2").arg(file->file.fileName(), file->file.errorString()));
            return;
        }
        if (file->writeFailed) {
            fail(xferErrLocalFile, QStringLiteral("Cannot write %1: %2").arg(file->file.fileName(), file->file.errorString()));
            return;
        }
        // Not committed: the local file stays as it was.
    }
    if (rc == CURLE_OK) {
        if (ftpCd_ || ftpPwd_) {
            // A folder command's connection ends with QUIT: its code is the one of the
            // reply before (the PWD's 257).
            for (auto it = headerLines_.crbegin(); it != headerLines_.crend(); ++it) {
                const int replyCode = it->left(3).toInt();
                if (replyCode >= 100 && replyCode != 221 && (it->size() == 3 || it->at(3) == ' ')) {
                    responseCode_ = replyCode;
                    break;
                }
            }
        }
        // Only now does the folder change, so a refused CD keeps the old one.
        if (ftpCd_) ftpDir_ = ftpPendingDir_;
        if (ftpPwd_) {
            // 257 "folder" ...: the quoted name, a doubled quotation mark standing for one.
            for (auto it = headerLines_.crbegin(); it != headerLines_.crend(); ++it) {
                if (!it->startsWith(QStringLiteral("257"))) continue;
                const qsizetype open = it->indexOf('"');
                if (open < 0) break;
                QString name;
                for (qsizetype i = open + 1; i < it->size(); ++i) {
                    if (it->at(i) == '"') {
                        if (i + 1 < it->size() && it->at(i + 1) == '"') {
                            name += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    name += it->at(i);
                }
                // Example: `257 "/a ""b"" c" is current` gives `/a "b" c`, read back through
                // GetChunk.
                body_ = name.toUtf8();
                break;
            }
        }
        return;
    }
    // Either onBody's own count crossed the limit or libcurl refused an announced size.
    if (tooLarge_ || rc == CURLE_FILESIZE_EXCEEDED) {
        fail(xferErrReplyTooLarge, QStringLiteral("Reply too large (over %1 bytes)").arg(maxBodySize_));
        body_.clear();
        bodyPos_ = 0;
        return;
    }
    // Set only for libcurl failures, so failureReason can tell them from the object's own.
    curlCode_ = int(rc);
    long osErrno = 0;
    curl_easy_getinfo(c_->easy, CURLINFO_OS_ERRNO, &osErrno);
    osErrno_ = int(osErrno);
    // The error buffer is more specific than libcurl's generic text for the code, which is used
    // only when the buffer is empty.
    const QString detail = c_->errorBuffer[0] ? QString::fromUtf8(c_->errorBuffer)
                                              : QString::fromUtf8(curl_easy_strerror(rc));
    if (rc == CURLE_OPERATION_TIMEDOUT)
        fail(xferErrTimeout, QStringLiteral("Request timed out (%1)").arg(detail));
    else if (rc == CURLE_UNSUPPORTED_PROTOCOL)
        fail(xferErrUnsupported, detail);
    else
        fail(xferErrRequestFailed, detail);
    body_.clear();
    bodyPos_ = 0;
}

// A short lower-case phrase: first for the object's own error numbers, then by libcurl code, using
// the OS error or the FTP reply code to narrow some of them.
QString Transfer::failureReason() const
{
    switch (error_) {
    case xferErrNone: return {};
    case xferErrTimeout: return QStringLiteral("timed out");
    case xferErrReplyTooLarge: return QStringLiteral("reply too large");
    case xferErrLocalFile: return QStringLiteral("the local file could not be written");
    case xferErrStillExecuting: return QStringLiteral("a request is still running");
    default: break;
    }
    switch (CURLcode(curlCode_)) {
    case CURLE_OK:   // a failure of our own: its text says it plainly
        return errorText_;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return QStringLiteral("host not found");
    case CURLE_COULDNT_CONNECT:
        if (osErrno_ == ECONNREFUSED) return QStringLiteral("connection refused");
        if (osErrno_ == ENETUNREACH || osErrno_ == EHOSTUNREACH) return QStringLiteral("host unreachable");
        return QStringLiteral("could not connect");
    case CURLE_LOGIN_DENIED: return QStringLiteral("login refused");
    case CURLE_REMOTE_ACCESS_DENIED: return QStringLiteral("access denied by the server");
    case CURLE_REMOTE_FILE_NOT_FOUND: return QStringLiteral("file not found on the server");
    case CURLE_FTP_COULDNT_RETR_FILE:
        return responseCode_ == 550 ? QStringLiteral("file not found on the server")
                                    : QStringLiteral("the server did not send the file");
    case CURLE_QUOTE_ERROR:   // a folder change the server refused
        return responseCode_ == 550 ? QStringLiteral("folder not found on the server")
                                    : QStringLiteral("the server refused the command");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return QStringLiteral("connection dropped");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST: return QStringLiteral("unexpected reply from the server");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return QStringLiteral("secure connection failed");
    case CURLE_UNSUPPORTED_PROTOCOL: return QStringLiteral("not supported");
    case CURLE_URL_MALFORMAT: return QStringLiteral("not a server address");
    case CURLE_WRITE_ERROR: return sinkRefused_ ? QStringLiteral("stopped by the receiver") : QStringLiteral("the reply could not be kept");
    default: return QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode_))).toLower();
    }
}

// Example: a 10-byte body read with size 4 gives 4, 4, then 2; the third call empties the buffer
// and the next returns nothing.
QByteArray Transfer::GetChunk(int size)
{
    if (size <= 0 || bodyPos_ >= body_.size()) return {};
    QByteArray part = body_.mid(bodyPos_, size);
    bodyPos_ += part.size();
    if (bodyPos_ >= body_.size()) {
        body_.clear();
        bodyPos_ = 0;
    }
    return part;
}

// Drops the request without waiting for it; when nothing runs it only discards the body and any
// open local file.
void Transfer::Cancel()
{
    if (running_) {
        curl_multi_remove_handle(c_->multi, c_->easy);
        running_ = false;
        cancelled_ = true;
    }
    ftpFile_.reset();   // an unfinished GET leaves the local file as it was
    body_.clear();
    bodyPos_ = 0;
}

qint64 Transfer::contentLength() const
{
    // libcurl gives -1 when the size was not announced.
    curl_off_t n = -1;
    if (!c_->easy || curl_easy_getinfo(c_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n) != CURLE_OK) return -1;
    return qint64(n);
}

// An empty name returns every raw line of the last answer joined by CR LF; otherwise the first
// header whose name matches without case.
QString Transfer::GetHeader(const QString& name) const
{
    if (name.isEmpty()) return headerLines_.join(QStringLiteral("\r\n"));
    for (const auto& h : headers_)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

// Blocks, processing events, until the request ends; a request that fails to start or ends with an
// error gives an empty result, because finish clears the body.
QByteArray Transfer::OpenURL(const QString& url)
{
    if (!Execute(url, QStringLiteral("GET"))) return {};
    while (StillExecuting()) doEvents();
    QByteArray all = body_.mid(bodyPos_);
    body_.clear();
    bodyPos_ = 0;
    return all;
}

QStringList Transfer::cookies() const
{
    QStringList out;
    curl_slist* list = nullptr;
    // libcurl hands over a list this method must free, which it does after copying the lines.
    if (curl_easy_getinfo(c_->easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
    for (curl_slist* p = list; p; p = p->next) out << QString::fromUtf8(p->data);
    curl_slist_free_all(list);
    return out;
}

// Takes cookie lines in the tab-separated form or as a "Set-Cookie:" header; anything else is
// skipped.
void Transfer::addCookies(const QStringList& lines)
{
    if (!c_->easy) return;
    for (const QString& line : lines) {
        const QByteArray l = line.toUtf8();
        // Only cookie lines: the engine's commands ("ALL", "FLUSH" ...) are not for callers.
        if (!l.contains('\t') && !l.startsWith("Set-Cookie:")) continue;
        curl_easy_setopt(c_->easy, CURLOPT_COOKIELIST, l.constData());
    }
}

} // namespace plat
