// Replays the corpus of one fuzz target without libFuzzer, so that any
// compiler's sanitized build runs every saved input the fuzzers found:
//   hofuzzreplay <target> <file or folder>...
// Each fuzz target's source is compiled into this program with its entry
// points renamed (see CMakeLists.txt); the table below lists them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzReplayTable.inc"

namespace {

bool replayFile(const FuzzTarget& target, const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Like libFuzzer, the input lies in a buffer of its own exact size, so a
    // read past its end is caught.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    target.run(exact.empty() ? nullptr : exact.data(), exact.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <target> <file or folder>...\n", argv[0]);
        return 2;
    }
    const FuzzTarget* target = nullptr;
    for (const FuzzTarget& candidate : kFuzzTargets)
        if (std::strcmp(candidate.name, argv[1]) == 0)
            target = &candidate;
    if (!target) {
        std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
        return 2;
    }
    if (target->init)
        target->init(&argc, &argv);

    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    std::sort(files.begin(), files.end());
    int unreadable = 0;
    for (const auto& file : files)
        if (!replayFile(*target, file))
            ++unreadable;
    std::printf("%s: %zu inputs replayed\n", target->name, files.size() - unreadable);
    return unreadable ? 1 : 0;
}
