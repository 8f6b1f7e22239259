#pragma once
// The installation folder and its services.ini.
#include <QString>

namespace plat {

// Folder of the running program file, ending in "/".
QString programFolder();
// Base URL of a service ("QuoteUS", "QuoteUK", "QuoteAU", "Publisher" ...) from
// <installFolder>services.ini, section [Services]; empty when missing.
QString serviceUrl(const QString& installFolder, const QString& key);

} // namespace plat
