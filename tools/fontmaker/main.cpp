// hofontmaker: makes a ".ktext" bitmap font and its PNG pages from a
// TrueType font. See FontMaker.h for the files it writes.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "FontMaker.h"

namespace {

// Shown for an unknown option, an option without a value, or a missing --font or --out; main then
// returns 2.
void printUsage()
{
    std::fprintf(stderr,
                 "usage: hofontmaker --font FILE.ttf --size PIXELS --out STEM\n"
                 "                   [--chars RANGES] [--chars-file TEXT.utf8]\n"
                 "                   [--page WIDTHxHEIGHT] [--padding PIXELS]\n"
                 "Writes STEM.ktext and the pages STEM_0.png, STEM_1.png, ...\n"
                 "RANGES: code points and ranges, e.g. 32-126,0xA0-0xFF (default 32-126).\n"
                 "--chars-file adds every character of a UTF-8 text.\n");
}

// Takes a whole decimal number from 0 to 65536 and leaves `value` alone on failure. "12px" fails
// because text remains after the digits, and an empty text fails because none were read. Zero
// passes, so a size of 0 is refused later, by makeFont.
bool parseInt(const char* text, int& value)
{
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 65536)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    FontMakerOptions options;
    bool haveChars = false;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        // Every option takes exactly one value, so an option standing last is a usage error
        // whatever its name.
        if (i + 1 >= argc) {
            printUsage();
            return 2;
        }
        const char* value = argv[++i];
        if (std::strcmp(option, "--font") == 0) {
            options.fontPath = value;
        } else if (std::strcmp(option, "--size") == 0) {
            if (!parseInt(value, options.pixelSize)) {
                std::fprintf(stderr, "hofontmaker: bad size %s\n", value);
                return 2;
            }
        } else if (std::strcmp(option, "--out") == 0) {
            options.outputStem = value;
        } else if (std::strcmp(option, "--chars") == 0) {
            // Appends to the list, so --chars and --chars-file can be repeated and mixed; makeFont
            // removes the duplicates.
            if (!parseCodePointRanges(value, options.codePoints)) {
                std::fprintf(stderr, "hofontmaker: bad character ranges %s\n", value);
                return 2;
            }
            haveChars = true;
        } else if (std::strcmp(option, "--chars-file") == 0) {
            std::ifstream in(value, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The iterators read straight from the stream buffer and leave the stream's state
            // alone, so this catches a file that could not be opened.
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "hofontmaker: cannot read %s\n", value);
                return 2;
            }
            if (!appendUtf8CodePoints(text, options.codePoints)) {
                std::fprintf(stderr, "hofontmaker: %s is not UTF-8 text\n", value);
                return 2;
            }
            haveChars = true;
        } else if (std::strcmp(option, "--page") == 0) {
            int width = 0;
            int height = 0;
            char extra = 0;
            // The %c is there to catch trailing text: "256x128" converts two items and passes,
            // while "256x128px" converts three and is refused. The size goes into options only
            // after all the checks.
            if (std::sscanf(value, "%dx%d%c", &width, &height, &extra) != 2 || width <= 0 || height <= 0
                || width > 16384 || height > 16384) {
                std::fprintf(stderr, "hofontmaker: bad page size %s\n", value);
                return 2;
            }
            options.pageWidth = width;
            options.pageHeight = height;
        } else if (std::strcmp(option, "--padding") == 0) {
            if (!parseInt(value, options.padding)) {
                std::fprintf(stderr, "hofontmaker: bad padding %s\n", value);
                return 2;
            }
        } else {
            printUsage();
            return 2;
        }
    }
    // Checked after the loop because the options may come in any order.
    if (options.fontPath.empty() || options.outputStem.empty()) {
        printUsage();
        return 2;
    }
    // The default applies only when neither character option was given. A --chars-file holding no
    // printable characters still counts as given, and leads to a font without glyphs.
    if (!haveChars)
        parseCodePointRanges("32-126", options.codePoints);
    std::string error;
    // Status 1 means that making the font failed, while 2 is kept for a bad command line or an
    // unusable characters file.
    if (!makeFont(options, error)) {
        std::fprintf(stderr, "hofontmaker: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
