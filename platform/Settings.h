#pragma once
// Per-user program settings: string values by (application, section, key).
// Stored as INI files under $XDG_CONFIG_HOME/ravenmark/<AppName>.ini so that every
// program of the suite shares them. Sections and keys are matched without case.
#include <QByteArray>
#include <QString>
#include <optional>

namespace plat {

class Settings {
public:
    // Missing key, unreadable store: empty text.
    static QString read(const QString& app, const QString& section, const QString& key);
    // Creates or replaces; a key that exists in another spelling keeps its stored spelling.
    static void write(const QString& app, const QString& section, const QString& key, const QString& value);
    static void remove(const QString& app, const QString& section, const QString& key);
    // A byte value (QSettings' "@ByteArray(...)" form). Missing key or unreadable
    // store: nullopt. A text value reads as its Latin-1 bytes.
    static std::optional<QByteArray> readBytes(const QString& app, const QString& section, const QString& key);
    // False when the value could not be written.
    static bool writeBytes(const QString& app, const QString& section, const QString& key, const QByteArray& value);
    // Removes the whole branch of one application name.
    static void removeApp(const QString& app);

    // "Glimmerbay" when General\Version under "Glimmerbay" is non-empty, else "Ravenmark".
    static QString chooseAppName();

    // Empty when the settings of `app` can be read or do not exist yet; otherwise a
    // sentence naming the folder or file and what is wrong with it (for example
    // "The settings file '/home/u/.config/ravenmark/Ravenmark.ini' cannot be read:
    // Permission denied.").
    static QString readProblem(const QString& app);

    // The last value this process wrote to General\XferCtrl under `app` (empty when
    // it wrote none). The components read the cancel request here rather than from
    // the shared store, so that another program's Stop or exit never cancels this
    // process's transfers, and a "1" this process wrote is still seen here.
    static QString processXferCtrl(const QString& app);

    // Folder that holds the INI files (created on first write).
    static QString folder();
    static QString fileFor(const QString& app);
};

// Convenience for code that always uses one application name.
class AppSettings {
public:
    explicit AppSettings(QString app) : app_(std::move(app)) {}
    QString get(const QString& section, const QString& key) const { return Settings::read(app_, section, key); }
    void set(const QString& section, const QString& key, const QString& v) const { Settings::write(app_, section, key, v); }
    // Reads the key; when empty, writes the default and returns it.
    QString getOrWrite(const QString& section, const QString& key, const QString& def) const {
        QString v = get(section, key);
        if (v.isEmpty()) { set(section, key, def); v = def; }
        return v;
    }
    const QString& app() const { return app_; }
private:
    QString app_;
};

} // namespace plat
