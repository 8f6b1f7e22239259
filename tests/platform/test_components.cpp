// Components created by ProgID from a components folder and called by method name.
#include "platform/Components.h"
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace plat;

namespace {

class Components : public ::testing::Test {
protected:
    void SetUp() override { setComponentsFolder(GLB_TEST_COMPONENTS_DIR); }
    void TearDown() override { setComponentsFolder({}); }
};

TEST_F(Components, PluginObjectIsTheComponentAndIsCalledByName)
{
    const ComObject echo = createObject("GlbTest.Echo");
    ASSERT_FALSE(echo.isNothing());
    EXPECT_EQ(echo.callInt("Length", {"abcd"}), 4);
    EXPECT_EQ(echo.callInt("Joined", {"ab", "cde"}), 5);   // a 16-bit result
    EXPECT_EQ(echo.callInt("Remember", {"xyz"}, -1), -1);  // no result: the call runs, the fallback comes back
    EXPECT_EQ(echo.callInt("Last", {}), 3);
    // ProgIDs are matched without case.
    EXPECT_FALSE(createObject("glbtest.ECHO").isNothing());
}

TEST_F(Components, CallsThatCannotBeMadeDoNothing)
{
    const ComObject echo = createObject("GlbTest.Echo");
    ASSERT_FALSE(echo.isNothing());
    EXPECT_EQ(echo.callInt("NoSuchMethod", {"a"}, -7), -7);
    EXPECT_EQ(echo.callInt("Length", {"a", "b"}, -7), -7);   // wrong number of arguments
    EXPECT_EQ(echo.callInt("Twice", {"4"}, -7), -7);         // not a text parameter
    EXPECT_EQ(echo.callInt("Name", {}, -7), -7);             // not a number result
    EXPECT_EQ(ComObject().callInt("Length", {"abc"}, -7), -7);
}

TEST_F(Components, FactoryGivesANewObjectPerCreation)
{
    const ComObject a = createObject("GlbTest.Factory");
    const ComObject b = createObject("GlbTest.Factory");
    // The caller owns what the factory makes.
    const std::unique_ptr<QObject> ownA(a.object()), ownB(b.object());
    ASSERT_FALSE(a.isNothing());
    ASSERT_FALSE(b.isNothing());
    EXPECT_NE(a.object(), b.object());
    EXPECT_EQ(a.callInt("Add", {"5"}), 5);
    EXPECT_EQ(a.callInt("Add", {"2"}), 7);
    EXPECT_EQ(b.callInt("Add", {"1"}), 1);
    EXPECT_EQ(a.callInt("create", {}, -1), -1);   // the object made, not the factory
}

TEST_F(Components, MissingComponentIsNothing)
{
    const ComObject none = createObject("Tradelatch.clsTradelatch");
    EXPECT_TRUE(none.isNothing());
    EXPECT_EQ(none.callInt("pricepeek", {"x.cfg"}, 0), 0);
    EXPECT_TRUE(createObject("").isNothing());
}

TEST_F(Components, EmptyMissingOrBrokenFolderGivesNothing)
{
    QTemporaryDir dir;
    setComponentsFolder(dir.path());
    EXPECT_TRUE(createObject("GlbTest.Echo").isNothing());

    QFile junk(dir.filePath("broken.so"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a plugin");
    junk.close();
    EXPECT_TRUE(createObject("GlbTest.Echo").isNothing());

    setComponentsFolder(dir.filePath("absent"));
    EXPECT_TRUE(createObject("GlbTest.Echo").isNothing());
}

TEST_F(Components, DefaultFolderIsBesideTheProgram)
{
    setComponentsFolder({});
    EXPECT_EQ(componentsFolder(), QCoreApplication::applicationDirPath() + "/components");
}

} // namespace
