#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Platform/Spine/SpineAtlas.h"
#include "Platform/Spine/SpineData.h"

// Reads skeleton data from the JSON text of a skeleton export.
//
// Attachments find their pictures in the atlas by path. A malformed file
// (bad JSON, a bone, slot or constraint that names something missing) fails
// the whole read with an English reason in error(). A malformed attachment or
// animation timeline (triangle or bone indices out of range, vertex lists of
// the wrong length, a picture missing from the atlas) is dropped alone, with
// a line in SkeletonData::warnings.

namespace platform::spine {

class SkeletonJson {
public:
    // `atlas` may be null: attachments then carry no page and map the whole
    // texture. It must outlive the data read. `scale` multiplies all lengths.
    explicit SkeletonJson(const Atlas* atlas, float scale = 1) : m_atlas(atlas), m_scale(scale) {}

    // Parses `size` bytes (no zero byte is needed at the end).
    std::unique_ptr<SkeletonData> read(const char* data, std::size_t size);
    // Reads the file at `path` through `readFile`; when it cannot be read the
    // error is "Unable to read skeleton file: " and the path.
    std::unique_ptr<SkeletonData> readFile(const std::string& path, const Atlas::ReadFile& readFile);

    const std::string& error() const { return m_error; }

private:
    const Atlas* m_atlas;
    float m_scale;
    std::string m_error;
};

} // namespace platform::spine
