/*
 * Serves the symbol-list update: a zip of the demo lists built in memory with libarchive, its
 * SHA-256 in checksum-file form, and a fixed update page. The zip is built once and reused, so the
 * archive and its checksum always describe the same bytes.
 */
#include "tools/quote-sim/SymbolUpdate.h"
#include "tools/symbol-lists/SymbolLists.h"
#include <QByteArray>
#include <QCryptographicHash>
#include <archive.h>
#include <archive_entry.h>
#include <utility>
#include <vector>

namespace quotesim {

namespace {

std::string buildArchive()
{
    // The archive is written into this fixed 1 MiB buffer, and used receives its length.
    std::vector<char> buf(1 << 20);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    // The demo lists, in the layouts the symbol-list load reads.
    for (const auto& [name, data] : symbollists::demoLists()) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // The size is set before the header because libarchive writes an entry's data only up to
        // its declared size.
        archive_entry_set_size(e, la_int64_t(data.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

const std::string& archiveBytes()
{
    // A function-local static is built on the first request, with its initialisation guarded by
    // the language across threads, and is returned unchanged afterwards.
    static const std::string bytes = buildArchive();
    return bytes;
}

} // namespace

bool symbolUpdateReply(const std::string& path, std::string& body, std::string& contentType)
{
    if (path == "/glb/GLB_Symbols.zip") {
        contentType = "application/zip";
        body = archiveBytes();
        return true;
    }
    if (path == "/glb/GLB_Symbols.zip.sha256") {
        const std::string& z = archiveBytes();
        const QByteArray hex =
            QCryptographicHash::hash(QByteArray(z.data(), qsizetype(z.size())), QCryptographicHash::Sha256).toHex();
        contentType = "text/plain";
        // Hex digest, two spaces and the file name: the line layout that sha256sum -c reads.
        body = hex.toStdString() + "  GLB_Symbols.zip\n";
        return true;
    }
    if (path == "/shareware/glb/upd.html") {
        contentType = "text/html";
        body = "<html><head><title>Ravenmark updates</title></head><body><h1>Ravenmark updates</h1>"
               "<p>This installation is up to date (demo update page).</p></body></html>\n";
        return true;
    }
    return false;
}

} // namespace quotesim
