#include "platform/Settings.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The INI files are read and written here directly, in the format QSettings uses
// (IniFormat, UTF-8), instead of through QSettings: QSettings keeps a per-process
// cache of every file it has parsed and only re-reads a file when its size or
// modification time changed, so a value of the same length rewritten by another
// program within the file system's time resolution would be read stale. Reading
// the file afresh on every call gives every program the current value.
//
// Writes take the same lock file QSettings takes ("<file>.lock"), re-read the file
// under the lock, change one entry and replace the file atomically (temporary file
// and rename), so a reader sees either the old or the new file, never a part.
//
// The last file parsed is kept with its bytes: a read that finds the same bytes
// again reuses the parse; a file of a megabyte or more (a stray huge value) is read
// again only when its identity (inode, size, times) changed.

namespace plat {
namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// ---- Escaping, as QSettings writes INI files -----------------------------------------

QByteArray escapedKey(const QString& key)
{
    QByteArray out;
    for (QChar qc : key) {
        const uint ch = qc.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHexDigits[ch / 16];
            out += kHexDigits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(ch >> shift) & 0xF];
        }
    }
    return out;
}

QString unescapedKey(const QByteArray& key)
{
    QString out;
    int i = 0;
    const int n = key.size();
    while (i < n) {
        const char ch = key.at(i);
        if (ch == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == n - 1) {
            out += QLatin1Char(ch);
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (key.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const int code = first + digits <= n ? key.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
    return out;
}

QByteArray escapedText(const QString& str, bool bytes = false);

QByteArray escapedValue(const QString& value)
{
    // A stored text that starts with '@' is marked by a second '@' (texts starting
    // with '@' are how QSettings tags typed values); one holding a NUL character is
    // tagged as a string.
    QString str = value.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + value : value;
    if (value.contains(QChar(0))) str = QStringLiteral("@String(") + value + QLatin1Char(')');
    return escapedText(str);
}

// A byte value as QSettings writes one: tagged, each byte a Latin-1 character.
QByteArray escapedBytes(const QByteArray& value)
{
    return escapedText(QStringLiteral("@ByteArray(") + QString::fromLatin1(value) + QLatin1Char(')'), true);
}

// A byte value's bytes from 0x7F up are written as escapes, as QSettings does.
QByteArray escapedText(const QString& str, bool bytes)
{
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    for (qsizetype i = 0; i < str.size(); ++i) {
        const uint ch = str.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=') needsQuotes = true;
        if (escapeNextIfHexDigit
            && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case '\0': out += "\\0"; escapeNextIfHexDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (bytes && ch >= 0x7F)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHexDigit = true;
            } else if (ch < 0x80) {
                out += char(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < str.size() && str.at(i + 1).isLowSurrogate()) {
                out += str.mid(i, 2).toUtf8();
                ++i;
            } else {
                out += QString(QChar(ch)).toUtf8();
            }
        }
    }
    if (needsQuotes || (!out.isEmpty() && (out.front() == ' ' || out.back() == ' '))) {
        out.prepend('"');
        out += '"';
    }
    return out;
}

// Reads a value as text. Unlike QSettings, a comma outside quotes stays part of the
// text (a hand-written "2,IBM,MSFT," is one value, not a list). The raw value has
// no blanks at either end.
QString unescapedValue(const QByteArray& raw)
{
    QString out;
    const int n = raw.size();
    int i = 0;
    bool inQuotes = false;
    auto readNumber = [&](int base) {
        uint v = 0;
        while (i < n) {
            const char c = raw.at(i);
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0 || d >= base) break;
            v = std::min<uint>(v * base + d, 0xFFFF);
            ++i;
        }
        out += QChar(char16_t(v));
    };
    while (i < n) {
        const char ch = raw.at(i);
        if (ch == '\\') {
            ++i;
            if (i >= n) break;
            const char e = raw.at(i++);
            switch (e) {
            case 'a': out += QChar(u'\a'); break;
            case 'b': out += QChar(u'\b'); break;
            case 'f': out += QChar(u'\f'); break;
            case 'n': out += QChar(u'\n'); break;
            case 'r': out += QChar(u'\r'); break;
            case 't': out += QChar(u'\t'); break;
            case 'v': out += QChar(u'\v'); break;
            case '"': case '?': case '\'': case '\\': out += QLatin1Char(e); break;
            case 'x':
                if (i < n && std::isxdigit(uchar(raw.at(i)))) readNumber(16);
                break;
            default:
                if (e >= '0' && e <= '7') {
                    --i;
                    readNumber(8);
                } else if ((e == '\n' || e == '\r') && i < n && (raw.at(i) == '\n' || raw.at(i) == '\r')
                           && raw.at(i) != e) {
                    ++i;   // an escaped line break continues the value
                }
                break;
            }
        } else if (ch == '"') {
            ++i;
            inQuotes = !inQuotes;
            if (!inQuotes)
                while (i < n && (raw.at(i) == ' ' || raw.at(i) == '\t')) ++i;
        } else {
            int j = i + 1;
            while (j < n && raw.at(j) != '\\' && raw.at(j) != '"') ++j;
            out += QString::fromUtf8(raw.constData() + i, j - i);
            i = j;
        }
    }
    if (out.startsWith(QLatin1String("@@"))) return out.mid(1);
    if (out == QLatin1String("@Invalid()")) return {};
    if (out.startsWith(QLatin1String("@ByteArray(")) && out.endsWith(QLatin1Char(')')))
        return out.mid(11, out.size() - 12);
    if (out.startsWith(QLatin1String("@String(")) && out.endsWith(QLatin1Char(')')))
        return out.mid(8, out.size() - 9);
    return out;
}

// ---- The file as sections of entries -----------------------------------------------

struct Entry {
    QString key;          // unescaped
    QByteArray rawKey;    // as in the file
    QByteArray rawValue;  // as in the file (escaped)
};

struct Section {
    QString name;         // logical name; the file's root section and [General] are "General"
    QByteArray header;    // the header line as in the file, without brackets
    bool canonical = true;
    std::vector<Entry> entries;
};

struct IniFile {
    std::vector<Section> sections;
};

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Splits the file into logical lines as QSettings does: a line ends at a line
// break outside quotes, a backslash escapes the next character (also a line
// break), and ';' starts a comment (at the start of a line, or after the value).
std::vector<QByteArray> iniLines(const QByteArray& data)
{
    std::vector<QByteArray> lines;
    const int n = data.size();
    int i = 0;
    while (i < n) {
        while (i < n && (data.at(i) == ' ' || data.at(i) == '\t' || data.at(i) == '\n' || data.at(i) == '\r')) ++i;
        if (i >= n) break;
        if (data.at(i) == ';') {
            while (i < n && data.at(i) != '\n' && data.at(i) != '\r') ++i;
            continue;
        }
        const int start = i;
        bool inQuotes = false;
        while (i < n) {
            const char ch = data.at(i);
            if (ch == '\\') {
                ++i;
                if (i < n) {
                    const char c = data.at(i++);
                    if (i < n && ((c == '\n' && data.at(i) == '\r') || (c == '\r' && data.at(i) == '\n'))) ++i;
                }
                continue;
            }
            if (ch == '"') inQuotes = !inQuotes;
            else if (!inQuotes && (ch == '\n' || ch == '\r' || ch == ';')) break;
            ++i;
        }
        lines.push_back(data.mid(start, i - start));
    }
    return lines;
}

QByteArray trimmedBlanks(const QByteArray& s)
{
    int b = 0, e = s.size();
    while (b < e && (s.at(b) == ' ' || s.at(b) == '\t')) ++b;
    while (e > b && (s.at(e - 1) == ' ' || s.at(e - 1) == '\t')) --e;
    return s.mid(b, e - b);
}

IniFile parseIni(const QByteArray& data)
{
    IniFile ini;
    Section* current = nullptr;
    for (const QByteArray& line : iniLines(data)) {
        if (line.startsWith('[')) {
            int close = line.indexOf(']');
            const QByteArray header = trimmedBlanks(line.mid(1, close < 0 ? line.size() - 1 : close - 1));
            Section s;
            s.header = header;
            if (header.compare("general", Qt::CaseInsensitive) == 0) {
                s.name = QStringLiteral("General");   // QSettings' root section
                s.canonical = false;
            } else if (header.compare("%general", Qt::CaseInsensitive) == 0) {
                s.name = QStringLiteral("General");
            } else {
                s.name = unescapedKey(header);
            }
            ini.sections.push_back(std::move(s));
            current = &ini.sections.back();
            continue;
        }
        const int eq = [&] {
            bool q = false;
            for (int i = 0; i < line.size(); ++i) {
                if (line.at(i) == '\\') { ++i; continue; }
                if (line.at(i) == '"') q = !q;
                else if (line.at(i) == '=' && !q) return i;
            }
            return -1;
        }();
        if (eq < 0) continue;
        if (!current) {
            // Keys before any header belong to the root section.
            Section s;
            s.name = QStringLiteral("General");
            s.canonical = false;
            ini.sections.push_back(std::move(s));
            current = &ini.sections.back();
        }
        Entry e;
        e.rawKey = trimmedBlanks(line.left(eq));
        e.key = unescapedKey(e.rawKey);
        e.rawValue = trimmedBlanks(line.mid(eq + 1));
        if (!e.rawKey.isEmpty()) current->entries.push_back(std::move(e));
    }
    return ini;
}

QByteArray serialize(IniFile& ini)
{
    QByteArray out;
    qsizetype total = 0;
    for (const Section& s : ini.sections) {
        total += s.header.size() + 16;
        for (const Entry& e : s.entries) total += e.rawKey.size() + e.rawValue.size() + 2;
    }
    out.reserve(total);
    bool first = true;
    for (Section& s : ini.sections) {
        if (s.entries.empty()) continue;
        std::stable_sort(s.entries.begin(), s.entries.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
        if (!first) out += '\n';
        first = false;
        if (s.header.isEmpty() && !s.canonical) out += "[General]\n";
        else out += '[' + s.header + "]\n";
        for (const Entry& e : s.entries) {
            out += e.rawKey;
            out += '=';
            out += e.rawValue;
            out += '\n';
        }
    }
    return out;
}

// Reads the file; a missing file is an empty one. False when it exists but cannot be read.
bool loadFile(const QString& path, QByteArray& data)
{
    data.clear();
    QFile f(path);
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) return false;
    data = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// The file's identity: a file replaced (every writer here and QSettings write a new
// file and rename it over the old one) or changed in place shows another one.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime {}, ctime {};
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileStamp stampOf(const QString& path)
{
    FileStamp st;
    struct stat sb {};
    if (::stat(QFile::encodeName(path).constData(), &sb) != 0) return st;
    st.exists = true;
    st.dev = sb.st_dev;
    st.ino = sb.st_ino;
    st.size = sb.st_size;
    st.mtime = sb.st_mtim;
    st.ctime = sb.st_ctim;
    return st;
}

// Files at least this large are re-read only when their identity changed. A small
// file is read on every call and its bytes compared (exact even for a same-size
// rewrite within one tick of the file system's clock); a huge one (a stray value of
// megabytes) would make every call cost a read of it.
constexpr off_t kStampTrustedFrom = 1 << 20;

// The last parse of each file, with its bytes and identity.
struct Parsed {
    FileStamp stamp;
    QByteArray data;
    IniFile ini;
};
struct ParseCache {
    std::mutex m;
    std::map<QString, Parsed> files;
};
ParseCache& parseCache()
{
    static ParseCache c;
    return c;
}

// Reads and parses the file; a missing file is an empty one. False when it exists
// but cannot be read.
bool loadIni(const QString& path, IniFile& ini)
{
    ParseCache& c = parseCache();
    const FileStamp stamp = stampOf(path);   // before reading: a change after it shows next time
    {
        std::lock_guard<std::mutex> g(c.m);
        const auto it = c.files.find(path);
        if (stamp.exists && stamp.size >= kStampTrustedFrom && it != c.files.end() && it->second.stamp == stamp) {
            ini = it->second.ini;
            return true;
        }
    }
    QByteArray data;
    if (!loadFile(path, data)) return false;
    std::lock_guard<std::mutex> g(c.m);
    Parsed& p = c.files[path];
    if (data.size() != p.data.size() || data != p.data) {
        p.ini = parseIni(data);
        p.data = data;
    }
    p.stamp = stamp;
    ini = p.ini;
    return true;
}

bool lookup(const IniFile& ini, const QString& section, const QString& key, QString& value)
{
    const Entry* found = nullptr;
    for (const Section& s : ini.sections) {
        if (!sameName(s.name, section)) continue;
        for (const Entry& e : s.entries)
            if (sameName(e.key, key)) found = &e;   // the last one wins, as in QSettings
    }
    if (!found) return false;
    value = unescapedValue(found->rawValue);
    return true;
}

QByteArray sectionHeader(const QString& section)
{
    if (sameName(section, QStringLiteral("General"))) return "%General";
    return escapedKey(section);
}

// Runs one change of the file under the lock; change() returns false when it made none.
// False when the file could not be read or written.
template <typename Change>
bool modifyFile(const QString& path, Change change)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(10000)) return false;   // a write that cannot be made is lost
    IniFile ini;
    if (!loadIni(path, ini)) return false;
    if (!change(ini)) return true;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    const QByteArray data = serialize(ini);
    out.write(data);
    if (!out.commit()) return false;
    // What was written is what the next read would parse.
    ParseCache& c = parseCache();
    std::lock_guard<std::mutex> g(c.m);
    Parsed& p = c.files[path];
    p.stamp = stampOf(path);
    p.data = data;
    p.ini = std::move(ini);
    return true;
}

QString readChecked(const QString& app, const QString& section, const QString& key, bool* ok)
{
    IniFile ini;
    const bool readable = loadIni(Settings::fileFor(app), ini);
    if (ok) *ok = readable;
    QString value;
    if (readable) lookup(ini, section, key, value);
    return value;
}

// Creates or replaces one entry with its escaped value.
bool writeEscaped(const QString& app, const QString& section, const QString& key, const QByteArray& escaped)
{
    return modifyFile(Settings::fileFor(app), [&](IniFile& ini) {
        bool found = false;
        bool changed = false;
        for (Section& s : ini.sections) {
            if (!sameName(s.name, section)) continue;
            for (Entry& e : s.entries) {
                if (!sameName(e.key, key)) continue;
                found = true;
                if (e.rawValue != escaped) {
                    e.rawValue = escaped;
                    changed = true;
                }
            }
        }
        if (found) return changed;
        Entry e{key, escapedKey(key), escaped};
        for (Section& s : ini.sections) {
            if (s.canonical && sameName(s.name, section)) {
                s.entries.push_back(std::move(e));
                return true;
            }
        }
        Section s;
        s.name = section;
        s.header = sectionHeader(section);
        s.entries.push_back(std::move(e));
        ini.sections.push_back(std::move(s));
        return true;
    });
}

} // namespace

QString Settings::folder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/ravenmark");
}

QString Settings::fileFor(const QString& app)
{
    // Application names are compared without case, like sections and keys: an
    // existing file in another spelling is the same application's.
    const QString dir = folder();
    const QString wanted = app + QStringLiteral(".ini");
    const QString exact = dir + QLatin1Char('/') + wanted;
    struct stat sb {};
    if (::stat(QFile::encodeName(exact).constData(), &sb) == 0) return exact;
    // The folder's entries, read directly (no sorting, no stat of every entry):
    // of several spellings the one first in case-blind name order.
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) return exact;
    const auto caseBlindBefore = [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c < 0 || (c == 0 && a < b);
    };
    QString found;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;   // hidden
        const QString name = QFile::decodeName(e->d_name);
        if (!sameName(name, wanted)) continue;
        if (e->d_type != DT_REG) {
            const QString path = dir + QLatin1Char('/') + name;
            if (::stat(QFile::encodeName(path).constData(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
        }
        if (found.isNull() || caseBlindBefore(name, found)) found = name;
    }
    ::closedir(d);
    return found.isNull() ? exact : dir + QLatin1Char('/') + found;
}

QString Settings::readProblem(const QString& app)
{
    const auto why = [](int err) { return QString::fromLocal8Bit(std::strerror(err)); };
    const QString dir = folder();
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0) {
        if (errno == ENOENT) return {};   // nothing stored yet
        return QStringLiteral("The settings folder '%1' cannot be read: %2.").arg(dir, why(errno));
    }
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("The settings folder '%1' is not a folder.").arg(dir);
    // With the effective ids, as opening the files will use them.
    if (::faccessat(AT_FDCWD, QFile::encodeName(dir).constData(), R_OK | X_OK, AT_EACCESS) != 0)
        return QStringLiteral("The settings folder '%1' cannot be read: %2.").arg(dir, why(errno));
    const QString path = fileFor(app);
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT) return {};
        return QStringLiteral("The settings file '%1' cannot be read: %2.").arg(path, why(errno));
    }
    if (!S_ISREG(st.st_mode)) return QStringLiteral("The settings file '%1' is not a file.").arg(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("The settings file '%1' cannot be read: %2.").arg(path, why(errno));
    ::close(fd);
    return {};
}

QString Settings::read(const QString& app, const QString& section, const QString& key)
{
    return readChecked(app, section, key, nullptr);
}

namespace {
// General\XferCtrl as this process last wrote it, by application name.
struct ProcessXferCtrl {
    std::mutex mu;
    QHash<QString, QString> byApp;
};
ProcessXferCtrl& processXferCtrlStore()
{
    static ProcessXferCtrl store;
    return store;
}
} // namespace

QString Settings::processXferCtrl(const QString& app)
{
    ProcessXferCtrl& s = processXferCtrlStore();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.byApp.value(app.toLower());
}

void Settings::write(const QString& app, const QString& section, const QString& key, const QString& value)
{
    if (key.isEmpty() || section.isEmpty()) return;
    if (sameName(section, QStringLiteral("General")) && sameName(key, QStringLiteral("XferCtrl"))) {
        ProcessXferCtrl& s = processXferCtrlStore();
        std::lock_guard<std::mutex> lock(s.mu);
        s.byApp.insert(app.toLower(), value);
    }
    writeEscaped(app, section, key, escapedValue(value));
}

std::optional<QByteArray> Settings::readBytes(const QString& app, const QString& section, const QString& key)
{
    IniFile ini;
    if (!loadIni(fileFor(app), ini)) return std::nullopt;
    QString value;
    if (!lookup(ini, section, key, value)) return std::nullopt;
    return value.toLatin1();
}

bool Settings::writeBytes(const QString& app, const QString& section, const QString& key, const QByteArray& value)
{
    if (key.isEmpty() || section.isEmpty()) return false;
    return writeEscaped(app, section, key, escapedBytes(value));
}

void Settings::remove(const QString& app, const QString& section, const QString& key)
{
    const QString path = fileFor(app);
    if (!QFileInfo::exists(path)) return;
    modifyFile(path, [&](IniFile& ini) {
        bool changed = false;
        for (Section& s : ini.sections) {
            if (!sameName(s.name, section)) continue;
            const auto before = s.entries.size();
            s.entries.erase(std::remove_if(s.entries.begin(), s.entries.end(),
                                           [&](const Entry& e) { return sameName(e.key, key); }),
                            s.entries.end());
            changed = changed || s.entries.size() != before;
        }
        return changed;
    });
}

void Settings::removeApp(const QString& app)
{
    const QString path = fileFor(app);
    if (!QFileInfo::exists(path)) return;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(10000)) return;
    QFile::remove(path);
}

QString Settings::chooseAppName()
{
    bool ok = true;
    const QString version = readChecked(QStringLiteral("Glimmerbay"), QStringLiteral("General"),
                                        QStringLiteral("Version"), &ok);
    if (!ok || !version.isEmpty()) return QStringLiteral("Glimmerbay");
    return QStringLiteral("Ravenmark");
}

} // namespace plat
