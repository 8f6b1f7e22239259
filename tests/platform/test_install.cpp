// The installation folder and the service addresses in its services.ini.
#include "platform/Install.h"
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// serviceUrl reads the [Services] section of services.ini in the given folder, with or without a
// trailing slash on the folder. The key matches regardless of case, a trailing slash on the value
// is dropped, and a missing key or file gives an empty string.
TEST(Install, ServiceUrlsFromServicesIni)
{
    QTemporaryDir dir;
    QFile ini(dir.filePath("services.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Services]\nQuoteUS=http://127.0.0.1:8123/\nPublisherFtp=ftp://127.0.0.1:2121\n");
    ini.close();
    const QString folder = dir.path() + "/";
    EXPECT_EQ(serviceUrl(folder, "QuoteUS"), "http://127.0.0.1:8123");   // trailing "/" dropped
    EXPECT_EQ(serviceUrl(folder, "quoteus"), "http://127.0.0.1:8123");   // key without case
    EXPECT_EQ(serviceUrl(dir.path(), "PublisherFtp"), "ftp://127.0.0.1:2121");
    EXPECT_EQ(serviceUrl(folder, "QuoteUK"), "");
    EXPECT_EQ(serviceUrl(dir.filePath("nowhere/"), "QuoteUS"), "");
}

TEST(Install, ProgramFolderEndsWithSlash)
{
    // programFolder is the application's folder with "/" appended.
    EXPECT_EQ(programFolder(), QCoreApplication::applicationDirPath() + "/");
}

} // namespace
