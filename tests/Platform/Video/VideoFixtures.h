#pragma once

// Small clips made by the ffmpeg program for the video tests: a few frames
// of its test pattern, a solid colour beside a mask for packed alpha.

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace videofixtures {

inline bool haveFfmpeg()
{
    return testsupport::haveTool("ffmpeg");
}

// The test pattern, `frames` frames at 10 per second: ".ogv" as Theora
// (with a Vorbis track when `withSound`), ".mp4" as MPEG-4 part 2.
inline bool makePattern(const std::filesystem::path& path, int width, int height, int frames,
                        bool withSound = false)
{
    std::filesystem::create_directories(path.parent_path());
    const std::string seconds = std::to_string(frames / 10.0);
    std::string line = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                       std::to_string(height) + ":rate=10:duration=" + seconds;
    if (withSound)
        line += " -f lavfi -i sine=duration=" + seconds + " -c:a libvorbis";
    line += path.extension() == ".mp4" ? " -c:v mpeg4 -pix_fmt yuv420p" : " -c:v libtheora -q:v 8";
    line += " -frames:v " + std::to_string(frames) + " " + testsupport::shellQuote(path.string());
    return testsupport::runCommand(line) == 0;
}

// A packed-alpha clip: `colour` on the left half, the mask `mask` (a grey:
// white opaque, black clear) on the right half; each half width × height.
inline bool makePackedAlpha(const std::filesystem::path& path, const std::string& colour, const std::string& mask,
                            int width, int height, int frames)
{
    std::filesystem::create_directories(path.parent_path());
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string seconds = std::to_string(frames / 10.0);
    const std::string graph = "color=c=" + colour + ":s=" + size + ":r=10:d=" + seconds + "[c];color=c=" + mask +
                              ":s=" + size + ":r=10:d=" + seconds + "[m];[c][m]hstack";
    const std::string codec = path.extension() == ".mp4" ? " -c:v mpeg4 -q:v 2 -pix_fmt yuv420p"
                                                         : " -c:v libtheora -q:v 10";
    return testsupport::runCommand("ffmpeg -v error -y -filter_complex " + testsupport::shellQuote(graph) + codec +
                                   " " + testsupport::shellQuote(path.string())) == 0;
}

} // namespace videofixtures
