// The per-user settings store: the application-name rule, keys and sections without
// case, the file format other programs (and QSettings) read, and changes seen
// across processes.
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>
#include <functional>

using plat::Settings;

namespace {

QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

TEST(SettingsAppName, FollowsVersionUnderGlimmerbay)
{
    struct Case {
        const char* what;
        std::function<void()> setup;
        const char* expected;
    };
    const Case cases[] = {
        {"no branch at all", [] {}, "Ravenmark"},
        {"only Ravenmark has a Version", [] { Settings::write("Ravenmark", "General", "Version", "4.41"); },
         "Ravenmark"},
        {"both branches have a Version",
         [] {
             Settings::write("Ravenmark", "General", "Version", "4.41");
             Settings::write("Glimmerbay", "General", "Version", "4.40");
         },
         "Glimmerbay"},
        {"Glimmerbay branch with an empty Version",
         [] {
             Settings::write("Glimmerbay", "General", "Version", "");
             Settings::write("Glimmerbay", "General", "AppPath", "/opt/x/");
         },
         "Ravenmark"},
        {"Glimmerbay cannot be read", [] { QDir().mkpath(Settings::fileFor("Glimmerbay")); }, "Glimmerbay"},
    };
    for (const Case& c : cases) {
        testsupport::TempSettings temp;
        c.setup();
        EXPECT_EQ(Settings::chooseAppName(), c.expected) << c.what;
    }
}

TEST(SettingsStore, KeysAndSectionsMatchWithoutCase)
{
    testsupport::TempSettings temp;
    EXPECT_EQ(Settings::fileFor("Ravenmark"), temp.path() + "/ravenmark/Ravenmark.ini");

    Settings::write("Ravenmark", "Config", "ShowToolbar", "1");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "ShowToolBar"), "1");
    EXPECT_EQ(Settings::read("Ravenmark", "CONFIG", "showtoolbar"), "1");

    // A write in another spelling replaces the value and keeps the stored spelling.
    Settings::write("Ravenmark", "config", "ShowToolBar", "0");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "ShowToolbar"), "0");

    // The file of an application is found in any spelling of its name (of two,
    // the first in case-blind order); a folder of that name is no file.
    EXPECT_EQ(Settings::fileFor("RAVENMARK"), temp.path() + "/ravenmark/Ravenmark.ini");
    EXPECT_EQ(Settings::read("RAVENMARK", "Config", "ShowToolbar"), "0");
    QDir().mkpath(Settings::folder() + "/pricepeek.INI");
    EXPECT_EQ(Settings::fileFor("PricePeek"), Settings::folder() + "/PricePeek.ini");
    QFile b(Settings::folder() + "/PRICEpeek.ini"), a(Settings::folder() + "/pricePEEK.ini");
    ASSERT_TRUE(b.open(QIODevice::WriteOnly) && a.open(QIODevice::WriteOnly));
    EXPECT_EQ(Settings::fileFor("PricePeek"), Settings::folder() + "/PRICEpeek.ini");
    Settings::write("Ravenmark", "General", "Version", "4.41");
    EXPECT_EQ(fileText(Settings::fileFor("Ravenmark")), "[Config]\nShowToolbar=0\n\n[%General]\nVersion=4.41\n");
}

TEST(SettingsStore, MissingKeysReadEmptyAndRemoveDeletes)
{
    testsupport::TempSettings temp;
    EXPECT_EQ(Settings::read("Ravenmark", "General", "Version"), "");
    Settings::write("Ravenmark", "Config", "PView", "Retirement");
    Settings::write("Ravenmark", "Config", "View", "P");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "Missing"), "");
    EXPECT_EQ(Settings::read("Ravenmark", "Prompts", "PView"), "");

    Settings::remove("Ravenmark", "config", "pview");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "PView"), "");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "View"), "P");

    Settings::write("Glimmerbay", "General", "Version", "4.41");
    EXPECT_EQ(Settings::chooseAppName(), "Glimmerbay");
    Settings::removeApp("Glimmerbay");
    Settings::removeApp("Ravenmark");
    EXPECT_FALSE(QFileInfo::exists(Settings::fileFor("Ravenmark")));
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "View"), "");
    EXPECT_EQ(Settings::chooseAppName(), "Ravenmark");
}

// What this store writes, QSettings reads, byte for byte as QSettings writes it;
// and what QSettings writes, this store reads.
TEST(SettingsStore, FileFormatIsTheOneQSettingsUses)
{
    testsupport::TempSettings temp;
    const QStringList values = {
        " 5",                       // leading blank, as the ticker writes WatchFrequency
        "0,",                       // RealtimeSymbols
        "Current,Change,Chg %,Volume",
        "945,765,705",
        "a=b;c",
        "say \"hi\" \\ back",
        "@Invalid()",
        "",
        "trailing ",
        QString::fromUtf8("Zürich € ünïcode"),
        "tab\there\nline",
        QString("nul") + QChar(0) + "1",
        QString(QChar(1)) + "1",
        "/home/user/install/",
    };
    const QString qsettingsFile = temp.path() + "/qsettings.ini";
    {
        QSettings q(qsettingsFile, QSettings::IniFormat);
        for (int i = 0; i < values.size(); ++i) {
            Settings::write("Ravenmark", "General", QString("Key%1").arg(i, 2, 10, QChar('0')), values[i]);
            q.setValue(QString("General/Key%1").arg(i, 2, 10, QChar('0')), values[i]);
        }
        q.sync();
    }
    EXPECT_EQ(fileText(Settings::fileFor("Ravenmark")), fileText(qsettingsFile));

    QSettings ours(Settings::fileFor("Ravenmark"), QSettings::IniFormat);
    QFile::remove(Settings::fileFor("Ravenmark"));
    QFile::copy(qsettingsFile, Settings::fileFor("Ravenmark"));
    for (int i = 0; i < values.size(); ++i) {
        const QString key = QString("Key%1").arg(i, 2, 10, QChar('0'));
        EXPECT_EQ(ours.value("General/" + key).toString(), values[i]) << i;
        EXPECT_EQ(Settings::read("Ravenmark", "General", key), values[i]) << i;
    }
}

TEST(SettingsStore, ReadsHandWrittenFiles)
{
    testsupport::TempSettings temp;
    writeFile(Settings::fileFor("Ravenmark"),
              "; written by hand\r\n"
              "[General]\r\n"
              "Version=4.41\r\n"
              "[Config]\r\n"
              "RealtimeSymbols=2,IBM,MSFT,\r\n"
              "  Market =  U.S.  ; the region\r\n"
              "Quoted=\" a, b \"\r\n");
    EXPECT_EQ(Settings::read("Ravenmark", "General", "Version"), "4.41");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "RealtimeSymbols"), "2,IBM,MSFT,");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "Market"), "U.S.");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "Quoted"), " a, b ");

    // Changing one key leaves the others as they were written.
    Settings::write("Ravenmark", "Config", "Market", "Canada");
    Settings::write("Ravenmark", "General", "Version", "4.42");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "RealtimeSymbols"), "2,IBM,MSFT,");
    EXPECT_EQ(Settings::read("Ravenmark", "Config", "Market"), "Canada");
    EXPECT_EQ(Settings::read("Ravenmark", "General", "Version"), "4.42");
    EXPECT_TRUE(fileText(Settings::fileFor("Ravenmark")).contains("RealtimeSymbols=2,IBM,MSFT,\n"));
}

// The child half of SettingsAcrossProcesses: reads the value the parent wrote and
// writes the next one. Runs only when started by that test; CTest does not list it
// (tests/CMakeLists.txt), and a run by hand without the parent skips it.
TEST(SettingsChildProcess, ReadsThenWrites)
{
    const QByteArray dir = qgetenv("GLB_SETTINGS_CHILD_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child process of SettingsAcrossProcesses";
    qputenv("XDG_CONFIG_HOME", dir);
    ASSERT_EQ(Settings::read("Ravenmark", "General", "XferCtrl"), qEnvironmentVariable("GLB_SETTINGS_CHILD_EXPECT"));
    Settings::write("Ravenmark", "General", "XferCtrl", qEnvironmentVariable("GLB_SETTINGS_CHILD_WRITE"));
}

TEST(SettingsAcrossProcesses, EachSeesTheOthersLatestValue)
{
    testsupport::TempSettings temp;
    const QString file = Settings::fileFor("Ravenmark");
    Settings::write("Ravenmark", "General", "theTicker", "IBM");
    for (int round = 0; round < 4; ++round) {
        const QString value = QString::number(2 * round);
        const QString next = QString::number(2 * round + 1);   // the same length
        // This process writes, then reads, so whatever it caches holds the value.
        Settings::write("Ravenmark", "General", "XferCtrl", value);
        ASSERT_EQ(Settings::read("Ravenmark", "General", "XferCtrl"), value);
        const QDateTime stamp = QFileInfo(file).lastModified();
        const qint64 size = QFileInfo(file).size();

        // The other process reads it and writes the next value.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GLB_SETTINGS_CHILD_DIR", temp.path());
        env.insert("GLB_SETTINGS_CHILD_EXPECT", value);
        env.insert("GLB_SETTINGS_CHILD_WRITE", next);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SettingsChildProcess.*"});
        ASSERT_TRUE(child.waitForFinished(30000));
        const QByteArray output = child.readAll();
        ASSERT_EQ(child.exitCode(), 0) << output.constData();
        ASSERT_TRUE(output.contains("[       OK ] SettingsChildProcess.ReadsThenWrites")) << output.constData();

        // As on a file system whose time stamps are coarse: same size, same time.
        ASSERT_EQ(QFileInfo(file).size(), size);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        EXPECT_EQ(Settings::read("Ravenmark", "General", "XferCtrl"), next) << "round " << round;
        EXPECT_EQ(Settings::read("Ravenmark", "General", "theTicker"), "IBM");
    }
}

// A file of megabytes (a stray huge value) is read and written like any other, and
// changes another program makes to it, or to a small file, are seen at once.
TEST(SettingsStore, HugeAndSmallFilesShowEveryChange)
{
    testsupport::TempSettings temp;
    for (int size : {100, 3 << 20}) {
        SCOPED_TRACE(size);
        Settings::removeApp("Ravenmark");
        const QString path = Settings::fileFor("Ravenmark");
        const QByteArray big(size, 'x');
        writeFile(path, "[%General]\nBig=" + big + "\nWatchFrequency=15\n");
        EXPECT_EQ(Settings::read("Ravenmark", "General", "WatchFrequency"), "15");
        EXPECT_EQ(Settings::read("Ravenmark", "General", "Big").size(), size);

        // Our own write, then another program's (QSettings replaces the file).
        Settings::write("Ravenmark", "General", "GLBActive", "1");
        EXPECT_EQ(Settings::read("Ravenmark", "General", "GLBActive"), "1");
        {
            QSettings q(path, QSettings::IniFormat);
            q.setValue("General/WatchFrequency", "30");
            q.sync();
        }
        EXPECT_EQ(Settings::read("Ravenmark", "General", "WatchFrequency"), "30");
        EXPECT_EQ(Settings::read("Ravenmark", "General", "GLBActive"), "1");
        // A file replaced by a hand-written one of the same size.
        const QByteArray text = fileText(path);
        QByteArray changed = text;
        changed.replace("WatchFrequency=30", "WatchFrequency=45");
        ASSERT_EQ(changed.size(), text.size());
        writeFile(path + ".new", changed);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(path + ".new", path));
        EXPECT_EQ(Settings::read("Ravenmark", "General", "WatchFrequency"), "45");
        EXPECT_EQ(Settings::read("Ravenmark", "General", "Big").size(), size);
    }
}

// Settings that exist but cannot be read are reported with the file or folder.
TEST(SettingsStore, ReadProblemNamesWhatCannotBeRead)
{
    testsupport::TempSettings temp;
    EXPECT_EQ(Settings::readProblem("Ravenmark"), "");   // nothing stored yet
    Settings::write("Ravenmark", "General", "Version", "4.41");
    EXPECT_EQ(Settings::readProblem("Ravenmark"), "");
    EXPECT_EQ(Settings::readProblem("Glimmerbay"), "");  // missing file
    QDir().mkpath(Settings::folder() + "/Glimmerbay.ini");   // a folder where the file belongs
    EXPECT_TRUE(Settings::readProblem("Glimmerbay").contains("Glimmerbay.ini' is not a file"));
    // Unreadable files and folders: the start-up tests run that part as a user without rights.
}

// A byte value (every byte from 0 to 255) is written as QSettings writes a byte
// array and reads back as the same bytes, by us and by QSettings.
TEST(SettingsStore, ByteValuesAreTheOnesQSettingsWrites)
{
    testsupport::TempSettings temp;
    QByteArray all;
    for (int i = 0; i < 256; ++i) all += char(i);
    const QList<QByteArray> values = {all, QByteArray(), QByteArray("plain"), QByteArray("a,b;c=d")};
    const QString qsettingsFile = temp.path() + "/qsettings.ini";
    {
        QSettings q(qsettingsFile, QSettings::IniFormat);
        for (int i = 0; i < values.size(); ++i) {
            ASSERT_TRUE(Settings::writeBytes("Marquelle", "AppBar", QString("Bar%1").arg(i), values[i]));
            q.setValue(QString("AppBar/Bar%1").arg(i), values[i]);
        }
        q.sync();
    }
    EXPECT_EQ(fileText(Settings::fileFor("Marquelle")), fileText(qsettingsFile));
    QSettings ours(Settings::fileFor("Marquelle"), QSettings::IniFormat);
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_EQ(Settings::readBytes("Marquelle", "appbar", QString("BAR%1").arg(i)), values[i]) << i;
        EXPECT_EQ(ours.value(QString("AppBar/Bar%1").arg(i)).toByteArray(), values[i]) << i;
    }
    EXPECT_FALSE(Settings::readBytes("Marquelle", "AppBar", "Missing"));
    // A text value reads as its bytes.
    Settings::write("Marquelle", "AppBar", "Text", "abc");
    EXPECT_EQ(Settings::readBytes("Marquelle", "AppBar", "Text"), QByteArray("abc"));
}
