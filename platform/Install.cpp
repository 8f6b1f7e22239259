/*
 * Reads the program folder and service base addresses from services.ini, percent-encodes values
 * placed into those addresses, and words the message for a key with no address.
 */
#include "platform/Install.h"
#include <QUrl>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace plat {

QString programFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith('/')) dir += '/';
    return dir;
}

QString serviceUrl(const QString& installFolder, const QString& key)
{
    QString folder = installFolder;
    if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
    QSettings ini(folder + "services.ini", QSettings::IniFormat);
    ini.beginGroup("Services");
    for (const QString& k : ini.childKeys()) {
        // Keys match case-insensitively, and the first matching key in the section wins.
        if (k.compare(key, Qt::CaseInsensitive) != 0) continue;
        QString url = ini.value(k).toString().trimmed();
        while (url.endsWith('/')) url.chop(1);
        return url;
    }
    return {};
}

QString serviceAddressValue(QStringView value)
{
    // Besides QUrl's unreserved letters, digits and . - _ ~, only ":" and "^" stay unencoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString(), QByteArrayLiteral(":^")));
}

QString noServiceAddressText(const QString& key)
{
    return QStringLiteral("No address is set for %1 in services.ini.").arg(key);
}

} // namespace plat
