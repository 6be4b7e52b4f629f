/*
 * Checks the archive loader end to end by packing files with the zip command line tool in a
 * scratch data folder, mounting the packages with addArchive and reading entries back through
 * FileBuffer. The password reaches the loader through an environment variable, so tests that mount
 * a package set it first and put the former value back afterwards. The loader is one shared
 * instance, and tests that obtain it delete it when done, after which getInstance can be called
 * again. The log buffer is shared as well and is reset before its text is examined.
 */
#include "Framework/EArchiveResourceLoader.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "DataFolderSupport.h"
#include "Engine/System/KLog.h"
#include "Framework/FileBuffer.h"
#include "TestSupport.h"

namespace {

using testsupport::ScopedDataFolder;

// Sets HO_PACKAGE_PASSWORD (or removes it) for one test and puts back what
// was there.
class ScopedPasswordSetting {
public:
    explicit ScopedPasswordSetting(const char* value)
    {
        // The text is copied into a string at once, because the pointer from getenv may stop being
        // valid when setenv or unsetenv changes the variable.
        if (const char* old = std::getenv("HO_PACKAGE_PASSWORD"))
            m_old = old;
        if (value != nullptr)
            setenv("HO_PACKAGE_PASSWORD", value, 1);
        else
            unsetenv("HO_PACKAGE_PASSWORD");
    }
    ~ScopedPasswordSetting()
    {
        if (m_old)
            setenv("HO_PACKAGE_PASSWORD", m_old->c_str(), 1);
        else
            unsetenv("HO_PACKAGE_PASSWORD");
    }

private:
    // Empty when the variable did not exist, which differs from a variable that held the empty
    // text: the destructor removes it in the first case and sets it again in the second.
    std::optional<std::string> m_old;
};

// Writes a package "name" into the scratch folder whose entries carry the
// scratch folder's data paths, encrypted with the password when one is given.
void makePackage(const ScopedDataFolder& folder, const std::string& name, const std::string& entry,
                 const std::string& text, const std::string& password)
{
    testsupport::TempDir staging;
    // The entry sits below a directory named like the scratch folder, so the names stored by zip
    // start with that folder name and match the paths that folder.data() gives.
    testsupport::writeFile(staging / (folder.name() + "/" + entry), text);
    std::string command = "zip -q -r ";
    if (!password.empty())
        command += "-P " + testsupport::shellQuote(password) + " ";
    command += testsupport::shellQuote(folder.file(name).string()) + " " + testsupport::shellQuote(folder.name());
    // The command runs inside the staging directory to keep its own path out of the entry names.
    // ASSERT_EQ needs a void function, and a failure leaves only this helper, not the calling
    // test.
    ASSERT_EQ(testsupport::runCommand(command, staging.path()), 0);
}

std::string readData(const std::string& path)
{
    FileBuffer buffer;
    if (!buffer.readFile(path.c_str()))
        return "<unreadable>";
    // The explicit length keeps zero bytes and does not depend on a terminator in the buffer.
    return std::string(buffer.data, size_t(buffer.size));
}

TEST(EArchiveResourceLoaderTest, IsOneInstanceUntilDeleted)
{
    EArchiveResourceLoader* loader = EArchiveResourceLoader::getInstance();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(EArchiveResourceLoader::getInstance(), loader);
    delete loader;
    EArchiveResourceLoader* again = EArchiveResourceLoader::getInstance();
    ASSERT_NE(again, nullptr);
    delete again;
}

TEST(EArchiveResourceLoaderTest, PasswordComesFromTheSetting)
{
    {
        ScopedPasswordSetting setting("from the environment");
        EXPECT_EQ(buildArchivePassword(), "from the environment");
    }
    {
        ScopedPasswordSetting setting("");
        EXPECT_EQ(buildArchivePassword(), "");
    }
    {
        // Without the setting, the build's default; the same on every call.
        ScopedPasswordSetting setting(nullptr);
        // The default itself is not spelled out here; only its stability between calls is checked.
        EXPECT_EQ(buildArchivePassword(), buildArchivePassword());
    }
}

TEST(EArchiveResourceLoaderTest, MountsAPasswordPackageAndNeverLogsThePassword)
{
    if (!testsupport::haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
    const std::string password = "Pk-7f3c1b9e-unlikely-in-any-log";
    ScopedDataFolder folder;
    makePackage(folder, "data.pak", "data/game.cfg", "ScreenWidth=1366\n", password);
    // The loose file holds a different width from the packed one, so reading 1366 and not 800
    // proves that the package is asked first.
    folder.write("data/game.cfg", "ScreenWidth=800\n");

    logReset();
    EArchiveResourceLoader* loader = EArchiveResourceLoader::getInstance();
    {
        // The setting lasts only for the mounting. The read further down happens after it is
        // restored, so the password must have been taken over by addArchive.
        ScopedPasswordSetting setting(password.c_str());
        ASSERT_TRUE(loader->addArchive(folder.data("data.pak").c_str()));
        // A failed mount is included so that its log message is searched for the password too.
        EXPECT_FALSE(loader->addArchive(folder.data("missing.pak").c_str()));
    }
    EXPECT_EQ(readData(folder.data("data/game.cfg")), "ScreenWidth=1366\n");
    EXPECT_EQ(logEarlyBuffer().find(password), std::string::npos);
    delete loader;
}

TEST(EArchiveResourceLoaderTest, AWrongPasswordLeavesThePackageUnread)
{
    if (!testsupport::haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
    ScopedDataFolder folder;
    // No loose file is written beside the package, so nothing else can supply the entry when its
    // decryption fails.
    makePackage(folder, "data.pak", "data/secret.cfg", "a=1\n", "right password");
    EArchiveResourceLoader* loader = EArchiveResourceLoader::getInstance();
    {
        ScopedPasswordSetting setting("wrong password");
        ASSERT_TRUE(loader->addArchive(folder.data("data.pak").c_str())); // the package opens...
    }
    EXPECT_EQ(readData(folder.data("data/secret.cfg")), "<unreadable>"); // ...its entries do not
    delete loader;
}

TEST(EArchiveResourceLoaderTest, AnEntryThatCannotBeOpenedLetsTheWholeLooseFileBeRead)
{
    if (!testsupport::haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
    ScopedDataFolder folder;
    makePackage(folder, "data.pak", "data/texts.cfg", "short=1\n", "right password");
    // The loose text is 6 + 3000 + 7 = 3013 bytes, while the packed entry has 8. A reader that
    // trusted the listed size would return just "title=LL".
    const std::string loose = "title=" + std::string(3000, 'L') + "\nend=1\n";
    folder.write("data/texts.cfg", loose);
    EArchiveResourceLoader* loader = EArchiveResourceLoader::getInstance();
    {
        ScopedPasswordSetting setting("wrong password");
        ASSERT_TRUE(loader->addArchive(folder.data("data.pak").c_str()));
    }
    // The package lists the entry with its own size; the file read is the
    // loose one, whole.
    EXPECT_EQ(readData(folder.data("data/texts.cfg")), loose);
    delete loader;
}

TEST(EArchiveResourceLoaderTest, MissingPackageLogsItsResolvedPath)
{
    ScopedDataFolder folder;
    logReset();
    EArchiveResourceLoader* loader = EArchiveResourceLoader::getInstance();
    EXPECT_FALSE(loader->addArchive(folder.data("data_hd.pak").c_str()));
    // The message must show the data path joined to the relative name, not just the name passed
    // in.
    std::string expected = "Resource: missing archive '" + std::string(getDataPath()) + "/" +
                           folder.data("data_hd.pak") + "'";
    EXPECT_NE(logEarlyBuffer().find(expected), std::string::npos) << logEarlyBuffer();
    EXPECT_FALSE(loader->addArchive(nullptr));

    // An optional package (HD or SD) that is not there says nothing.
    logReset();
    // The second argument marks the package as optional: the call still returns false, and only
    // the message is left out.
    EXPECT_FALSE(loader->addArchive(folder.data("data_sd.pak").c_str(), true));
    EXPECT_EQ(logEarlyBuffer(), "");
    delete loader;
}

TEST(EArchiveResourceLoaderTest, PackagesAnswerInMountOrder)
{
    if (!testsupport::haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
    ScopedDataFolder folder;
    makePackage(folder, "data.pak", "data/a.cfg", "first", "");
    makePackage(folder, "data_hd.pak", "data/a.cfg", "second", "");
    EArchiveResourceLoader* loader = EArchiveResourceLoader::getInstance();
    // Both packages are unencrypted, and the empty setting keeps a value from the surrounding
    // environment out of the test.
    ScopedPasswordSetting setting("");
    ASSERT_TRUE(loader->addArchive(folder.data("data.pak").c_str()));
    ASSERT_TRUE(loader->addArchive(folder.data("data_hd.pak").c_str()));
    // Both packages hold the same entry name, so the answer shows that the one mounted first wins
    // and a later one does not override it.
    EXPECT_EQ(readData(folder.data("data/a.cfg")), "first");
    delete loader;
}

} // namespace
