#pragma once

// A small skeleton export written by hand, for the tests of the Spine
// resource, wrappers and commands.
//
// Page "puppet.png", 16 x 8: the left half red ("body"), the right half lime
// ("hand"). Bones: "root", "arm" 8 to the right of it, "finger" 8 further.
// Slots in draw order: "body" (root, region 8 x 8 centred on the bone),
// "arm" (arm, region "hand" 8 x 8), "tip" (finger, "hand" 4 x 4).
// Animations: "idle" (0.2 s, the event "step" at 0.1 s with 2.5) and "wave"
// (0.1 s, the arm moves 4 up).

#include <string>

#include "TestSupport.h"

namespace spinetest {

inline const char* const kAtlas = R"(
puppet.png
size: 16,8
format: RGBA8888
filter: Nearest,Nearest
repeat: none
body
  rotate: false
  xy: 0, 0
  size: 8, 8
  orig: 8, 8
  offset: 0, 0
  index: -1
hand
  rotate: false
  xy: 8, 0
  size: 8, 8
  orig: 8, 8
  offset: 0, 0
  index: -1
)";

inline const char* const kSkeleton = R"({
"skeleton": { "spine": "2.1.27", "width": 24, "height": 8 },
"bones": [
  { "name": "root" },
  { "name": "arm", "parent": "root", "x": 8 },
  { "name": "finger", "parent": "arm", "x": 8 }
],
"slots": [
  { "name": "body", "bone": "root", "attachment": "body" },
  { "name": "arm", "bone": "arm", "attachment": "hand" },
  { "name": "tip", "bone": "finger", "attachment": "small" }
],
"skins": {
  "default": {
    "body": { "body": { "width": 8, "height": 8 } },
    "arm": { "hand": { "width": 8, "height": 8 } },
    "tip": { "small": { "path": "hand", "width": 4, "height": 4 } }
  },
  "plain": {}
},
"events": { "step": { "float": 1 } },
"animations": {
  "idle": {
    "bones": { "arm": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 0.2, "angle": 0 } ] } },
    "events": [ { "time": 0.1, "name": "step", "float": 2.5 } ]
  },
  "wave": {
    "bones": { "arm": { "translate": [ { "time": 0, "x": 0, "y": 0 }, { "time": 0.1, "x": 0, "y": 4 } ] } }
  }
}
})";

// Writes "<stem>.atlas", "<stem>.json" and the page into `folder` (the
// page with ImageMagick; false when that fails).
inline bool writePuppet(const std::filesystem::path& folder, const std::string& stem,
                        const std::string& skeleton = kSkeleton)
{
    std::filesystem::create_directories(folder);
    testsupport::writeFile(folder / (stem + ".atlas"), kAtlas);
    testsupport::writeFile(folder / (stem + ".json"), skeleton);
    return testsupport::runCommand("/usr/bin/convert -size 8x8 xc:red -size 8x8 xc:lime +append PNG32:puppet.png",
                                   folder) == 0;
}

} // namespace spinetest
