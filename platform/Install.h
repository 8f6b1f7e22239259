#pragma once
// The installation folder and its services.ini.
#include <QString>

namespace plat {

// Folder of the running program file, ending in "/".
QString programFolder();
// Base URL of a service ("QuoteUS", "QuoteUK", "QuoteAU", "Publisher" ...) from
// <installFolder>services.ini, section [Services]; empty when missing.
QString serviceUrl(const QString& installFolder, const QString& key);

// A value (a symbol, a code) as it goes into a service address's path or query:
// percent-encoded except letters, digits and . - _ ~ : ^, so that "&" or "/" in it
// cannot change the address.
QString serviceAddressValue(QStringView value);

// The message for a services.ini key that holds no address.
QString noServiceAddressText(const QString& key);

} // namespace plat
