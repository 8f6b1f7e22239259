#include "platform/Transfer.h"
#include "platform/Events.h"
#include <QRegularExpression>
#include <curl/curl.h>
#include <mutex>

namespace plat {

struct Transfer::Curl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    static size_t onBody(char* ptr, size_t size, size_t n, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const qsizetype len = qsizetype(size * n);
        t->received_ += len;
        if (t->maxBodySize_ > 0 && t->received_ > t->maxBodySize_) {
            t->tooLarge_ = true;
            return 0;   // ends the request (CURLE_WRITE_ERROR)
        }
        if (t->sink_) {
            if (!t->sink_(ptr, len)) {
                t->sinkRefused_ = true;
                return 0;
            }
        } else {
            t->body_.append(ptr, len);
        }
        return size * n;
    }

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
            if (colon > 0)
                t->headers_.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return size * n;
    }
};

namespace {
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
} // namespace

Transfer::Transfer() : c_(std::make_unique<Curl>())
{
    globalInit();
    c_->multi = curl_multi_init();
    c_->easy = curl_easy_init();
    if (c_->easy) setFixedOptions();
}

Transfer::~Transfer()
{
    Cancel();
    if (c_->headers) curl_slist_free_all(c_->headers);
    if (c_->easy) curl_easy_cleanup(c_->easy);
    if (c_->multi) curl_multi_cleanup(c_->multi);
}

void Transfer::clearResponse()
{
    body_.clear();
    bodyPos_ = 0;
    headers_.clear();
    headerLines_.clear();
    responseCode_ = 0;
    error_ = 0;
    errorText_.clear();
    received_ = 0;
    tooLarge_ = false;
    sinkRefused_ = false;
}

void Transfer::setFixedOptions()
{
    // Options that stay the same from request to request are set once: the handle
    // is not reset between requests (a reset followed by switching the cookie
    // engine on again leaks the engine's file list in libcurl), so every option a
    // request changes is set by Execute each time.
    CURL* e = c_->easy;
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, c_->errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Curl::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Curl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");   // cookie engine on, nothing read from disk
}

void Transfer::fail(int number, const QString& text)
{
    error_ = number;
    errorText_ = text;
}

bool Transfer::Execute(const QString& url, const QString& operation, const QByteArray& data,
                       const QString& requestHeaders)
{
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
    const QString op = operation.trimmed().toUpper();
    const QString scheme = url_.section(':', 0, 0).toLower();
    if ((scheme != "http" && scheme != "https") || (op != "GET" && op != "POST")) {
        // ftp:// with DIR/GET/PUT/CD ... belongs here once the configuration update needs it.
        fail(xferErrUnsupported, QStringLiteral("Operation not supported: %1 %2").arg(op, scheme));
        return false;
    }

    CURL* e = c_->easy;
    // The handle keeps its cookies, live connections and fixed options from the
    // last request; the request's own options are set anew here.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    if (c_->headers) {
        curl_slist_free_all(c_->headers);
        c_->headers = nullptr;
    }
    c_->errorBuffer[0] = 0;
    const QByteArray u = url_.toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, u.constData());   // libcurl copies strings
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeoutMs_));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(requestTimeoutMs_));
    // A body announced larger than the limit is refused before it comes.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBodySize_ > 0 ? maxBodySize_ : 0));
    if (op == "POST") {
        postData_ = data;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, postData_.constData());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postData_.size()));
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    const QStringList lines = requestHeaders.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const QString& l : lines)
        c_->headers = curl_slist_append(c_->headers, l.toUtf8().constData());
    if (c_->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, c_->headers);

    if (curl_multi_add_handle(c_->multi, e) != CURLM_OK) {
        fail(xferErrRequestFailed, QStringLiteral("The request could not be started"));
        return false;
    }
    running_ = true;
    int still = 0;
    curl_multi_perform(c_->multi, &still);
    return true;
}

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

void Transfer::finish(int curlCode)
{
    curl_multi_remove_handle(c_->multi, c_->easy);
    running_ = false;
    long code = 0;
    curl_easy_getinfo(c_->easy, CURLINFO_RESPONSE_CODE, &code);
    responseCode_ = int(code);
    const auto rc = CURLcode(curlCode);
    if (rc == CURLE_OK) return;
    if (tooLarge_ || rc == CURLE_FILESIZE_EXCEEDED) {
        fail(xferErrReplyTooLarge, QStringLiteral("Reply too large (over %1 bytes)").arg(maxBodySize_));
        body_.clear();
        bodyPos_ = 0;
        return;
    }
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

void Transfer::Cancel()
{
    if (running_) {
        curl_multi_remove_handle(c_->multi, c_->easy);
        running_ = false;
    }
    body_.clear();
    bodyPos_ = 0;
}

qint64 Transfer::contentLength() const
{
    curl_off_t n = -1;
    if (!c_->easy || curl_easy_getinfo(c_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n) != CURLE_OK) return -1;
    return qint64(n);
}

QString Transfer::GetHeader(const QString& name) const
{
    if (name.isEmpty()) return headerLines_.join(QStringLiteral("\r\n"));
    for (const auto& h : headers_)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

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
    if (curl_easy_getinfo(c_->easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
    for (curl_slist* p = list; p; p = p->next) out << QString::fromUtf8(p->data);
    curl_slist_free_all(list);
    return out;
}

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
