#pragma once

// Small skeleton exports written by hand; the expected positions in the tests
// are worked out from the numbers here.

namespace spinefixtures {

// One page, 64 × 32 pixels. "head" is trimmed (16 × 8 packed out of 20 × 10,
// 2 and 1 pixels in from the bottom-left); "arm" is stored turned.
inline const char* const kAtlas = R"(
parts.png
size: 64,32
format: RGBA8888
filter: Linear,MipMapLinearLinear
repeat: x
head
  rotate: false
  xy: 0, 0
  size: 16, 8
  orig: 20, 10
  offset: 2, 1
  index: -1
arm
  rotate: true
  xy: 32, 0
  size: 8, 16
  orig: 8, 16
  offset: 0, 0
  index: 3
)";

// One bone at (10, 20) turned 90 degrees with the trimmed region on it.
inline const char* const kOneBone = R"({
"skeleton": { "hash": "h1", "spine": "2.1.27", "width": 20, "height": 10 },
"bones": [ { "name": "root", "x": 10, "y": 20, "rotation": 90 } ],
"slots": [ { "name": "body", "bone": "root", "attachment": "head", "color": "ff800080" } ],
"skins": { "default": { "body": { "head": { "width": 20, "height": 10 } } } },
"animations": { "idle": {} }
})";

// A plain mesh on a turned child bone and a skinned mesh over two bones.
// Skinned vertices: 0 on "a" at (1, 2); 1 half on "a" at (0, 0), half on
// "b" at (2, 0); 2 on "b" at (0, 0).
inline const char* const kMeshes = R"({
"bones": [
  { "name": "root" },
  { "name": "arm", "parent": "root", "x": 5, "rotation": 90 },
  { "name": "a", "parent": "root", "x": 10 },
  { "name": "b", "parent": "root", "y": 10 }
],
"slots": [
  { "name": "plain", "bone": "arm", "attachment": "arm" },
  { "name": "skin", "bone": "root", "attachment": "weighted" }
],
"skins": {
  "default": {
    "plain": { "arm": { "type": "mesh", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
                        "vertices": [0,0, 10,0, 0,10], "hull": 3 } },
    "skin": { "weighted": { "type": "skinnedmesh", "path": "arm", "uvs": [0,0, 1,0, 0,1], "triangles": [0,1,2],
                            "vertices": [1, 2,1,2,1,  2, 2,0,0,0.5, 3,2,0,0.5,  1, 3,0,0,1] } }
  }
},
"animations": {
  "bend": { "ffd": { "default": { "plain": { "arm": [
    { "time": 0 },
    { "time": 1, "offset": 2, "vertices": [4, 0] }
  ] } } } }
}
})";

// Two animations with events, three slots and a draw-order timeline; the
// first listed skin is "red", not "default".
inline const char* const kAnimated = R"({
"bones": [ { "name": "root" } ],
"slots": [
  { "name": "s0", "bone": "root", "attachment": "box" },
  { "name": "s1", "bone": "root" },
  { "name": "s2", "bone": "root" }
],
"skins": {
  "red": { "s0": { "box": { "path": "head", "width": 4, "height": 4, "color": "ff0000ff" } } },
  "default": { "s0": { "box": { "path": "head", "width": 2, "height": 2 },
                "other": { "path": "arm", "width": 6, "height": 6 } } }
},
"events": { "step": { "float": 1.5 }, "land": { "int": 7, "string": "dust" } },
"animations": {
  "walk": {
    "bones": { "root": { "rotate": [ { "time": 0, "angle": 0 }, { "time": 1, "angle": 90 } ] } },
    "events": [ { "time": 0.75, "name": "step", "float": 2.5 }, { "time": 0.25, "name": "step" } ],
    "draworder": [
      { "time": 0.5, "offsets": [ { "slot": "s0", "offset": 2 } ] },
      { "time": 1 }
    ]
  },
  "jump": {
    "bones": { "root": {
      "rotate": [ { "time": 0, "angle": -90 } ],
      "translate": [ { "time": 0, "x": 0, "y": 0, "curve": "stepped" }, { "time": 0.5, "x": 10, "y": 0 } ]
    } },
    "slots": { "s0": { "attachment": [ { "time": 0.25, "name": "other" } ],
                       "color": [ { "time": 0, "color": "ffffffff", "curve": [0.25, 0, 0.75, 1] },
                                  { "time": 0.5, "color": "00000000" } ] } },
    "events": [ { "time": 0.5, "name": "land" } ]
  }
}
})";

// A two-bone chain of 10 + 10 with a target at (10, 10).
inline const char* const kIk = R"({
"bones": [
  { "name": "root" },
  { "name": "upper", "parent": "root", "length": 10 },
  { "name": "lower", "parent": "upper", "x": 10, "length": 10 },
  { "name": "goal", "parent": "root", "x": 10, "y": 10 }
],
"ik": [ { "name": "reach", "bones": ["upper", "lower"], "target": "goal", "bendPositive": true } ],
"animations": { "relax": { "ik": { "reach": [ { "time": 0, "mix": 1 }, { "time": 1, "mix": 0, "bendPositive": false } ] } } }
})";

} // namespace spinefixtures
