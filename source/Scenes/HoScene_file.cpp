// The scene-file reader: HoScene::loadSceneFile and the records it acts on.

#include "Scenes/HoScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoStringTable.h"
#include "Scenes/Spine/SpineElement.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/ESceneIdleMotion.h"
#include "Scenes/HoAnimatedImage.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/ESceneLoader.h"
#include "Scenes/HoShader.h"
#include "Scenes/SceneDataPath.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptVariable.h"

namespace {

// Reads scene files record by record and builds elements, groups, pictures, hotspots and key
// tracks in a scene. HoScene::loadSceneFile settles the path, refuses circular or too deep reads
// and loads the data; a HoSceneFileReader then reads each record's fields by its schema row and
// acts on them. Most records do not name their owner: they apply to the element, group, picture,
// polygon or value started last, so their order in the file matters. An "L" record enters
// loadSceneFile again with a new reader, while the scene and its list of files being read are
// shared.
bool endsWith(const char* text, const char* suffix)
{
    if (text == nullptr)
        return false;
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

bool isDigit(char c)
{
    // Compares characters directly, so no locale plays a part and a negative char simply answers
    // false.
    return c >= '0' && c <= '9';
}

// One field as read: the signature type says which member holds it.
struct SceneField {
    int32_t i = 0;
    float f = 0.0f;
    const char* s = "";
};

// The largest key count the rest of the data can hold: every "K" record
// takes at least 12 bytes.
int32_t clampKeyCount(int32_t count, int32_t remainingBytes)
{
    // Whole records only: 100 bytes left give room for 8 keys, not 8.3.
    const int32_t room = remainingBytes / 12;
    // The outer max turns a negative count into 0.
    return std::max(0, std::min(count, room));
}

// The records that start an element's value or its track of keys: the
// value they set and the factor of the file's numbers (colours are stored
// as 0..255).
struct TrackRecord {
    char tag;
    // A pointer to member, so one table row serves whichever element is current.
    ETrackTarget member;
    float scale;
    // Used only in the message about missing keys.
    const char* name;
};

// Tags differ by case: 'R' feeds sx but 'r' feeds r, and 'B' feeds a but 'b' feeds b. With the
// scale of 1/255 a stored 255 becomes 1.0.
const TrackRecord kTrackRecords[] = {
    {'X', &ESceneElement::x, 1.0f, "x"},         {'Y', &ESceneElement::y, 1.0f, "y"},
    {'Z', &ESceneElement::z, 1.0f, "z"},         {'R', &ESceneElement::sx, 1.0f, "sx"},
    {'S', &ESceneElement::sy, 1.0f, "sy"},       {'A', &ESceneElement::angle, 1.0f, "angle"},
    {'B', &ESceneElement::a, 1.0f, "a"},         {'E', &ESceneElement::play, 1.0f, "play"},
    {'r', &ESceneElement::r, 1.0f / 255.0f, "r"}, {'g', &ESceneElement::g, 1.0f / 255.0f, "g"},
    {'b', &ESceneElement::b, 1.0f / 255.0f, "b"},
};

// A "T" record: the element's warp grid and its shading.
void readWarp(ESceneElementWarp& warp, const SceneField* f)
{
    // Grid sizes are held to 0..10 whatever the file says: 25 becomes 10, -3 becomes 0.
    warp.columns = std::clamp(f[0].i, 0, 10);
    warp.columnSpeed = f[1].f;
    warp.columnAmplitude = f[2].f;
    warp.rows = std::clamp(f[3].i, 0, 10);
    warp.rowSpeed = f[4].f;
    warp.rowAmplitude = f[5].f;
    // The cast keeps the low eight bits only, so 256 would become 0.
    warp.shadingMode = static_cast<uint8_t>(f[6].i);
    warp.shadingColour = f[7].i;
}

// A "G" record: the element's text style (colours stored as 0..255).
void readTextStyle(ESceneElement* e, const SceneField* f)
{
    e->fontIndex = f[0].i;
    e->textCentred = f[1].i != 0;
    e->textColorR.setNumber(f[2].f / 255.0f);
    e->textColorG.setNumber(f[3].f / 255.0f);
    e->textColorB.setNumber(f[4].f / 255.0f);
    e->textRotates = f[5].i != 0;
    e->textQuadOnly = f[6].i != 0;
    e->textOutlineSize = f[7].f;
    e->textQuadFlag = f[8].i != 0;
    e->textOutlineMode = f[9].i;
    // This flag and textScales need exactly 1, while the flags above accept any value but 0: a
    // stored 2 sets textCentred but not textScales.
    e->textBlockFlag = f[10].i == 1;
    e->textScales = f[11].i == 1;
}

// A "D" record: the settings of the element's idle motion.
void readIdleMotion(ESceneIdleMotionSettings& m, const SceneField* f)
{
    // Values are taken in field order without conversion, so these indexes must stay in step with
    // the schema row of "D".
    m.enabled = f[0].i;
    m.swingPeriod = f[1].f;
    m.swingAmplitude = f[2].f;
    m.swingRandom = f[3].i;
    m.scalePeriod = f[4].f;
    m.scaleAmountX = f[5].f;
    m.scaleAmountY = f[6].f;
    m.scaleRandom = f[7].i;
    m.moveEasing = f[8].i;
    m.movePeriod = f[9].f;
    m.moveRangeX = f[10].f;
    m.moveRangeY = f[11].f;
    m.moveRandomX = f[12].i;
    m.moveRandomY = f[13].i;
    m.alphaPeriod = f[14].f;
    m.alphaAmount = f[15].f;
    m.alphaRandom = f[16].i;
}

} // namespace

// Reads one scene file's records into a scene. The reading context (current
// element, picture, group, track, polygon) lives for one file. What is found
// wrong with the file is noted on its loader and logged once at the end, in
// one line naming the file.
class HoSceneFileReader {
public:
    // Folder and path are kept as bare pointers, so both strings must outlive the reader.
    HoSceneFileReader(HoScene& scene, const char* folder, const char* path) :
        m_scene(scene), m_folder(folder), m_path(path)
    {
    }

    void read(ESceneLoader& loader);

private:
    // One record: the scene's own ("O" starts an element, "C" a group, "c"
    // adds to the group, "L" reads another scene file), else a record of the
    // current element (none: ignored), by its kind.
    void act(char tag, int32_t alternative, const SceneField* fields, ESceneLoader& loader);
    void startGroup(int32_t alternative, const SceneField* fields);
    void addGroupMember(const char* name);
    // Each answers false for a record not of its kind: the element's
    // picture and its frames, its hotspot polygons, a value or track and its
    // keys, the element's other settings.
    bool readPictureRecord(char tag, const SceneField* fields);
    bool readHotspotRecord(char tag, const SceneField* fields);
    bool readTrackRecord(char tag, int32_t alternative, const SceneField* fields, ESceneLoader& loader);
    void readElementRecord(char tag, const SceneField* fields);
    void startElement(const char* text);
    void startPicture(const char* path);
    void startValue(const TrackRecord& record, int32_t keyCount, int32_t remaining);
    void clearElementContext();
    // Notes a file that ends while the current value still waits for the
    // keys it announced, or the current element for the hotspot polygons or
    // points it announced: no writer stops there, the file is cut short.
    void noteCutShortEnd();
    // Answers an empty text instead of null, because the messages join it to a std::string.
    const char* elementName() const
    {
        return m_element != nullptr && m_element->name != nullptr ? m_element->name : "";
    }
    // Notes a sign of damage of the file; reading goes on.
    void note(const std::string& reason) { m_loader->noteProblem(reason); }

    HoScene& m_scene;
    // Set at the start of read; note dereferences it and so cannot be used earlier.
    ESceneLoader* m_loader = nullptr;
    const char* m_folder;
    const char* m_path;
    // Null until the first "O" record; element records before that are ignored.
    ESceneElement* m_element = nullptr;
    // Stays null for an element with an .anim source, so grid and frame records pass it by; the
    // blend mode goes through the renderable instead.
    HoSceneImage* m_picture = nullptr;
    ESceneGroup* m_group = nullptr;
    // Null when the current value announced at most one key.
    ESceneElementProperty* m_track = nullptr;
    // Waits for the first key of the value and is null again once that key has set it.
    EValue* m_trackTarget = nullptr;
    // The room given to the track, which can be smaller than the number of keys announced.
    int32_t m_trackExpected = 0;
    float m_valueScale = 1.0f;
    // The current value's name, the keys its record announced and the keys
    // read since.
    const char* m_valueName = "";
    // Kept as announced, not cut to the room in the data, so that missing keys still show at the
    // end.
    int32_t m_keysAnnounced = 0;
    int32_t m_keysRead = 0;
    // Index of the next polygon to start; the current one lies just before it.
    int32_t m_polygonIndex = 0;
    ESceneElementHotspot* m_polygon = nullptr;
    int32_t m_pointIndex = 0;
};

void HoSceneFileReader::read(ESceneLoader& loader)
{
    m_loader = &loader;
    // One set of slots serves every record, so no schema row may name more than 24 fields. The
    // longest record used here, "D", takes 17.
    SceneField fields[24];
    while (!loader.atEnd()) {
        char tag = 0;
        int32_t alternative = 0;
        if (!loader.readHeader(tag, alternative))
            break;
        const ESceneSchemaRow* row = findSceneSchemaRow(tag);
        if (row == nullptr)
            continue;
        // One letter for each field: 'i' for an integer, 'f' for a float, any other for a string.
        const std::string types = sceneSchemaAlternative(row, alternative);
        bool ok = true;
        for (size_t n = 0; n < types.size() && ok; ++n) {
            // Only the slots this record uses are reset. Those beyond still hold fields of earlier
            // records, so a handler must not read past its own form.
            fields[n] = SceneField();
            if (types[n] == 'i')
                ok = loader.readInt(fields[n].i);
            else if (types[n] == 'f')
                ok = loader.readFloat(fields[n].f);
            else
                ok = loader.readString(fields[n].s);
        }
        // A record with an unreadable field is dropped whole, and reading ends there.
        if (!ok)
            break;
        act(tag, alternative, fields, loader);
    }
    // Damage the loader already knows of may itself explain missing keys or points, so the end is
    // not judged then.
    if (!loader.damaged())
        noteCutShortEnd();
    const std::string report = loader.damageReport();
    if (!report.empty())
        logDamagedFile(loader.sourcePath().empty() ? std::string(m_path) : loader.sourcePath(), report);
}

void HoSceneFileReader::noteCutShortEnd()
{
    if (m_element == nullptr)
        return;
    // The counters restart with each value, so only the last value started can be found short
    // here. With 5 keys announced and 3 read the note says "3 of 5".
    if (m_keysRead < m_keysAnnounced) {
        note(std::string("it is cut short: it ends before the value '") + m_valueName + "' of element '" +
             elementName() + "' has all its keys (" + std::to_string(m_keysRead) + " of " +
             std::to_string(m_keysAnnounced) + ")");
        return;
    }
    // With 3 polygons announced and 2 started the index is 2, so one is still due.
    const bool polygonsDue = m_element->hotspots != nullptr && m_polygonIndex < m_element->hotspotCount;
    const bool pointsDue = m_polygon != nullptr && m_pointIndex < m_polygon->count;
    if (polygonsDue || pointsDue)
        note(std::string("it is cut short: it ends inside the hotspot polygons of element '") + elementName() + "'");
}

// Cuts every tie to the previous element; otherwise a stray "K" or "u" record would still change
// it. The scale, value name and track room may stay, since startValue sets them before they matter
// again.
void HoSceneFileReader::clearElementContext()
{
    m_picture = nullptr;
    m_track = nullptr;
    m_trackTarget = nullptr;
    m_keysAnnounced = 0;
    m_keysRead = 0;
    m_polygon = nullptr;
    m_polygonIndex = 0;
    m_pointIndex = 0;
}

void HoSceneFileReader::startElement(const char* text)
{
    ESceneElement* element = m_scene.pools->elements.allocate();
    m_scene.elements.append(element);
    element->initialize(&m_scene, text);
    m_element = element;
    clearElementContext();
    const char* name = element->name != nullptr ? element->name : "";
    const size_t nameLength = std::strlen(name);

    if (m_scene.scriptContext != nullptr && nameLength > 0) {
        // Scripts name a long element by its first characters only: the
        // variable is cut, not refused.
        const std::string variableName =
            (std::string("$") + name).substr(0, static_cast<size_t>(kSceneElementVariableMax));
        HoScriptVariable* variable = m_scene.scriptContext->getVariable(variableName.c_str());
        if (variable != nullptr) {
            variable->value->setObject(element, vtElement);
            // The variable holds a pointer to this element, which has no meaning outside this run.
            variable->saved = false;
        }
    }
    int32_t index = 0;
    // Only an underscore and exactly two digits after at least one other character count:
    // "lamp_07" gives 7, while "lamp_7" and "_07" give no index.
    if (nameLength > 3 && name[nameLength - 3] == '_' && isDigit(name[nameLength - 2]) &&
        isDigit(name[nameLength - 1])) {
        index = (name[nameLength - 2] - '0') * 10 + (name[nameLength - 1] - '0');
        element->index.setNumber(static_cast<float>(index));
    }

    const char* source = element->sourceName;
    // The length test asks for more than the bare extension, so a source of just ".ogv" is no
    // video.
    const size_t sourceLength = source != nullptr ? std::strlen(source) : 0;
    // Theora clips and, through the clip layer's FFmpeg back end, MP4 clips.
    if (sourceLength > 4 && (endsWith(source, ".ogv") || endsWith(source, ".mp4"))) {
        HoSceneMediaRecord record;
        record.element = element;
        record.kind = HoSceneMediaRecord::kVideo;
        std::string local = std::string(m_folder) + "/" + source;
        ResourceFileInfo info;
        // A clip in the scene's own folder wins, but only if it is an allowed path to a file that
        // is not empty; otherwise the shared movie folder is used.
        if (isSceneDataPathAllowed(local) && resourceExists(local.c_str(), &info) && !info.isFolder && info.size > 0)
            record.path = local;
        else
            record.path = std::string("data/movies/") + source;
        // May be null, for instance when no engine is current; the media record is kept all the
        // same.
        element->video = HoScene::getVideo(record.path.c_str());
        m_scene.mediaRecords.push_back(record);
        element->active.setNumber(1.0f);
    } else if (sourceLength > 7 && endsWith(source, ".spine")) {
        std::string base = name;
        // Numbered copies share one skeleton: "cat_02" uses data/spine/cat/cat.json. A suffix of
        // "_00" gives index 0 and therefore stays part of the name.
        if (index != 0 && base.size() >= 3)
            base.resize(base.size() - 3);
        if (base.size() > size_t(kSpineBaseNameMax)) {
            note("its Spine name '" + base.substr(0, 40) + "...' is longer than " +
                 std::to_string(kSpineBaseNameMax) + " characters; the element has no skeleton");
        } else {
            HoSceneMediaRecord record;
            record.element = element;
            record.kind = HoSceneMediaRecord::kSpine;
            record.path = "data/spine/" + base + "/" + base + ".atlas";
            record.secondPath = "data/spine/" + base + "/" + base + ".json";
            m_scene.mediaRecords.push_back(record);
            // Loaded when the element first locks its resources.
            element->spine = makeSpineAnimation(base.c_str(), m_scene.name);
        }
    } else if (sourceLength > 8 && endsWith(source, ".shader")) {
        HoSceneMediaRecord record;
        record.element = element;
        record.kind = HoSceneMediaRecord::kShader;
        // Built from the element's full name, not from its source and without the scene folder; a
        // numeric suffix is kept here.
        record.path = std::string("data/shaders/") + name + ".shader";
        m_scene.mediaRecords.push_back(record);
        // Without a usable shader the element draws plainly.
        element->shader = makeElementShader(record.path.c_str(), element);
    }
}

void HoSceneFileReader::startPicture(const char* path)
{
    const char* source = m_element->sourceName;
    // For an .anim source the record's own path is ignored and the element's source names the
    // file.
    if (source != nullptr && std::strlen(source) > 5 && endsWith(source, ".anim")) {
        // Tested before anything is allocated, so a refused animation leaves the renderable as it
        // was.
        if (!isSceneDataPathAllowed(std::string(m_folder) + "/" + source)) {
            note(std::string("its animation '") + source + "' leaves the game folder; it is not shown");
            return;
        }
        HoAnimatedImage* animation = m_scene.pools->animations.allocate();
        animation->loadAnimationFile(m_folder, source);
        m_element->renderable = animation;
        return;
    }
    // A path with a slash is taken as it stands; a bare "door.png" in folder "data/rooms" becomes
    // "data/rooms/door.png".
    std::string full = std::strchr(path, '/') != nullptr ? std::string(path) : std::string(m_folder) + "/" + path;
    if (!isSceneDataPathAllowed(full)) {
        note(std::string("its picture path '") + path + "' leaves the game folder; it is not shown");
        return;
    }
    HoSceneImage* image = m_scene.pools->images.allocate();
    // The local string ends with this call, so the image is given the interned text.
    image->load(internName(full.c_str()));
    m_element->renderable = image;
    m_picture = image;
}

void HoSceneFileReader::startValue(const TrackRecord& record, int32_t keyCount, int32_t remaining)
{
    const ETrackTarget member = record.member;
    m_valueScale = record.scale;
    m_valueName = record.name;
    m_keysAnnounced = std::max(keyCount, 0);
    m_keysRead = 0;
    m_trackTarget = &(m_element->*member);
    m_track = nullptr;
    m_trackExpected = 0;
    // A single key only sets the value, so no track is allocated for it.
    if (keyCount <= 1)
        return;
    // A damaged count must not drive the allocation: 1000 announced keys with 240 bytes left get
    // room for 20.
    const int32_t room = clampKeyCount(keyCount, remaining);
    if (room < keyCount)
        note("its track of " + std::to_string(keyCount) + " keys of element '" + elementName() + "' holds only the " +
             std::to_string(room) + " the rest of the data can give");
    ESceneElementProperty* track = m_scene.pools->tracks.allocate();
    track->init(m_element, room, member, m_scene.pools->ints, m_scene.pools->floats);
    m_scene.tracks.append(track);
    m_track = track;
    m_trackExpected = room;
}

void HoSceneFileReader::act(char tag, int32_t alternative, const SceneField* f, ESceneLoader& loader)
{
    switch (tag) {
    case 'O':
        startElement(f[0].s);
        return;
    case 'C':
        startGroup(alternative, f);
        return;
    case 'c':
        addGroupMember(f[0].s);
        return;
    case 'L':
        // The nested file gets its own reader, so the current element and group here are unchanged
        // when it returns.
        m_scene.loadSceneFile(internName(m_folder), internName(f[0].s));
        return;
    default:
        break;
    }
    if (m_element == nullptr)
        return;
    // The first reader that knows the tag ends the search, even if it had nothing to change.
    if (readPictureRecord(tag, f) || readHotspotRecord(tag, f) || readTrackRecord(tag, alternative, f, loader))
        return;
    readElementRecord(tag, f);
}

void HoSceneFileReader::startGroup(int32_t alternative, const SceneField* f)
{
    ESceneGroup* group = m_scene.pools->groups.allocate();
    group->initialize(&m_scene, f[0].s);
    // Only this form carries the two numbers; in the other, the slots would hold leftovers of an
    // earlier record.
    if (alternative == 0) {
        group->fileValue1 = f[1].i;
        group->fileValue2 = f[2].i;
    }
    m_scene.groups.append(group);
    m_group = group;
}

void HoSceneFileReader::addGroupMember(const char* name)
{
    if (m_group == nullptr)
        return;
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(name);
    // Only an element already loaded can join, so its "O" record must come before. Unknown names
    // are dropped without a note.
    ESceneElement* element = entry != nullptr ? m_scene.findLoadedElement(entry->text) : nullptr;
    if (element != nullptr)
        m_group->members.append(element);
}

bool HoSceneFileReader::readPictureRecord(char tag, const SceneField* f)
{
    switch (tag) {
    case 'I':
        startPicture(f[0].s);
        return true;
    case 'm':
        if (m_element->renderable != nullptr)
            m_element->renderable->setBlendMode(static_cast<uint8_t>(f[0].i));
        return true;
    case 'w':
    case 'h':
        if (m_picture != nullptr) {
            // The file stores one cell's share of the picture: 0.25 gives 4 cells, and 0.333
            // rounds to 3. Zero or less means a single cell.
            const int32_t cells = f[0].f > 0.0f ? roundToInt(1.0f / f[0].f) : 1;
            // The count must fit a signed byte, so a share of 0.001 gives 127 cells instead of
            // 1000.
            const int8_t count = static_cast<int8_t>(std::clamp(cells, 1, 127));
            // Each tag changes one direction and keeps the other, so "w" and "h" may come in
            // either order.
            if (tag == 'w')
                m_picture->setGrid(count, m_picture->rows());
            else
                m_picture->setGrid(m_picture->columns(), count);
        }
        return true;
    case 's':
        if (m_picture != nullptr)
            m_picture->setStartFrame(static_cast<int8_t>(f[0].i));
        return true;
    case 'f':
        if (m_picture != nullptr)
            m_picture->setFramesPerSecond(f[0].f);
        return true;
    case 'd':
        // Stored in hundredths: 0.5 becomes 50.
        if (m_picture != nullptr)
            m_picture->setStartDelay(static_cast<int16_t>(roundToInt(f[0].f * 100.0f)));
        return true;
    default:
        return false;
    }
}

bool HoSceneFileReader::readHotspotRecord(char tag, const SceneField* f)
{
    ESceneElement* e = m_element;
    switch (tag) {
    case 'q': {
        const int32_t count = std::clamp(f[0].i, 0, kElementMaxHotspots);
        e->hotspotCount = count;
        // With no polygons the array is null, which makes later "Q" records do nothing.
        e->hotspots = count > 0 ? m_scene.pools->hotspots.allocateArray(count) : nullptr;
        m_polygonIndex = 0;
        m_polygon = nullptr;
        return true;
    }
    case 'Q':
        // Polygons beyond the announced number are not started.
        if (e->hotspots != nullptr && m_polygonIndex < e->hotspotCount) {
            m_polygon = &e->hotspots[m_polygonIndex++];
            m_polygon->count = std::clamp(f[0].i, 0, kHotspotMaxPoints);
            // One slot more than the points read, so a polygon of 0 points still asks for one.
            m_polygon->points = m_scene.pools->points.allocateArray(m_polygon->count + 1);
            m_pointIndex = 0;
        }
        return true;
    case 'u':
        if (m_polygon != nullptr && m_pointIndex < m_polygon->count)
            m_polygon->points[m_pointIndex].x = f[0].f;
        return true;
    case 'v':
        if (m_polygon != nullptr && m_pointIndex < m_polygon->count) {
            // The sign of y is turned, and only "v" moves on to the next point, so "u" must come
            // first: "u" 10 then "v" 5 gives (10, -5).
            m_polygon->points[m_pointIndex].y = -f[0].f;
            ++m_pointIndex;
        }
        return true;
    default:
        return false;
    }
}

bool HoSceneFileReader::readTrackRecord(char tag, int32_t alternative, const SceneField* f, ESceneLoader& loader)
{
    for (const TrackRecord& record : kTrackRecords) {
        if (record.tag == tag) {
            startValue(record, f[0].i, loader.remaining());
            return true;
        }
    }
    if (tag != 'K')
        return false;
    // The form without a time counts as a key at time 0.
    const int32_t time = alternative == 0 ? f[0].i : 0;
    const float value = (alternative == 0 ? f[1].f : f[0].f) * m_valueScale;
    // Never counts past the announced number, so surplus keys cannot upset the check at the end.
    if (m_keysRead < m_keysAnnounced)
        ++m_keysRead;
    // The timeline reaches to the latest key of any of the element's values, not just the current
    // one.
    m_element->timelineLength = std::max(m_element->timelineLength, time);
    // The first key also becomes the plain value: for "X" with keys (0, 10) and (30, 50), x is set
    // to 10 and the track receives both.
    if (m_trackTarget != nullptr) {
        m_trackTarget->setNumber(value);
        m_trackTarget = nullptr;
    }
    // Keys beyond the room reserved in startValue are dropped.
    if (m_track != nullptr && m_track->keyCount() < m_trackExpected)
        m_track->addKey(time, value);
    return true;
}

void HoSceneFileReader::readElementRecord(char tag, const SceneField* f)
{
    ESceneElement* e = m_element;
    switch (tag) {
    case 'P':
        // Only the name is kept; no parent is looked up at this point.
        e->parentName = internName(f[0].s);
        break;
    case 'W':
        e->baseWidth = f[0].f;
        break;
    case 'H':
        e->baseHeight = f[0].f;
        break;
    case 'U':
        e->absolute.pivotX.setNumber(f[0].f);
        break;
    case 'V':
        e->absolute.pivotY.setNumber(f[0].f);
        break;
    case 'p':
        e->parallaxAmount = f[0].f;
        e->parallaxX = f[1].i;
        e->parallaxY = f[2].i;
        e->parallaxSmoothing = f[3].f;
        break;
    case 'T':
        readWarp(e->warpSettings, f);
        break;
    case 'F': {
        const char* flags = f[0].s;
        // A shorter text leaves the remaining flags as they were; any character but '1' clears its
        // flag.
        for (int32_t i = 0; i < 9 && flags[i] != '\0'; ++i)
            e->inheritFlags[i] = flags[i] == '1';
        // The third flag is forced off whatever the file says.
        e->inheritFlags[2] = false;
        break;
    }
    case 't':
        e->textKey.setText(internName(f[0].s));
        break;
    case 'G':
        readTextStyle(e, f);
        break;
    case 'D':
        // A second "D" record replaces the first motion; deleting null on the first one does
        // nothing.
        delete e->idleMotion;
        e->idleMotion = new ESceneIdleMotion(e);
        readIdleMotion(e->idleMotion->settings(), f);
        break;
    default:
        break;
    }
}

void HoScene::loadSceneFile(const char* sceneFolder, const char* sceneName)
{
    if (sceneFolder == nullptr || sceneName == nullptr || pools == nullptr)
        return;
    std::string folderText = sceneFolder;
    std::string nameText = sceneName;
    // Only a name with a slash is joined to the folder and loses its extension. If the joined path
    // is "data/hall/door.scene", the folder becomes "data/hall" and the name "door".
    if (nameText.find('/') != std::string::npos) {
        std::string joined;
        if (!joinSceneDataPath(folderText, nameText, joined)) {
            logMessage("Scene file %s/%s leaves the data folder; not read", sceneFolder, sceneName);
            return;
        }
        const size_t slash = joined.rfind('/');
        folderText = slash == std::string::npos ? std::string() : joined.substr(0, slash);
        nameText = slash == std::string::npos ? joined : joined.substr(slash + 1);
        const size_t dot = nameText.rfind('.');
        if (dot != std::string::npos)
            nameText.resize(dot);
    }
    const char* folderKey = internName(folderText.c_str());
    std::string path = folderText + "/" + nameText + ".scene";

    // Stops a file that includes itself, directly or through others, from recursing without end.
    if (std::find(m_filesBeingRead.begin(), m_filesBeingRead.end(), path) != m_filesBeingRead.end()) {
        logMessage("Scene file %s is already being read; the nested read is refused", path.c_str());
        return;
    }
    // Each open file holds two entries in the list, the path asked for and the path read, hence
    // twice the depth.
    if (m_filesBeingRead.size() >= size_t(2 * kSceneFileMaxDepth)) {
        logMessage("Scene file %s: more than %d nested scene files; not read", path.c_str(), kSceneFileMaxDepth);
        return;
    }
    if (!isSceneDataPathAllowed(path)) {
        logMessage("Scene file %s leaves the data folder; not read", path.c_str());
        return;
    }

    ESceneLoader loader;
    m_filesBeingRead.push_back(path);
    std::string readPath = path;
    // When the file cannot be loaded, a template of the same name is tried, under the same path
    // and nesting rules.
    if (!loader.load(path.c_str())) {
        std::string fallback = "data/templates/" + nameText + ".scene";
        if (!isSceneDataPathAllowed(fallback) ||
            std::find(m_filesBeingRead.begin(), m_filesBeingRead.end(), fallback) != m_filesBeingRead.end() ||
            !loader.load(fallback.c_str())) {
            // The entry pushed above must go on this way out too, or later reads of this path
            // would be refused as nested.
            m_filesBeingRead.pop_back();
            return;
        }
        readPath = fallback;
    }
    // Pushed even when equal to the first entry: the depth limit counts on two per file, and a
    // template has to be found under its own path.
    m_filesBeingRead.push_back(readPath);
    // A template is read with the folder of the scene asked for, so its bare picture names are
    // looked for there, while damage is reported under the path really read.
    readSceneData(loader, folderKey, readPath.c_str());
    m_filesBeingRead.pop_back();
    m_filesBeingRead.pop_back();
}

void HoScene::readSceneData(ESceneLoader& loader, const char* sceneFolder, const char* label)
{
    if (pools == nullptr)
        return;
    // Null texts are replaced because the reader joins both into strings.
    HoSceneFileReader reader(*this, sceneFolder != nullptr ? sceneFolder : "", label != nullptr ? label : "");
    reader.read(loader);
}
