// Speed of the archive layer.
//
// Reading: every file of a package of about 100 MB (made at start in a
// temporary folder: about 1,000 files of text, noise and mixed data) is loaded
// through KResourceArchiveZip, and the same package is unpacked by Info-ZIP's
// `unzip -p` into /dev/null; both with and without a password.
//
// Look-ups: 10,000 names (nine in ten present, in any letter case) are looked
// up in a package of 20,000 entries, through the archive's index and through
// a plain scan of the entries in directory order.

#include "Engine/Archive/KResourceArchiveZip.h"
#include "Engine/Archive/KResourceNames.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Goes unquoted into the zip and unzip commands, so it must hold no spaces or characters special
// to the shell.
const char* const kPassword = "bench-password";

// Makes one shell word: an inner quote closes the string, is escaped, and opens it again, so a'b
// becomes 'a'\''b'.
std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    // An ofstream makes no folders, so the parents must exist before the file is opened.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file of one of three kinds: text lines (compress well), noise (stored),
// and blocks of both.
std::string fileBytes(std::mt19937& random, size_t size)
{
    static const char* const words[] = {"scene", "element", "hidden", "object", "inventory", "hint",
                                        "texture", "sound", "0.75", "1024", "{", "}", "=", "true"};
    std::string bytes;
    bytes.reserve(size + 64);
    // 0 is all text and 1 all noise; kind 2 draws again for each block, so one file mixes both.
    const int kind = static_cast<int>(random() % 3);
    while (bytes.size() < size) {
        const bool noise = kind == 1 || (kind == 2 && random() % 2);
        if (noise) {
            for (int i = 0; i < 256; ++i)
                bytes += static_cast<char>(random());
        } else {
            for (int i = 0; i < 12; ++i) {
                bytes += words[random() % 14];
                bytes += i == 11 ? '\n' : ' ';
            }
        }
    }
    // The last block may run past the size, a noise block by up to 255 bytes; cutting it keeps the
    // file at exactly the length that is added to totalBytes.
    bytes.resize(size);
    return bytes;
}

struct Packages {
    fs::path folder;
    std::string plain;
    std::string locked;
    std::vector<std::string> names;
    // Sum of the unpacked file sizes, the base of the bytes per second of all four read
    // benchmarks.
    uint64_t totalBytes = 0;
    std::string lookupPackage;
    std::vector<std::string> lookupNames;  // every entry, in directory order
    std::vector<std::string> lookupQueries;

    Packages()
    {
        // The process id keeps runs going on at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("archive-bench-" + std::to_string(getpid()));
        const fs::path source = folder / "src";
        // A fixed seed gives the same files and queries in each run, so results can be compared.
        // The queries draw from the same generator after the files, so changing the files changes
        // the queries too.
        std::mt19937 random(20240601);
        // Sizes run from 1,000 to 205,799 bytes, about 103,400 on average, so reaching 104,857,600
        // takes some 1,014 files. The total passes the limit by less than one file.
        while (totalBytes < 100u << 20) {
            const size_t size = 1000 + random() % (200u << 10);
            std::string name = "data/folder" + std::to_string(names.size() % 37) + "/file" + std::to_string(names.size()) + ".dat";
            writeBytes(source / name, fileBytes(random, size));
            names.push_back(std::move(name));
            totalBytes += size;
        }
        plain = (folder / "plain.zip").string();
        locked = (folder / "locked.zip").string();
        // Zipping from inside the source folder names the entries from "data/" on, just as names
        // holds them for loadFile.
        const std::string inSource = "cd " + quote(source.string()) + " && ";
        if (std::system((inSource + "zip -q -r " + quote(plain) + " data").c_str()) != 0 ||
            std::system((inSource + "zip -q -r -P " + kPassword + " " + quote(locked) + " data").c_str()) != 0)
            std::abort();
        fs::remove_all(source);

        lookupPackage = (folder / "lookup.zip").string();
        const std::string script = (folder / "lookup.py").string();
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before Python starts.
        std::ofstream(script) << "import zipfile, sys\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                                 "    for i in range(20000):\n"
                                 "        z.writestr('data/scenes/family%d/Picture_%05d.png' % (i % 50, i), 'x')\n";
        if (std::system(("/usr/bin/python3 " + quote(script) + " " + quote(lookupPackage)).c_str()) != 0)
            std::abort();
        // Must repeat the script's names and order, since the scan searches this list in place of
        // the package: 123 gives family23/Picture_00123.png, with 5 - 3 = 2 zeros. Five digits are
        // enough up to 19999.
        for (int i = 0; i < 20000; ++i)
            lookupNames.push_back("data/scenes/family" + std::to_string(i % 50) + "/Picture_" +
                                  std::string(5 - std::to_string(i).size(), '0') + std::to_string(i) + ".png");
        for (int i = 0; i < 10000; ++i) {
            std::string query = lookupNames[random() % lookupNames.size()];
            // Each tenth query misses. These have even numbers, so the folding below touches only
            // names that are present: 5,000 hits are folded, 4,000 keep their case and 1,000 miss.
            if (i % 10 == 0)
                query += ".missing";
            if (i % 2)
                query = foldResourceName(query);
            lookupQueries.push_back(std::move(query));
        }
    }
    ~Packages() { fs::remove_all(folder); }
};

Packages& packages()
{
    // Built on the first call and removed at exit. Each benchmark calls this before its timed
    // loop, so making the packages is not measured.
    static Packages made;
    return made;
}

void readThroughLayer(benchmark::State& state, bool withPassword)
{
    Packages& p = packages();
    for (auto _ : state) {
        // A new archive each round puts opening the package into the time, as unzip also opens it
        // on each run.
        KResourceArchiveZip archive;
        if (archive.openArchive((withPassword ? p.locked : p.plain).c_str(), 0, withPassword ? kPassword : nullptr) != 0)
            state.SkipWithError("cannot open the package");
        for (const std::string& name : p.names) {
            // The caller owns the loaded buffer and frees it with delete[]; starting from null
            // keeps that harmless if a failed load sets nothing.
            char* data = nullptr;
            uint32_t size = 0;
            if (!archive.loadFile(name.c_str(), &data, &size))
                state.SkipWithError("cannot load an entry");
            benchmark::DoNotOptimize(data);
            delete[] data;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.totalBytes));
}

void readThroughUnzip(benchmark::State& state, bool withPassword)
{
    Packages& p = packages();
    // Built once, outside the timing; what is timed includes starting the shell and unzip.
    const std::string command = std::string("unzip -qq ") + (withPassword ? std::string("-P ") + kPassword + " " : "") +
                                "-p " + quote(withPassword ? p.locked : p.plain) + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.totalBytes));
}

void BM_ReadPackage_Layer(benchmark::State& state) { readThroughLayer(state, false); }
void BM_ReadPackage_Unzip(benchmark::State& state) { readThroughUnzip(state, false); }
void BM_ReadLockedPackage_Layer(benchmark::State& state) { readThroughLayer(state, true); }
void BM_ReadLockedPackage_Unzip(benchmark::State& state) { readThroughUnzip(state, true); }

// Real time is needed because unzip works in a child process, whose processor time is not counted
// as this one's. The layer uses it too, so that the figures compare.
BENCHMARK(BM_ReadPackage_Layer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadPackage_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadLockedPackage_Layer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadLockedPackage_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Lookup_Index(benchmark::State& state)
{
    Packages& p = packages();
    KResourceArchiveZip archive;
    // The archive is opened once, outside the loop, so only look-ups are timed. The count check
    // ensures that the index holds as many entries as the scan's list.
    if (archive.openArchive(p.lookupPackage.c_str(), 0, nullptr) != 0 || archive.entryCount() != 20000)
        state.SkipWithError("cannot open the look-up package");
    for (auto _ : state) {
        int found = 0;
        for (const std::string& query : p.lookupQueries)
            found += archive.hasFile(query.c_str(), nullptr);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p.lookupQueries.size()));
}

// The plain form: the first entry in directory order whose name matches.
void BM_Lookup_Scan(benchmark::State& state)
{
    Packages& p = packages();
    for (auto _ : state) {
        int found = 0;
        for (const std::string& query : p.lookupQueries) {
            // A miss compares all 20,000 names and a hit about half on average, so one round makes
            // roughly 110 million comparisons; hence the two fixed iterations below.
            for (const std::string& name : p.lookupNames) {
                if (resourceNamesEqual(name, query)) {
                    ++found;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p.lookupQueries.size()));
}

BENCHMARK(BM_Lookup_Index)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_Scan)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
