// hosceneconv: turns a scene file's text form into its binary form with the
// reader's own conversion, so that a game can ship either form.
//
//   hosceneconv <scene file> [<output>]
//
// The output defaults to the input's path with "b" appended ("x.scene" gives
// "x.sceneb"), where the game looks for the binary form first. Exit status 0
// on success, 1 on a usage error, 2 when a file cannot be read or written.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Scenes/ESceneLoader.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <scene file> [<output>]\n", argv[0]);
        return 1;
    }
    const std::string input = argv[1];
    const std::string output = argc == 3 ? std::string(argv[2]) : input + "b";

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
        return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> binary = convertSceneText(text);

    // Written beside the target and renamed over it, so that a failed write
    // never leaves a cut-short file where the game reads first.
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
        out.flush();
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], temporary.c_str());
            std::remove(temporary.c_str());
            return 2;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output.c_str());
        std::remove(temporary.c_str());
        return 2;
    }
    return 0;
}
