/*
 * Checks the two steps from a file name to a decoder: getImageTypeFromSuffix turns the name into a
 * type number, and createImageHandler turns such a number into a handler object. The numbers are
 * the link between them, so both tables here must agree: 5 stands for ".dds" and for
 * KImageHandlerDDS.
 */
#include "Engine/Image/KImageHandlerFactory.h"

#include "Engine/Image/KImageHandlerBID.h"
#include "Engine/Image/KImageHandlerBmp.h"
#include "Engine/Image/KImageHandlerDDS.h"
#include "Engine/Image/KImageHandlerGif.h"
#include "Engine/Image/KImageHandlerTga.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct SuffixCase {
    const char* name;
    // Expected type number, or -1 when the name has no known suffix.
    int type;
};

TEST(KImageHandlerFactoryTest, TypeFromSuffix)
{
    // Only the text after the last dot counts, in either case. "a.png.bak" is therefore unknown,
    // and in "dir.png/file" that text is "png/file", which matches nothing.
    const SuffixCase cases[] = {
        {"a.bmp", 0},           {"a.jpg", 1},
        {"a.tga", 2},           {"a.png", 3},
        {"a.gif", 4},           {"a.dds", 5},
        {"a.pvr", 6},           {"a.bid", 7},
        {"data/ui/Button.PNG", 3}, {"PHOTO.JPG", 1},
        {".bid", 7},            {"noextension", -1},
        {"a.jpeg", -1},         {"a.png.bak", -1},
        {"dir.png/file", -1},   {"a.", -1},
        {"", -1},               {"folder.v2/picture.Tga", 2},
    };
    for (const SuffixCase& c : cases)
        EXPECT_EQ(getImageTypeFromSuffix(c.name), c.type) << c.name;
    EXPECT_EQ(getImageTypeFromSuffix(nullptr), -1);
}

TEST(KImageHandlerFactoryTest, LongNamesAreJudgedByTheirFirst259Characters)
{
    const std::string stem(255, 'x');
    EXPECT_EQ(getImageTypeFromSuffix((stem + ".png").c_str()), 3); // 259 characters
    EXPECT_EQ(getImageTypeFromSuffix((stem + "x.png").c_str()), -1); // 260: ".pn" is left
    // The cut must fall at 259 exactly: 260 characters of this name would end in ".png", and of
    // the next one in ".bmp".
    EXPECT_EQ(getImageTypeFromSuffix((stem + "x.pngx").c_str()), -1);
    EXPECT_EQ(getImageTypeFromSuffix((std::string(256, 'y') + ".bmp" + std::string(100, 'z')).c_str()), -1);
}

TEST(KImageHandlerFactoryTest, CreatesTheHandlerOfEachOwnType)
{
    // The caller owns the returned object, so each one goes straight into a unique_ptr.
    std::unique_ptr<KImageHandler> bmp(createImageHandler(0));
    std::unique_ptr<KImageHandler> tga(createImageHandler(2));
    std::unique_ptr<KImageHandler> gif(createImageHandler(4));
    std::unique_ptr<KImageHandler> dds(createImageHandler(5));
    std::unique_ptr<KImageHandler> bid(createImageHandler(7));
    // The cast also gives null for a null handler, so one check covers both creation and concrete
    // class.
    EXPECT_NE(dynamic_cast<KImageHandlerBmp*>(bmp.get()), nullptr);
    EXPECT_NE(dynamic_cast<KImageHandlerTga*>(tga.get()), nullptr);
    EXPECT_NE(dynamic_cast<KImageHandlerGif*>(gif.get()), nullptr);
    EXPECT_NE(dynamic_cast<KImageHandlerDDS*>(dds.get()), nullptr);
    EXPECT_NE(dynamic_cast<KImageHandlerBID*>(bid.get()), nullptr);
    // -1 is also the answer for an unknown suffix, so that result can be passed on and yields no
    // handler.
    EXPECT_EQ(createImageHandler(-1), nullptr);
    EXPECT_EQ(createImageHandler(8), nullptr);
}

TEST(KImageHandlerFactoryTest, DdsReservedOperationAnswersTrue)
{
    KImageHandlerDDS dds;
    EXPECT_TRUE(dds.reserved3());
}

} // namespace
