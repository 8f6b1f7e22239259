#pragma once
// The configuration update: the publisher's list file "cfg.dat" names the broker
// configuration files; when its stamp is newer than the one of the last update
// ("cfg.cur" in the installation folder), or the user forces it, every listed file
// is fetched from the publisher's FTP server and put in place with CR LF line ends.
//
// The installation never loses working broker files: each file is fetched beside
// its final name, checked, and only when every listed file arrived are they put in
// place (each by an atomic rename) and "cfg.cur" written last. A failed or
// cancelled update leaves every working file, and "cfg.cur", as it was.
//
// The update is bounded: a list naming more than kMaxListedFiles files is refused
// before any is fetched; a file (the list among them) larger than kMaxFileBytes
// ends the update when it is met, before the files after it are fetched; a
// transfer that moves less than 100 bytes a second for 30 seconds (the timing
// below) ends it too.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace plat {
class Transfer;
}

namespace rk {

// Error numbers of the update besides the transfer control's own (35761 a time-out
// or a transfer too slow, 35752 a file too large, 35750 a failed transfer, 35753 a
// local file that could not be written).
enum ConfigUpdateError {
    cfgErrTooManyFiles = 6,       // the list names more than kMaxListedFiles files
    cfgErrCancelled = 18,         // stopped: the user closed the window, or the program is ending
    cfgErrFileNotFound = 53,      // the server has no such file or folder (FTP 550)
    cfgErrBadFile = 62,           // a fetched file is empty or not a broker file
    cfgErrPathAccess = 75,        // a file of the installation folder could not be written
};

// Tells a running check or update to stop: the command that waits is cancelled and
// no further command starts. Empty: never.
using ConfigUpdateStop = std::function<bool()>;

// A broker file is some 25 short lines; the list a line per file.
constexpr int kMaxListedFiles = 100;
constexpr qint64 kMaxFileBytes = 64 * 1024;

// Waits and gives up for one FTP command.
struct ConfigUpdateTiming {
    int connectMs = 30000;            // connect, greeting and login
    int lowSpeedMs = 30000;           // less than lowSpeedBytes a second, or no reply to a command, for this long
    int requestMs = 300000;           // one whole command
    int lowSpeedBytes = 100;          // bytes a second
};
ConfigUpdateTiming configUpdateTiming();
void setConfigUpdateTiming(const ConfigUpdateTiming& t);   // tests use short ones

// The date of a stamp "mm/dd/yy" (the first 8 characters of text); a two-digit year
// 00-69 is 20xx, 70-99 19xx, whatever the user's locale. nullopt when unreadable.
std::optional<QDate> ReadStamp(const QString& text);
// True when the server's stamp is later than the local one. An unreadable stamp
// counts as older than any readable one.
bool ServerStampNewer(const QString& serverText, const QString& localText);

// The configuration files a list names, in list order, each once: every line (lines
// end at LF; a CR before it is dropped) whose characters 10 to 12 are "CFG" names
// the stem of characters 1 to 4, blanks trimmed and lower-cased, followed by ".cfg".
// A stem that is empty or holds anything but the letters a-z and the digits is skipped,
// so no name from the server can reach outside the installation folder.
QStringList ListedConfigFiles(const QByteArray& listText);

// The text with every line ending in CR LF: LF, CR LF and a lone CR all end a line;
// a last line without an end is kept and ended too.
QByteArray RewriteWithCrLf(const QByteArray& text);

// A broker configuration file the realtime component can read: not empty, at least
// 25 lines (CR LF, or CR, ending them), each of lines 0 to 10 holding a "|", line 16
// holding a whole number of symbols per request (1 or more) and line 23 a not-found
// marker.
bool PlausibleBrokerFile(const QByteArray& crlfText);

// The local stamp: the first line of "cfg.cur" in the folder (up to its first CR or
// LF); empty when the file is missing or unreadable.
QString LocalStamp(const QString& folder);

// The publisher's FTP server (services.ini PublisherFtp, else the build's default),
// ending in "/"; and the support address of the error message (SupportEmail).
QString PublisherFtpUrl(const QString& folder);
QString SupportEmail(const QString& folder);
// "Error <n> during configuration update. Please try again later. ... email Korvane
// at <supportEmail>.", then, after a blank line, the detail when there is one.
QString ConfigUpdateErrorText(int number, const QString& supportEmail, const QString& detail = {});
// "The transfer failed: <reason>." when the last request of `t` failed (host not
// found, connection refused ...); empty when it did not.
QString TransferFailedText(const plat::Transfer& t);
// The sentence that names the limit an error of the update met, empty for other
// errors: `name` the file at fault, `listed` the number of files the list names.
QString ConfigUpdateLimitText(int number, const QString& name, qsizetype listed);

// Runs one FTP command and waits for it, yielding to the window system. Returns 0
// or the error number (a missing file or folder on the server is cfgErrFileNotFound;
// a transfer cancelled meanwhile, by t.Cancel(), or a stop asked for before or
// during the command, cfgErrCancelled).
int RunFtpCommand(plat::Transfer& t, const QString& url, const QString& command, const ConfigUpdateStop& stop = {});

// Changes to "pub/cfg" on the server and fetches "cfg.dat" into the folder. Returns
// 0 or the error number (cfgErrTooManyFiles for a list naming too many files, the
// fetched "cfg.dat" then staying); *listText holds the list once it arrived.
int FetchConfigList(plat::Transfer& t, const QString& server, const QString& folder, QByteArray* listText,
                    const ConfigUpdateStop& stop = {});

// Fetches one listed file beside its final name (name + ".part"), rewrites it with
// CR LF line ends and checks it. Returns 0 or the error number; nothing but the
// ".part" file is written, and that one is removed on failure.
int GetConfigFile(plat::Transfer& t, const QString& server, const QString& folder, const QString& name,
                  const ConfigUpdateStop& stop = {});

// The whole update after the user said yes: fetches every listed file of the list
// in "cfg.dat"; when all arrived, puts them in place and writes "cfg.cur" from
// "cfg.dat", which is then removed. Returns 0 or the error number; on failure (a
// cancel or a stop among them) no working file and not "cfg.cur" changed, and
// *failedName names the file at fault.
int ApplyConfigUpdate(plat::Transfer& t, const QString& server, const QString& folder, QString* failedName = nullptr,
                      const ConfigUpdateStop& stop = {});

} // namespace rk
