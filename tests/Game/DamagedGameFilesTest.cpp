// Damaged framework and engine files (settings, atlases, font list, options,
// "game.xml", pictures, packages): each is read as before and gives one line
// naming the file and what is wrong, once however often the game reads it.

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/ImageTestSupport.h"
#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/System/KLog.h"
#include "Engine/System/LogSupport.h"
#include "Framework/EArchiveResourceLoader.h"
#include "Framework/EArray.h"
#include "Framework/HoAtlas.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoFontGenerator.h"
#include "Framework/HoResourceManager.h"
#include "HoGameTestSupport.h"

namespace {

using testsupport::GameFixture;

// How the game meets the file.
enum class DamagedGameReader {
    kConfiguration, // a key=value file fetched by the resource manager
    kAtlases,       // the atlas list, its maps and their pages, read as the core does
    kFontList,      // the font set-up's list "data/texts/fonts.cfg"
    kOptions,       // the player's options file in the state folder
    kGameXml,       // the settings "game.xml", read as the game is built
    kPicture,       // a picture decoded by the surface that draws it
    kPackage,       // a package mounted by its path
    kOptionalPackage, // an HD or SD package, which a game may ship without
};

// Bytes from a seeded generator: the same on every machine.
std::string damagedGameNoise(size_t size)
{
    std::mt19937 random(20261217);
    std::string out;
    while (out.size() < size)
        out += static_cast<char>(random() & 0xFF);
    return out;
}

// A GIF of 4 x 4 pixels of colour 1: a clear code before every two pixels
// keeps the codes 3 bits long.
std::string damagedGameGif()
{
    std::string gif = "GIF89a";
    gif += testsupport::bytesOf({4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
    gif += testsupport::bytesOf({0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0, 2});
    std::string codes;
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](uint32_t code) {
        bits |= code << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8)
            codes += static_cast<char>(bits & 0xFF);
    };
    for (int pair = 0; pair < 8; ++pair) {
        put(4);
        put(1);
        put(1);
    }
    put(5);
    if (count > 0)
        codes += static_cast<char>(bits & 0xFF);
    gif += static_cast<char>(codes.size());
    gif += codes;
    gif += testsupport::bytesOf({0, 0x3B});
    return gif;
}

void appendDamagedGameWord(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A zip package of stored files (name → bytes), with names as they are given.
std::string damagedGameZip(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string out;
    std::string directory;
    for (const auto& file : files) {
        // Named references, not a structured binding: clang 14 lets no
        // lambda capture one.
        const std::string& name = file.first;
        const std::string& bytes = file.second;
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
        const uint32_t offset = uint32_t(out.size());
        auto header = [&](std::string& to, bool central) {
            appendDamagedGameWord(to, central ? 0x02014B50u : 0x04034B50u, 4);
            if (central)
                appendDamagedGameWord(to, 20, 2); // made by
            appendDamagedGameWord(to, 20, 2);     // needed to extract
            appendDamagedGameWord(to, 0, 2);      // flags
            appendDamagedGameWord(to, 0, 2);      // stored
            appendDamagedGameWord(to, 0x5A21, 2); // time
            appendDamagedGameWord(to, 0x5B91, 2); // date
            appendDamagedGameWord(to, crc, 4);
            appendDamagedGameWord(to, uint32_t(bytes.size()), 4);
            appendDamagedGameWord(to, uint32_t(bytes.size()), 4);
            appendDamagedGameWord(to, uint32_t(name.size()), 2);
            appendDamagedGameWord(to, 0, 2); // extra field
            if (central) {
                appendDamagedGameWord(to, 0, 2); // comment
                appendDamagedGameWord(to, 0, 2); // disk
                appendDamagedGameWord(to, 0, 2); // internal attributes
                appendDamagedGameWord(to, 0, 4); // external attributes
                appendDamagedGameWord(to, offset, 4);
            }
            to += name;
        };
        header(out, false);
        out += bytes;
        header(directory, true);
    }
    const uint32_t directoryOffset = uint32_t(out.size());
    out += directory;
    appendDamagedGameWord(out, 0x06054B50u, 4);
    appendDamagedGameWord(out, 0, 4);
    appendDamagedGameWord(out, uint32_t(files.size()), 2);
    appendDamagedGameWord(out, uint32_t(files.size()), 2);
    appendDamagedGameWord(out, uint32_t(directory.size()), 4);
    appendDamagedGameWord(out, directoryOffset, 4);
    appendDamagedGameWord(out, 0, 2);
    return out;
}

// Reads what the case's reader reads, twice (a second start of the game for
// "game.xml"), and gives the path the line names.
std::string readDamagedGameFileTwice(DamagedGameReader reader, GameFixture& fixture, const std::string& file)
{
    for (int round = 0; round < 2; ++round) {
        switch (reader) {
        case DamagedGameReader::kConfiguration: {
            HoResourceManager manager;
            manager.getConfiguration(file.c_str(), true);
            break;
        }
        case DamagedGameReader::kAtlases: {
            HoResourceManager manager;
            EArray<HoAtlas*> atlases;
            loadAtlasList(&manager, atlases);
            manager.setAtlasList(nullptr);
            deleteAtlasList(atlases);
            break;
        }
        case DamagedGameReader::kFontList: {
            HoResourceManager manager;
            HoFontGenerator(&manager).readFontList();
            break;
        }
        case DamagedGameReader::kOptions:
            fixture.game->readOptions();
            break;
        case DamagedGameReader::kGameXml:
            fixture.game.reset();
            fixture.makeGame();
            break;
        case DamagedGameReader::kPicture: {
            const std::string bytes = testsupport::readFile(fixture.temp / file);
            ImageBuffer picture;
            picture.decode(getImageTypeFromSuffix(file.c_str()), reinterpret_cast<const uint8_t*>(bytes.data()),
                           bytes.size(), file.c_str());
            picture.freePixels();
            break;
        }
        case DamagedGameReader::kPackage:
            // Mounted as the game mounts its packages: once a start.
            if (round == 0)
                addResourceArchive((fixture.temp / file).c_str(), nullptr);
            break;
        case DamagedGameReader::kOptionalPackage:
            if (round == 0)
                EArchiveResourceLoader::getInstance()->addArchive((fixture.temp / file).c_str(), true);
            break;
        }
    }
    switch (reader) {
    case DamagedGameReader::kOptions:
        return fixture.optionsFile().string();
    case DamagedGameReader::kPicture:
        return file;
    case DamagedGameReader::kPackage:
    case DamagedGameReader::kOptionalPackage:
        return (fixture.temp / file).string();
    default:
        return file;
    }
}

// Binary bytes where text is expected: a PNG's first bytes.
const std::string kDamagedGamePngStart =
    testsupport::bytesOf({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, '\r'});
const std::string kDamagedGameBinaryLine = "it holds binary data where text is expected (the byte 0x00 at offset 8)";

TEST(DamagedGameFilesTest, EachDamagedFileGivesItsLineOnce)
{
    struct Case {
        const char* what;
        DamagedGameReader reader;
        std::string file;  // the damaged file: a data path in the package, or a name in the test's folder
        std::string bytes; // its bytes
        std::map<std::string, std::string> others; // files the reader needs beside it, in the package
        std::string line;  // what is wrong
    };
    const std::string png = imagetest::smallPng(0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u);
    ASSERT_GT(png.size(), 40u);
    const std::string gif = damagedGameGif();
    const std::string atlasList = "ui\r\n";
    const std::string atlasMap = "pages=1\r\nformat=png\r\nbutton=0,0,2,2,1\r\n";
    const std::string noise = damagedGameNoise(3000);
    const Case cases[] = {
        // The key=value files share one reader.
        {"random settings", DamagedGameReader::kConfiguration, "data/textures.cfg", noise, {},
         "it holds binary data where text is expected (the byte 0x13 at offset 20)"},
        {"binary links", DamagedGameReader::kConfiguration, "links.cfg", kDamagedGamePngStart, {},
         kDamagedGameBinaryLine},
        {"binary system scenes", DamagedGameReader::kConfiguration, "data/systemScenes.cfg",
         "; system scenes\r\nhud=1\r\n" + kDamagedGamePngStart, {},
         "it holds binary data where text is expected (the byte 0x00 at offset 32)"},
        {"binary character sets", DamagedGameReader::kConfiguration, "data/texts/Localization.cfg",
         kDamagedGamePngStart, {}, kDamagedGameBinaryLine},
        {"binary inventory", DamagedGameReader::kConfiguration, "data/main/inventory/inventory.cfg",
         kDamagedGamePngStart, {}, kDamagedGameBinaryLine},
        // The font list has a reader of its own.
        {"binary font list", DamagedGameReader::kFontList, "data/texts/fonts.cfg", kDamagedGamePngStart, {},
         kDamagedGameBinaryLine},
        // Atlases.
        {"binary atlas list", DamagedGameReader::kAtlases, "data/atlas/atlas_map.cfg", kDamagedGamePngStart, {},
         kDamagedGameBinaryLine},
        {"random atlas map", DamagedGameReader::kAtlases, "data/atlas/ui.map", noise,
         {{"data/atlas/atlas_map.cfg", atlasList}},
         "it holds binary data where text is expected (the byte 0x13 at offset 20)"},
        {"an atlas page cut inside its data", DamagedGameReader::kAtlases, "data/atlas/ui_01.png",
         png.substr(0, png.size() - 20), {{"data/atlas/atlas_map.cfg", atlasList}, {"data/atlas/ui.map", atlasMap}},
         "it is cut short"},
        {"an atlas page without its end chunk", DamagedGameReader::kAtlases, "data/atlas/ui_01.png",
         png.substr(0, png.size() - 12), {{"data/atlas/atlas_map.cfg", atlasList}, {"data/atlas/ui.map", atlasMap}},
         "it is cut short"},
        // Pictures.
        {"a GIF cut inside its image", DamagedGameReader::kPicture, "cut.gif", gif.substr(0, gif.size() - 8), {},
         "it is cut short"},
        // The player's options file, in the state folder.
        {"random options", DamagedGameReader::kOptions, "options.cfg", noise, {},
         "it holds binary data where text is expected (the byte 0x13 at offset 20)"},
        // "game.xml".
        {"a SafeGameName of 400 letters", DamagedGameReader::kGameXml, "game.xml",
         GameFixture::gameXml("<SafeGameName>" + std::string(400, 'L') + "</SafeGameName>"), {},
         "its SafeGameName is 400 bytes long, more than the 99 the game keeps; the state folder and the window "
         "class are named by its first 99"},
        // Packages.
        {"a package entry above the package", DamagedGameReader::kPackage, "up.pak",
         damagedGameZip({{"data/fine.cfg", "a=1\n"}, {"../../outside.cfg", "b=2\n"}}), {},
         "its entry '../../outside.cfg' leaves the package; it is left out"},
        {"package entries with absolute names", DamagedGameReader::kPackage, "absolute.pak",
         damagedGameZip({{"/etc/hosts", "x"}, {"C:/game/options.cfg", "y"}, {"data/a/../../../z.cfg", "z"}}), {},
         "its entries '/etc/hosts' and 2 more leave the package; they are left out"},
        // (in the application-data folder, where a path is kept as it is given)
        {"an optional package of random bytes", DamagedGameReader::kOptionalPackage, "share/data_hd.pak", noise, {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFixture fixture;
        std::map<std::string, std::string> packed = c.others;
        const bool inPackage = c.reader != DamagedGameReader::kOptions && c.reader != DamagedGameReader::kPicture &&
                               c.reader != DamagedGameReader::kPackage &&
                               c.reader != DamagedGameReader::kOptionalPackage;
        if (inPackage)
            packed[c.file] = c.bytes;
        if (!packed.empty())
            fixture.mountPackage(packed);
        if (c.reader == DamagedGameReader::kOptions) {
            fixture.makeGame();
            testsupport::writeFile(fixture.optionsFile(), c.bytes);
        } else if (!inPackage) {
            testsupport::writeFile(fixture.temp / c.file, c.bytes);
        }
        logReset();
        const std::string path = readDamagedGameFileTwice(c.reader, fixture, c.file);
        if (c.reader == DamagedGameReader::kOptionalPackage) {
            // A package that is there but opens as no package has its own line.
            EXPECT_EQ(testsupport::logCount("Resource: the package '" + path +
                                       "' is there, but the game cannot read it: it is neither a zip nor a tar "
                                       "package (3000 bytes of something else)\n"),
                      1u)
                << logEarlyBuffer();
            continue;
        }
        EXPECT_EQ(testsupport::logCount("Data: the file '" + path + "' is damaged: " + c.line + "\n"), 1u)
            << logEarlyBuffer();
        EXPECT_EQ(testsupport::logCount("' is damaged: "), 1u) << logEarlyBuffer();
    }
}

} // namespace
