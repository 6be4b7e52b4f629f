#include "Saves/HoBinarySaveArchive.h"

#include <algorithm>
#include <cstring>

#include "Engine/System/KRandom.h"
#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/HoSaveLinks.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveScramble.h"

namespace {

// The kinds a saved value may hold; any other kind loads as none.
bool isStoredKind(int32_t kind)
{
    switch (kind) {
    case vtNone: case vtNumber: case vtText: case vtElement: case vtGroup: case vtScene:
    case vtInventoryItem: case vtSound: case vtFunction: case vtTask: case vtSignal:
    case vtArray: case vtTime:
        return true;
    default:
        return false;
    }
}

bool isReferenceKind(int32_t kind) { return kind >= vtElement && kind <= vtSignal; }

// Kinds whose reference is named inside a scene.
bool isScopedKind(int32_t kind)
{
    return kind == vtElement || kind == vtGroup || kind == vtFunction || kind == vtTask || kind == vtSignal;
}

void putLittleEndian(uint8_t* to, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        to[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getLittleEndian(const uint8_t* from, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(from[i]) << (8 * i);
    return value;
}

} // namespace

HoBinarySaveArchive::HoBinarySaveArchive(HoSaveLinks* links) : m_links(links) {}

bool HoBinarySaveArchive::openForRead(const std::string& path)
{
    std::string bytes;
    if (!platform::saveFiles().readAll(path, bytes))
        return false;
    return openForReadBytes(std::move(bytes));
}

bool HoBinarySaveArchive::openForReadBytes(std::string bytes)
{
    m_input = std::move(bytes);
    m_readPosition = 0;
    m_saving = false;
    m_loading = true;
    int32_t first = 0, second = 0;
    m_version = 0;
    if (!transferInt(&first) || !transferInt(&second) || first != second || !transferInt(&m_version)) {
        m_loading = false;
        m_input.clear();
        return false;
    }
    return true;
}

bool HoBinarySaveArchive::beginWrite(int32_t formatVersion)
{
    m_buffer.clear();
    m_buffer.reserve(kBufferStep);
    m_used = 0;
    m_targetPath.clear();
    m_saving = true;
    m_loading = false;
    // The random word, scaled to half the generator's range through single
    // precision; values that round up to 2^31 are kept below it.
    float scaled = static_cast<float>(randomNumber()) * 0.5f;
    int32_t word = scaled >= 2147483648.0f ? 0x7FFFFFFF : static_cast<int32_t>(scaled);
    int32_t version = formatVersion;
    m_version = version;
    return transferInt(&word) && transferInt(&word) && transferInt(&version);
}

bool HoBinarySaveArchive::createFile(const std::string& path)
{
    if (!m_saving)
        return false;
    if (m_targetPath.empty())
        m_targetPath = path;
    return true;
}

bool HoBinarySaveArchive::close()
{
    bool ok = true;
    if (m_saving && !m_targetPath.empty())
        ok = writeSaveFile(m_targetPath, std::string_view(m_buffer.data(), m_used));
    m_saving = false;
    m_loading = false;
    m_input.clear();
    m_readPosition = 0;
    m_targetPath.clear();
    return ok;
}

const std::vector<uint8_t>& HoBinarySaveArchive::bytes() const
{
    const auto* first = reinterpret_cast<const uint8_t*>(m_buffer.data());
    m_bytesCopy.assign(first, first + m_used);
    return m_bytesCopy;
}

std::string HoBinarySaveArchive::takeBytes()
{
    m_buffer.resize(m_used);
    std::string taken = std::move(m_buffer);
    m_buffer.clear();
    m_used = 0;
    m_saving = false;
    m_targetPath.clear();
    return taken;
}

bool HoBinarySaveArchive::transferBool(bool* value)
{
    uint8_t byte = *value ? 1 : 0;
    if (!transferBytes(&byte, 1))
        return false;
    *value = byte != 0;
    return true;
}

bool HoBinarySaveArchive::readChunk(uint8_t* to, uint32_t n)
{
    if (remaining() < static_cast<size_t>(n) + 1)
        return false;
    uint32_t position = static_cast<uint32_t>(m_readPosition);
    const uint8_t* stored = reinterpret_cast<const uint8_t*>(m_input.data()) + m_readPosition;
    if (saveChunkCheck(stored, n, position) != stored[n])
        return false;
    unscrambleSaveBytes(to, stored, n, position);
    m_readPosition += static_cast<size_t>(n) + 1;
    return true;
}

bool HoBinarySaveArchive::writeChunk(const uint8_t* from, uint32_t n)
{
    const size_t used = m_used;
    if (used + n + 1 > m_buffer.size()) {
        // The storage grows in fixed 4 MB steps, never by doubling; inside
        // it the room made ahead (zero-filled once, never read) doubles from
        // 64 KB, so a small save touches little memory and no chunk pays
        // for its own room.
        size_t room = std::max<size_t>(m_buffer.size(), 65536);
        while (room < used + n + 1)
            room = room < kBufferStep ? std::min(room * 2, kBufferStep) : room + kBufferStep;
        if (room > m_buffer.capacity()) {
            size_t capacity = m_buffer.capacity();
            while (capacity < room)
                capacity += kBufferStep;
            m_buffer.reserve(capacity);
        }
        m_buffer.resize(room);
    }
    auto* to = reinterpret_cast<uint8_t*>(m_buffer.data()) + used;
    to[n] = scrambleSaveChunk(to, from, n, static_cast<uint32_t>(used));
    m_used = used + n + 1;
    return true;
}

bool HoBinarySaveArchive::transferBytes(void* data, uint32_t n)
{
    if (n > kMaxChunk)
        return false;
    if (m_loading)
        return readChunk(static_cast<uint8_t*>(data), n);
    if (m_saving)
        return writeChunk(static_cast<const uint8_t*>(data), n);
    return false;
}

bool HoBinarySaveArchive::transferInt(int32_t* value)
{
    uint8_t bytes[4];
    if (m_saving)
        putLittleEndian(bytes, static_cast<uint32_t>(*value), 4);
    if (!transferBytes(bytes, 4))
        return false;
    if (m_loading)
        *value = static_cast<int32_t>(static_cast<uint32_t>(getLittleEndian(bytes, 4)));
    return true;
}

bool HoBinarySaveArchive::transferFloat(float* value)
{
    uint32_t image = 0;
    std::memcpy(&image, value, 4);
    int32_t word = static_cast<int32_t>(image);
    if (!transferInt(&word))
        return false;
    if (m_loading) {
        image = static_cast<uint32_t>(word);
        std::memcpy(value, &image, 4);
    }
    return true;
}

bool HoBinarySaveArchive::transferTime(uint64_t* value)
{
    uint8_t bytes[8];
    if (m_saving)
        putLittleEndian(bytes, *value, 8);
    if (!transferBytes(bytes, 8))
        return false;
    if (m_loading)
        *value = getLittleEndian(bytes, 8);
    return true;
}

bool HoBinarySaveArchive::transferString(const char** text)
{
    if (m_saving) {
        size_t length = *text == nullptr ? 0 : std::strlen(*text);
        if (length > kMaxChunk)
            return false;
        int32_t stored = *text == nullptr ? -1 : static_cast<int32_t>(length);
        if (!transferInt(&stored))
            return false;
        return stored < 0 || transferBytes(const_cast<char*>(*text), static_cast<uint32_t>(length));
    }
    if (!m_loading)
        return false;
    int32_t length = 0;
    if (!transferInt(&length) || length < -1 || length > static_cast<int32_t>(kMaxChunk))
        return false;
    if (length == -1) {
        *text = nullptr;
        return true;
    }
    char buffer[kMaxChunk + 1];
    if (!transferBytes(buffer, static_cast<uint32_t>(length)))
        return false;
    buffer[length] = '\0';
    *text = gameStringTable().internString(buffer);
    return true;
}

bool HoBinarySaveArchive::transferName(const char** name) { return transferString(name); }

bool HoBinarySaveArchive::transferRef(int32_t kind, void** target)
{
    if (!isReferenceKind(kind))
        return false;
    const char* sceneName = nullptr;
    const char* name = nullptr;
    if (m_saving && *target != nullptr && m_links != nullptr) {
        name = m_links->nameOf(kind, *target);
        if (isScopedKind(kind)) {
            void* scene = m_links->sceneOf(kind, *target);
            sceneName = scene != nullptr ? m_links->nameOf(vtScene, scene) : nullptr;
        }
    }
    if (m_loading)
        *target = nullptr;
    if (isScopedKind(kind) && !transferName(&sceneName))
        return false;
    if (!transferName(&name))
        return false;
    if (!m_loading || m_links == nullptr || name == nullptr)
        return true;
    void* scene = nullptr;
    if (isScopedKind(kind)) {
        if (sceneName == nullptr || (scene = m_links->find(vtScene, nullptr, sceneName)) == nullptr)
            return true;
    }
    *target = m_links->find(kind, scene, name);
    return true;
}

bool HoBinarySaveArchive::transferValue(EValue* value)
{
    int32_t kind = value->type;
    if (!transferInt(&kind))
        return false;
    if (m_loading) {
        value->clear();
        if (!isStoredKind(kind))
            return true;
        value->type = kind;
    }
    switch (kind) {
    case vtNumber:
        return transferFloat(&value->payload.number);
    case vtText:
        return transferString(&value->payload.text);
    case vtElement: case vtGroup: case vtScene: case vtInventoryItem:
    case vtSound: case vtFunction: case vtTask: case vtSignal:
        return transferRef(kind, &value->payload.object);
    case vtArray: {
        EValueArray* array = value->asArray();
        if (m_loading) {
            if (m_links == nullptr || (array = m_links->newArray()) == nullptr)
                return false;
            value->payload.object = array;
        }
        if (array == nullptr) {
            // A saved array value without its array stands for an empty one.
            int32_t none = 0;
            return transferInt(&none);
        }
        return transferArray(array);
    }
    case vtTime:
        return transferTime(&value->payload.time);
    default:
        return true;
    }
}

bool HoBinarySaveArchive::transferArray(EValueArray* array)
{
    int32_t count = array->count();
    if (!transferInt(&count))
        return false;
    if (m_loading) {
        // Every entry takes at least its presence chunk of two bytes.
        if (count < 0 || static_cast<size_t>(count) > remaining() / 2)
            return false;
        if (count > array->count())
            array->appendSlot(count - 1);
    }
    for (int32_t i = 0; i < count; ++i) {
        EValue* entry = (*array)[i];
        uint8_t present = entry != nullptr ? 1 : 0;
        if (!transferBytes(&present, 1))
            return false;
        if (present == 0)
            continue;
        if (m_loading && entry == nullptr) {
            if (m_links == nullptr || (entry = m_links->newValue()) == nullptr)
                return false;
            (*array)[i] = entry;
        }
        if (!transferValue(entry))
            return false;
    }
    return true;
}
