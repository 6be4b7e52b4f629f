#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Texture atlases of skeleton exports (".atlas" text files).
//
// A file lists pages separated by blank lines. A page starts with its picture
// file name, followed by "key: value" lines (size, format, filter, repeat);
// then come its regions: a name line, and indented "key: value" lines (rotate,
// xy, size, split, pad, orig, offset, index). Unknown keys are skipped.

namespace platform::spine {

enum class AtlasFilter { Nearest, Linear, MipMap, MipMapNearestNearest, MipMapLinearNearest,
                         MipMapNearestLinear, MipMapLinearLinear };
enum class AtlasWrap { ClampToEdge, Repeat, MirroredRepeat };

struct AtlasPage {
    std::string name;           // picture file name as written in the atlas
    std::string path;           // the atlas file's folder followed by `name`
    std::string format = "RGBA8888";
    AtlasFilter minFilter = AtlasFilter::Nearest, magFilter = AtlasFilter::Nearest;
    AtlasWrap uWrap = AtlasWrap::ClampToEdge, vWrap = AtlasWrap::ClampToEdge;
    int width = 0, height = 0;  // pixels; 0 while unknown
    void* rendererObject = nullptr; // the caller's texture, not owned
};

struct AtlasRegion {
    std::string name;
    int page = 0;               // index into Atlas::pages()
    int x = 0, y = 0;           // top-left corner on the page, pixels
    int width = 0, height = 0;  // packed size, pixels, before rotation
    int originalWidth = 0, originalHeight = 0; // size before whitespace was stripped
    int offsetX = 0, offsetY = 0; // position of the packed part inside the original
    int index = -1;
    bool rotate = false;        // stored turned by 90 degrees on the page
    float u = 0, v = 0, u2 = 0, v2 = 0; // texture coordinates, 0..1 of the page
};

class Atlas {
public:
    // Called once per page while reading; may set the page's renderer object
    // and, when the file gave no size, its width and height.
    using PageLoader = std::function<void(AtlasPage&)>;
    // Reads a whole file; false when it cannot be read.
    using ReadFile = std::function<bool(const std::string& path, std::vector<char>& out)>;

    // Parses `size` bytes of atlas text; `folder` is prefixed to page file
    // names (with a '/' between when not empty). Null with `error` set when the
    // text is not an atlas.
    static std::unique_ptr<Atlas> read(const char* data, std::size_t size, std::string_view folder,
                                       const PageLoader& loader, std::string& error);
    // Reads the atlas file at `path` through `readFile`.
    static std::unique_ptr<Atlas> readFile(const std::string& path, const ReadFile& readFile,
                                           const PageLoader& loader, std::string& error);

    const std::vector<AtlasPage>& pages() const { return m_pages; }
    std::vector<AtlasPage>& pages() { return m_pages; }
    const std::vector<AtlasRegion>& regions() const { return m_regions; }
    const AtlasRegion* findRegion(std::string_view name) const;
    // Recomputes the texture coordinates of the regions of page `page` from
    // its width and height (after a loader learned them late).
    void updateTextureCoordinates(int page);

private:
    std::vector<AtlasPage> m_pages;
    std::vector<AtlasRegion> m_regions;
};

} // namespace platform::spine
