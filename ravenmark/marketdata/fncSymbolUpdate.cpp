/*
 * Fetches the publisher's symbol archive and its SHA-256 digest, checks the archive against the
 * digest, and writes its ".lst" entries into the symbols folder. DownloadSymbolUpdate fetches the
 * digest text first and then the archive over the same Transfer, pumping window events and
 * watching the shared gCancelRequested flag. It hands both to InstallSymbolArchive, which reads
 * every zip entry into memory, refuses entries it will not unpack, and applies the size bounds.
 * Only after the whole archive has read cleanly does it write each list through QSaveFile.
 */
#include "ravenmark/marketdata/fncSymbolUpdate.h"
#include "ravenmark/shell/Global.h"
#include "ravenmark/marketdata/fncInternetDownload.h"
#include "platform/Events.h"
#include "platform/Transfer.h"
#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace rk {

namespace {

using Status = SymbolUpdateResult::Status;

// Returns a result carrying only a status and a message; written and refused stay empty.
SymbolUpdateResult failed(Status s, const QString& message)
{
    SymbolUpdateResult r;
    r.status = s;
    r.message = message;
    return r;
}

// A plain file name: no folder part, no "..", nothing hidden, nothing empty.
bool plainName(const QString& name)
{
    // Any '..' anywhere fails the check, so "a..b.lst" is refused as well as "../x.lst"; a leading
    // dot, a slash or backslash, or a character below 0x20 also fails.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return false;
    if (name.contains(QStringLiteral(".."))) return false;
    if (name.startsWith(QLatin1Char('.'))) return false;
    for (QChar c : name)
        if (c.unicode() < 0x20) return false;
    return true;
}

// Frees the libarchive reader on every early return below.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

} // namespace

SymbolUpdateResult InstallSymbolArchive(const QByteArray& archiveBytes, const QString& digestText,
                                        const QString& symbolsPath)
{
    // Only the first whitespace-separated word is taken, so "<64 hex> GLB_Symbols.zip"
    // (sha256sum's layout) yields the hex alone.
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString expected = digestText.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0,
                                                QString::SectionSkipEmpty);
    if (!hex64.match(expected).hasMatch())
        return failed(Status::NoDigest, "The symbol update's check value could not be read.  Nothing was changed.");
    const QByteArray actual = QCryptographicHash::hash(archiveBytes, QCryptographicHash::Sha256).toHex();
    // toHex writes lowercase digits, so the expected value is lowercased before the two are
    // compared.
    if (expected.toLatin1().toLower() != actual)
        return failed(Status::DigestMismatch,
                      "The symbol update did not match the publisher's check value and was discarded.  "
                      "Nothing was changed.");

    // Read and check everything first; write only a whole, readable archive.
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    // Only the zip format is enabled; any other archive fails to open here.
    archive_read_support_format_zip(a.get());
    if (archive_read_open_memory(a.get(), archiveBytes.constData(), size_t(archiveBytes.size())) != ARCHIVE_OK)
        return failed(Status::BadArchive, "The symbol update is not a readable archive.  Nothing was changed.");
    SymbolUpdateResult r;
    QList<QPair<QString, QByteArray>> lists;
    qint64 total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        // ARCHIVE_WARN still gives a usable header and is accepted.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            return failed(Status::BadArchive, "The symbol update is not a readable archive.  Nothing was changed.");
        const char* raw = archive_entry_pathname(entry);
        // A missing pathname becomes an empty name, which plainName refuses, so it is listed in
        // refused.
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        // Directory entries are checked before the name test, so "sub/" entries are skipped rather
        // than refused.
        if (archive_entry_filetype(entry) == AE_IFDIR) continue;
        if (!plainName(name) || archive_entry_filetype(entry) != AE_IFREG) {
            r.refused.append(name);
            continue;
        }
        // Plain files that are not lists are skipped and not reported.
        if (!name.endsWith(QStringLiteral(".lst"), Qt::CaseInsensitive)) continue;
        QByteArray data;
        char buf[65536];
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
            if (n < 0)
                return failed(Status::BadArchive, "The symbol update is not a readable archive.  Nothing was changed.");
            if (n == 0) break;
            data.append(buf, qsizetype(n));
            total += n;
            // Checked after each 64 KiB chunk: one list may reach 32 MiB and all lists together
            // 256 MiB, with any overrun caught within a chunk.
            if (data.size() > kMaxSymbolListBytes || total > kMaxSymbolArchiveUnpacked)
                return failed(Status::BadArchive, "The symbol update unpacks to more than a symbol list can hold.  "
                                                  "Nothing was changed.");
        }
        lists.append({name, data});
    }

    // If the folder cannot be made, opening the first file fails and the loop reports WriteFailed.
    QDir().mkpath(symbolsPath);
    for (const auto& [name, data] : lists) {
        QSaveFile f(QDir(symbolsPath).filePath(name));
        // Each file is renamed into place only on commit, but a failure here leaves the earlier
        // lists written, as r.written shows.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
            r.status = Status::WriteFailed;
            r.message = QStringLiteral("The symbol list %1 could not be written: %2").arg(name, f.errorString());
            return r;
        }
        r.written.append(name);
    }
    r.status = Status::Installed;
    // The status stays Installed; the refused entries only add a message.
    if (!r.refused.isEmpty())
        r.message = QStringLiteral("The symbol update held entries that were not unpacked: %1").arg(r.refused.join(", "));
    return r;
}

SymbolUpdateResult DownloadSymbolUpdate(plat::Transfer& inet, const QString& publisherUrl, const QString& symbolsPath)
{
    // Trailing slashes are cut so that the paths, which begin with '/', do not double it.
    QString base = publisherUrl;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const std::optional<QString> digest = HttpGetText(inet, base + QLatin1String(kSymbolDigestPath));
    if (gCancelRequested == -1) return failed(Status::Cancelled, {});
    if (!digest)
        return failed(Status::NoDigest, "The symbol update's check value could not be fetched.  Nothing was changed.");
    // The archive as bytes.
    if (!inet.Execute(base + QLatin1String(kSymbolArchivePath), QStringLiteral("GET")))
        return failed(Status::NoArchive, "The symbol update could not be fetched.  Nothing was changed.");
    // Polls the transfer while letting window events run; a cancel aborts it and returns with no
    // message.
    while (inet.StillExecuting()) {
        plat::doEvents();
        if (gCancelRequested == -1) {
            inet.Cancel();
            return failed(Status::Cancelled, {});
        }
    }
    // Any response other than 200 counts as a failed fetch.
    if (inet.errorNumber() != plat::xferErrNone || inet.ResponseCode() != 200)
        return failed(Status::NoArchive, "The symbol update could not be fetched.  Nothing was changed.");
    QByteArray bytes;
    // Drains the body until GetChunk returns an empty piece.
    for (QByteArray piece = inet.GetChunk(65536); !piece.isEmpty(); piece = inet.GetChunk(65536)) bytes += piece;
    return InstallSymbolArchive(bytes, *digest, symbolsPath);
}

} // namespace rk
