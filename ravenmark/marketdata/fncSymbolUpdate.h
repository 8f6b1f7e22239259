#pragma once
// The symbol update: the publisher's archive of market symbol lists, fetched over
// HTTP with its SHA-256 digest (published beside it, a separate request), checked
// against that digest and unpacked here: only its ".lst" entries, flat, into the
// symbols folder. Nothing downloaded is ever run, and the archive itself is never
// written to disk.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace plat { class Transfer; }

namespace rk {

// Where the archive and its digest live under the publisher's address.
inline const char* kSymbolArchivePath = "/glb/GLB_Symbols.zip";
inline const char* kSymbolDigestPath = "/glb/GLB_Symbols.zip.sha256";

struct SymbolUpdateResult {
    enum class Status {
        Installed,        // the digest matched and the lists were written (see refused)
        NoArchive,        // the archive could not be fetched
        NoDigest,         // the digest could not be fetched or holds no SHA-256 value
        DigestMismatch,   // the archive is not the one the publisher published
        BadArchive,       // not a readable zip, or an entry too large
        WriteFailed,      // a list could not be written into the symbols folder
        Cancelled,
    } status = Status::NoArchive;
    QStringList written;   // list files written, as named in the symbols folder
    QStringList refused;   // entries refused: a name with a folder, "..", or not a plain file
    QString message;       // for the user (empty when all went well)
};

// Checks `archive` against `digestText` (its first word must be the 64-digit hex
// SHA-256, as sha256sum writes it) and extracts its ".lst" entries into
// `symbolsPath`. The whole archive is read and checked before any file is written;
// each list is written whole (a new file renamed into place).
SymbolUpdateResult InstallSymbolArchive(const QByteArray& archive, const QString& digestText, const QString& symbolsPath);

// Fetches digest and archive from `publisherUrl` through `inet` (yielding to the
// window system; a cancel request stops it) and installs them as above.
SymbolUpdateResult DownloadSymbolUpdate(plat::Transfer& inet, const QString& publisherUrl, const QString& symbolsPath);

// Bounds of what an archive may unpack to.
constexpr qint64 kMaxSymbolListBytes = 32LL << 20;
constexpr qint64 kMaxSymbolArchiveUnpacked = 256LL << 20;

} // namespace rk
