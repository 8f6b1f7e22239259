/*
 * Fetches the publisher's list "cfg.dat" and the broker files it names over FTP, all through
 * RunFtpCommand, which applies the shared timing to each command and waits while yielding to the
 * window system. ApplyConfigUpdate stages every listed file as "<name>.part" through
 * GetConfigFile, which rewrites its line ends and checks it. Only when all have arrived does it
 * rename them over the working files and write "cfg.cur" from the list. Stamps read from "cfg.cur"
 * and the server decide whether an update is due; the text helpers build the user's error message.
 */
#include "ravenmark/shell/fncConfigUpdate.h"
#include "platform/Events.h"
#include "platform/Install.h"
#include "platform/Transfer.h"
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <filesystem>
#include <system_error>

namespace rk {

namespace {

// One timing for the whole program, kept in a function-local static; RunFtpCommand reads it afresh
// for each command, so setConfigUpdateTiming takes effect from the next command on.
ConfigUpdateTiming& timing()
{
    static ConfigUpdateTiming t;
    return t;
}

// False when the file cannot be opened or the read reports an error; *out may then hold part of
// the file.
bool readWhole(const QString& path, QByteArray* out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    *out = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
// leaves the old file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(bytes) != bytes.size()) return false;
    return f.commit();
}

// The lines of a text whose lines end in CR LF or a lone CR (the broker file's rule).
QList<QByteArray> crLines(const QByteArray& text)
{
    // LF alone does not end a line here: "a\r\nb\rc" gives "a", "b", "c". A final CR adds no empty
    // line, as start then equals the size.
    QList<QByteArray> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') continue;
        out << text.mid(start, i - start);
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) out << text.mid(start);
    return out;
}

// The text after the first "|"; a line without one is taken whole.
QByteArray valueOf(const QByteArray& line)
{
    const qsizetype bar = line.indexOf('|');
    return bar < 0 ? line : line.mid(bar + 1);
}

} // namespace

// Returns a copy, so a caller's changes reach the update only through setConfigUpdateTiming.
ConfigUpdateTiming configUpdateTiming() { return timing(); }
void setConfigUpdateTiming(const ConfigUpdateTiming& t) { timing() = t; }

std::optional<QDate> ReadStamp(const QString& text)
{
    // Only the first 8 characters are matched, so "12/31/99 extra" still reads as 1999-12-31 and
    // "1/5/05" as 2005-01-05; QDate then refuses a day such as 02/30.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = form.match(text.left(8));
    if (!m.hasMatch()) return std::nullopt;
    const int yy = m.captured(3).toInt();
    const QDate d(yy < 70 ? 2000 + yy : 1900 + yy, m.captured(1).toInt(), m.captured(2).toInt());
    if (!d.isValid()) return std::nullopt;
    return d;
}

bool ServerStampNewer(const QString& serverText, const QString& localText)
{
    // An unreadable server stamp never triggers an update; an unreadable or missing local stamp
    // (empty text) makes any readable server stamp newer.
    const auto server = ReadStamp(serverText);
    if (!server) return false;
    const auto local = ReadStamp(localText);
    return !local || *server > *local;
}

QStringList ListedConfigFiles(const QByteArray& listText)
{
    static const QRegularExpression stemForm(QStringLiteral("^[a-z0-9]+$"));
    QStringList out;
    for (QByteArray line : listText.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        // mid(9, 3) is characters 10 to 12 counted from 1, and left(4) characters 1 to 4: "ABCD
        // CFG" names "abcd.cfg". A short line gives a short mid and is skipped.
        if (line.mid(9, 3) != "CFG") continue;
        const QString stem = QString::fromLatin1(line.left(4)).trimmed().toLower();
        if (!stemForm.match(stem).hasMatch()) continue;
        const QString name = stem + ".cfg";
        // A stem listed twice is fetched once, so the count checked against kMaxListedFiles is of
        // distinct names.
        if (!out.contains(name)) out << name;
    }
    return out;
}

QByteArray RewriteWithCrLf(const QByteArray& text)
{
    QByteArray out;
    // The guess leaves room for one added CR per 16 bytes and a final CR LF; the array grows past
    // it if needed.
    out.reserve(text.size() + text.size() / 16 + 2);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') continue;
        out += text.mid(start, i - start);
        out += "\r\n";
        // A CR LF pair is one line end, so the LF is skipped: "a\nb\r\nc" becomes
        // "a\r\nb\r\nc\r\n".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) {
        out += text.mid(start);
        out += "\r\n";
    }
    return out;
}

bool PlausibleBrokerFile(const QByteArray& crlfText)
{
    // A NUL byte marks a binary reply rather than a text file.
    if (crlfText.isEmpty() || crlfText.contains('\0')) return false;
    const QList<QByteArray> lines = crLines(crlfText);
    // Lines are indexed up to 23 below, so at least 25 lines keeps every index in range.
    if (lines.size() < 25) return false;
    for (int i = 0; i <= 10; ++i)
        if (!lines[i].contains('|')) return false;
    bool ok = false;
    // The field after the "|" must be a whole number 1 or more: "Symbols|50" passes, "Symbols|0"
    // or "Symbols|x" fails.
    const int perRequest = valueOf(lines[16]).trimmed().toInt(&ok);
    if (!ok || perRequest < 1) return false;
    return !valueOf(lines[23]).isEmpty();
}

QString LocalStamp(const QString& folder)
{
    QFile f(folder + "cfg.cur");
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray first = f.read(4096);
    // Cuts at the first CR when there is one, else at the first LF; the second cut handles an LF
    // that comes before that CR. Only the first 4096 bytes are read.
    const qsizetype end = first.indexOf('\r') >= 0 ? first.indexOf('\r') : first.indexOf('\n');
    if (end >= 0) first.truncate(end);
    const qsizetype lf = first.indexOf('\n');
    if (lf >= 0) first.truncate(lf);
    return QString::fromLatin1(first);
}

QString PublisherFtpUrl(const QString& folder)
{
    QString url = plat::serviceUrl(folder, "PublisherFtp");
    if (url.isEmpty()) url = QStringLiteral(GLB_PUBLISHER_FTP_URL);
    while (url.endsWith('/')) url.chop(1);
    return url + "/";
}

QString SupportEmail(const QString& folder)
{
    const QString a = plat::serviceUrl(folder, "SupportEmail");
    return a.isEmpty() ? QStringLiteral(GLB_SUPPORT_EMAIL) : a;
}

QString ConfigUpdateErrorText(int number, const QString& supportEmail, const QString& detail)
{
    const QString text = QStringLiteral("Error %1 during configuration update. Please try again later. If you "
                                        "experience further problems due to this error, email Korvane at %2.")
                             .arg(number)
                             .arg(supportEmail);
    return detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail;
}

QString TransferFailedText(const plat::Transfer& t)
{
    // Empty both when the last request did not fail and when it failed without a reason.
    if (!t.errorNumber()) return {};
    const QString reason = t.failureReason();
    return reason.isEmpty() ? QString() : QStringLiteral("The transfer failed: ") + reason + QLatin1Char('.');
}

QString ConfigUpdateLimitText(int number, const QString& name, qsizetype listed)
{
    switch (number) {
    case cfgErrTooManyFiles:
        return QStringLiteral("The list names %1 files; an update fetches at most %2 files, so none was fetched.")
            .arg(listed)
            .arg(kMaxListedFiles);
    case plat::xferErrReplyTooLarge:
        return QStringLiteral("%1 is larger than %2 KB, the most a configuration file may be.")
            .arg(name.isEmpty() ? QStringLiteral("A file") : name)
            .arg(kMaxFileBytes / 1024);
    case plat::xferErrTimeout: {
        const ConfigUpdateTiming& w = timing();
        // Rounded up to whole seconds: 30000 ms gives 30 seconds, 1500 ms gives 2.
        const int seconds = (w.lowSpeedMs + 999) / 1000;
        return QStringLiteral("The server did not answer, or sent less than %1 bytes a second for %2 %3.")
            .arg(w.lowSpeedBytes)
            .arg(seconds)
            .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
    }
    default: return {};
    }
}

int RunFtpCommand(plat::Transfer& t, const QString& url, const QString& command, const ConfigUpdateStop& stop)
{
    // The stop is asked before the command starts and after each round of events while it runs.
    auto stopped = [&] { return stop && stop(); };
    if (stopped()) return cfgErrCancelled;
    const ConfigUpdateTiming& w = timing();
    t.setConnectTimeout(w.connectMs);
    t.setLowSpeedTimeout(w.lowSpeedMs);
    t.setLowSpeedLimit(w.lowSpeedBytes);
    t.setRequestTimeout(w.requestMs);
    t.setMaxBodySize(kMaxFileBytes);
    // When Execute does not start the command, the wait is skipped and its error number is read at
    // once.
    if (t.Execute(url, command)) {
        while (t.StillExecuting()) {
            plat::doEvents();
            if (stopped()) {
                t.Cancel();
                return cfgErrCancelled;
            }
        }
    }
    if (t.cancelled()) return cfgErrCancelled;
    const int e = t.errorNumber();
    // FTP reply 550 after a failed request is the server's missing file or folder.
    if (e == plat::xferErrRequestFailed && t.ResponseCode() == 550) return cfgErrFileNotFound;
    return e;
}

int FetchConfigList(plat::Transfer& t, const QString& server, const QString& folder, QByteArray* listText,
                    const ConfigUpdateStop& stop)
{
    if (int e = RunFtpCommand(t, server, "CD pub/cfg", stop)) return e;
    if (int e = RunFtpCommand(t, server, "PWD", stop)) return e;
    t.GetChunk(1024);
    const QString local = folder + "cfg.dat";
    // The old list is removed first, so a failed fetch cannot leave a previous "cfg.dat" to be
    // read as the new one.
    if (QFile::exists(local) && !QFile::remove(local)) return cfgErrPathAccess;
    if (int e = RunFtpCommand(t, server, "GET cfg.dat \"" + local + "\"", stop)) return e;
    if (!readWhole(local, listText)) return cfgErrFileNotFound;
    // The fetched "cfg.dat" stays in place when its list names too many files.
    if (ListedConfigFiles(*listText).size() > kMaxListedFiles) return cfgErrTooManyFiles;
    return 0;
}

int GetConfigFile(plat::Transfer& t, const QString& server, const QString& folder, const QString& name,
                  const ConfigUpdateStop& stop)
{
    // Matches only names ListedConfigFiles can produce (a stem of 1 to 4 of a-z and 0-9), so the
    // name in the command and in the path cannot leave the folder.
    static const QRegularExpression nameForm(QStringLiteral("^[a-z0-9]{1,4}\\.cfg$"));
    if (!nameForm.match(name).hasMatch()) return cfgErrBadFile;
    const QString part = folder + name + ".part";
    auto failed = [&](int e) {
        QFile::remove(part);
        return e;
    };
    if (int e = RunFtpCommand(t, server, "GET " + name + " \"" + part + "\"", stop)) return failed(e);
    QByteArray text;
    if (!readWhole(part, &text)) return failed(cfgErrFileNotFound);
    const QByteArray crlf = RewriteWithCrLf(text);
    if (!PlausibleBrokerFile(crlf)) return failed(cfgErrBadFile);
    // The staged file is written back only when the rewrite changed it; a failed write removes the
    // ".part".
    if (crlf != text && !writeWhole(part, crlf)) return failed(cfgErrPathAccess);
    return 0;
}

int ApplyConfigUpdate(plat::Transfer& t, const QString& server, const QString& folder, QString* failedName,
                      const ConfigUpdateStop& stop)
{
    QByteArray list;
    // Reads the list from disk rather than from FetchConfigList's buffer, so this call needs a
    // "cfg.dat" already fetched into the folder.
    if (!readWhole(folder + "cfg.dat", &list)) {
        if (failedName) *failedName = "cfg.dat";
        return cfgErrFileNotFound;
    }
    const QStringList names = ListedConfigFiles(list);
    if (names.size() > kMaxListedFiles) {
        if (failedName) *failedName = "cfg.dat";
        return cfgErrTooManyFiles;
    }
    auto dropParts = [&] {
        for (const QString& n : names) QFile::remove(folder + n + ".part");
    };
    for (const QString& n : names) {
        if (int e = GetConfigFile(t, server, folder, n, stop)) {
            // A failure removes every ".part" of the list, including those already fetched, so
            // nothing staged is left over.
            dropParts();
            if (failedName) *failedName = n;
            return e;
        }
    }
    // Every file arrived: each takes its place at once, the list last.
    for (const QString& n : names) {
        std::error_code ec;
        // std::filesystem::rename replaces an existing file of that name.
        std::filesystem::rename(QFile::encodeName(folder + n + ".part").constData(),
                                QFile::encodeName(folder + n).constData(), ec);
        if (ec) {
            dropParts();
            if (failedName) *failedName = n;
            return cfgErrPathAccess;
        }
    }
    // "cfg.cur" is written only after every rename succeeded, so the local stamp advances only
    // once all files are in place.
    if (!writeWhole(folder + "cfg.cur", list)) {
        if (failedName) *failedName = "cfg.cur";
        return cfgErrPathAccess;
    }
    QFile::remove(folder + "cfg.dat");
    return 0;
}

} // namespace rk
