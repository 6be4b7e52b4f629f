/*
 * Reads and writes saved games as a run of chunks, each scrambled by its file offset and followed
 * by one check byte. The same transfer methods serve both directions, steered by the m_saving and
 * m_loading flags that the begin and open calls set. A direct save scrambles into a string at
 * once; a deferred one copies plain chunks to a tape of memory blocks, which takeDeferred hands to
 * a source that scrambles it later, on another thread if wanted. Tape blocks circulate between
 * archive, source and a mutex-guarded spare. Object references travel as names and are resolved
 * through the links on loading.
 */
#include "Saves/HoBinarySaveArchive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Saves/HoSaveLinks.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveScramble.h"

namespace {

// The kinds a saved value may hold; any other kind loads as none.
bool isStoredKind(int32_t kind)
{
    // Must match the cases of transferValue. A kind added there but not here would be saved with
    // its payload and then loaded as none with that payload still unread, putting every later read
    // out of step.
    switch (kind) {
    case vtNone: case vtNumber: case vtText: case vtElement: case vtGroup: case vtScene:
    case vtInventoryItem: case vtSound: case vtFunction: case vtTask: case vtSignal:
    case vtArray: case vtTime:
        return true;
    default:
        return false;
    }
}

// The range test relies on the enum keeping the reference kinds in one unbroken run from vtElement
// to vtSignal.
bool isReferenceKind(int32_t kind) { return kind >= vtElement && kind <= vtSignal; }

// Kinds whose reference is named inside a scene.
bool isScopedKind(int32_t kind)
{
    // Scenes, inventory items and sounds are left out: transferRef stores a single name for them
    // and looks them up without a scene.
    return kind == vtElement || kind == vtGroup || kind == vtFunction || kind == vtTask || kind == vtSignal;
}

// The lowest byte goes first whatever the machine's own order, so 0x0102 in two bytes becomes 02
// 01.
void putLittleEndian(uint8_t* to, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        to[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getLittleEndian(const uint8_t* from, int bytes)
{
    uint64_t value = 0;
    // The widening must come before the shift: a byte promoted to int could not be shifted by 32
    // or more, which the 8-byte times need.
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint64_t>(from[i]) << (8 * i);
    return value;
}

// The header's random word, scaled to half the generator's range through
// single precision; values that round up to 2^31 are kept below it.
int32_t headerWord()
{
    float scaled = static_cast<float>(randomNumber()) * 0.5f;
    // A random word of 4294967295 becomes 4294967296 in single precision and halves to 2147483648,
    // one more than int32_t holds; converting that would be undefined.
    return scaled >= 2147483648.0f ? 0x7FFFFFFF : static_cast<int32_t>(scaled);
}

// A tape's first block holds the expected size at once; later ones take
// this much at a time (never moved, so a wrong guess costs no copy).
constexpr size_t kTapeBlockBytes = size_t{1} << 20;
// Floor for freshly allocated blocks when the expected size is zero or small: 16000 expected bytes
// ask for 17000 and still get 65536.
constexpr size_t kSmallestTapeBlock = 65536;

} // namespace

// The bytes of a deferred save, made from its plain chunks on whichever
// thread asks (the save writer's, or a loader's).
class BinaryTapeSource final : public HoSaveSource {
public:
    BinaryTapeSource(std::vector<HoBinarySaveArchive::TapeBlock> tape, size_t size, int32_t version,
                     std::shared_ptr<HoBinaryTapeSpare> spare)
        : m_tape(std::move(tape)), m_size(size), m_version(version), m_spare(std::move(spare))
    {
    }
    // Runs on whichever thread drops the last reference; the spare has its own lock, and the
    // shared pointer keeps it alive after the archive is gone.
    ~BinaryTapeSource() override
    {
        if (m_spare)
            m_spare->give(std::move(m_tape));
    }
    std::string make() const override { return HoBinarySaveArchive::makeFromTape(m_tape, m_size, m_version); }

private:
    std::vector<HoBinarySaveArchive::TapeBlock> m_tape;
    size_t m_size;
    int32_t m_version;
    std::shared_ptr<HoBinaryTapeSpare> m_spare;
};

namespace {

size_t roomOf(const std::vector<HoBinaryTapeBlock>& blocks)
{
    size_t bytes = 0;
    for (const HoBinaryTapeBlock& block : blocks)
        bytes += block.room;
    return bytes;
}

} // namespace

// Zero means one set of blocks is kept; any other value is a byte budget. Blocks already held are
// not trimmed here, the budget only counts at the next give.
void HoBinaryTapeSpare::setKeep(size_t bytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_keep = bytes;
}

void HoBinaryTapeSpare::give(std::vector<HoBinaryTapeBlock>&& blocks)
{
    // What is not kept is freed after the lock.
    std::vector<HoBinaryTapeBlock> dropped = std::move(blocks);
    // Taken after the local vector is declared, so it is released before that vector frees its
    // blocks; the order of these two declarations matters.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_keep == 0) {
        // One save's set: the larger is kept.
        if (roomOf(dropped) > roomOf(m_blocks))
            m_blocks.swap(dropped);
        return;
    }
    size_t held = roomOf(m_blocks);
    // Each block is judged alone, so a large one that does not fit does not stop a smaller one
    // behind it. With 3 MB to keep and 2 MB held, a 2 MB block is passed over and a following 1 MB
    // block is kept.
    for (HoBinaryTapeBlock& block : dropped) {
        if (held + block.room > m_keep)
            continue;
        held += block.room;
        m_blocks.push_back(std::move(block));
    }
}

std::vector<HoBinaryTapeBlock> HoBinaryTapeSpare::take(size_t bytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<HoBinaryTapeBlock> taken;
    size_t room = 0;
    // Stops once the blocks cover the request, so the result may be somewhat larger, or smaller
    // when the spare runs out. The caller allocates what is lacking. A request of SIZE_MAX empties
    // the spare.
    while (!m_blocks.empty() && room < bytes) {
        room += m_blocks.back().room;
        taken.push_back(std::move(m_blocks.back()));
        m_blocks.pop_back();
    }
    return taken;
}

void HoBinaryTapeSpare::prepare(size_t bytes)
{
    // Block by block, each handed over once its pages are touched: a save
    // that starts meanwhile takes those ready.
    constexpr size_t kPage = 4096;
    for (size_t prepared = 0; prepared < bytes; prepared += kTapeBlockBytes) {
        HoBinaryTapeBlock block;
        block.room = kTapeBlockBytes;
        block.bytes.reset(new char[block.room]);
        // One write per page makes the system supply the memory now, outside the lock, rather than
        // in the middle of a save.
        for (size_t at = 0; at < block.room; at += kPage)
            block.bytes[at] = 0;
        std::lock_guard<std::mutex> hold(m_lock);
        // The total is checked again for every block because give and take may run between rounds.
        // For 2.5 MB the loop adds at most three 1 MB blocks.
        if (roomOf(m_blocks) >= bytes)
            return; // a save gave back as much meanwhile
        m_blocks.push_back(std::move(block));
    }
}

size_t HoBinaryTapeSpare::heldBytes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return roomOf(m_blocks);
}

std::string HoBinarySaveArchive::makeFromTape(const std::vector<TapeBlock>& tape, size_t size, int32_t version)
{
    HoBinarySaveArchive keyed;
    // The exact room at once; the chunks fill it in order.
    keyed.m_buffer.assign(size, '\0');
    // beginSave is not used here: the header chunks are already first on the tape, and calling it
    // would write a second header with another random word.
    keyed.m_saving = true;
    keyed.m_version = version;
    for (const TapeBlock& block : tape) {
        const auto* at = reinterpret_cast<const uint8_t*>(block.bytes.get());
        const uint8_t* end = at + block.used;
        while (at < end) {
            uint32_t n = *at++;
            // A first byte below the mark is the chunk's length itself; the mark says the length
            // follows in two bytes. This must mirror recordChunk.
            if (n == kLongChunkMark) {
                n = static_cast<uint32_t>(getLittleEndian(at, 2));
                at += 2;
            }
            keyed.writeChunk(at, n);
            at += n;
        }
    }
    // recordChunk counted the size while the tape was filled, so a difference means the tape and
    // its count disagree. The empty string tells the caller there is nothing to write.
    if (keyed.m_used != size) {
        logMessage("Profiles: a saved game came out at %zu bytes instead of %zu; it is not written", keyed.m_used,
                   size);
        return std::string();
    }
    return keyed.takeBytes();
}

HoBinarySaveArchive::HoBinarySaveArchive(HoSaveLinks* links) : m_links(links) {}

HoBinarySaveArchive::~HoBinarySaveArchive() { resetDeferred(); }

bool HoBinarySaveArchive::openForRead(const std::string& path)
{
    std::string bytes;
    if (!readSavedFile(path, bytes))
        return false;
    return openForReadBytes(std::move(bytes));
}

bool HoBinarySaveArchive::openForReadBytes(std::string bytes)
{
    // Any tape still held from a deferred save is given up before the archive changes direction.
    resetDeferred();
    m_input = std::move(bytes);
    m_readPosition = 0;
    m_saving = false;
    m_loading = true;
    int32_t first = 0, second = 0;
    m_version = 0;
    // The random word was written twice, and the copies must agree before the version is read. The
    // reads already go through the loading path, so m_loading is set before them and cleared again
    // on failure. The version is only stored here, not judged.
    if (!transferInt(&first) || !transferInt(&second) || first != second || !transferInt(&m_version)) {
        m_loading = false;
        m_input.clear();
        return false;
    }
    return true;
}

bool HoBinarySaveArchive::beginWrite(int32_t formatVersion)
{
    resetDeferred();
    m_buffer.clear();
    m_buffer.reserve(kBufferStep);
    return beginSave(formatVersion);
}

bool HoBinarySaveArchive::beginDeferredWrite(int32_t formatVersion, size_t expectedBytes,
                                             std::shared_ptr<HoBinaryTapeSpare> spare)
{
    resetDeferred();
    if (spare) {
        // Must follow resetDeferred, which would return these blocks to the spare. The request has
        // a sixteenth of margin, 1700000 for 1600000 expected; with no expectation every spare
        // block is borrowed.
        m_freeBlocks = spare->take(expectedBytes == 0 ? SIZE_MAX : expectedBytes + expectedBytes / 16);
        m_spare = std::move(spare);
    }
    m_buffer = std::string();
    // Set before beginSave, since the header chunks already go through writeChunk, which picks the
    // tape by this flag.
    m_deferred = true;
    // The length bytes take the place of the check bytes: the tape is about
    // the file's size.
    m_nextBlock = std::max(expectedBytes + expectedBytes / 16, kSmallestTapeBlock);
    return beginSave(formatVersion);
}

bool HoBinarySaveArchive::beginSave(int32_t formatVersion)
{
    m_used = 0;
    m_saving = true;
    m_loading = false;
    int32_t word = headerWord();
    int32_t version = formatVersion;
    m_version = version;
    // The word goes out twice for the comparison in openForReadBytes; order and number of these
    // three must match the reads there.
    return transferInt(&word) && transferInt(&word) && transferInt(&version);
}

// While a block is being filled its length is known only from m_tapeAt. It is stored here before
// anything walks the tape or a new block begins; repeating the call does no harm.
void HoBinarySaveArchive::sealTapeBlock() const
{
    if (!m_tape.empty())
        m_tape.back().used = static_cast<size_t>(m_tapeAt - reinterpret_cast<uint8_t*>(m_tape.back().bytes.get()));
}

void HoBinarySaveArchive::resetDeferred()
{
    // Blocks not handed over go back to the spare.
    if (m_spare) {
        // Used and unused blocks go back in a single give: when the spare keeps just one set, two
        // separate gives would compete and the smaller would be freed.
        for (TapeBlock& block : m_freeBlocks)
            m_tape.push_back(std::move(block));
        m_spare->give(std::move(m_tape));
        m_spare.reset();
    }
    m_freeBlocks.clear();
    m_deferred = false;
    m_tape.clear();
    m_tapeAt = nullptr;
    m_tapeEnd = nullptr;
    m_nextBlock = 0;
}

std::shared_ptr<const HoSaveSource> HoBinarySaveArchive::takeDeferred()
{
    if (!m_saving || !m_deferred)
        return nullptr;
    // Must precede the move of the tape, or the last block would go out without its length and its
    // chunks would be lost.
    sealTapeBlock();
    // Lent blocks left unused go back at once, ready for the next save.
    if (m_spare && !m_freeBlocks.empty())
        m_spare->give(std::move(m_freeBlocks));
    m_freeBlocks.clear();
    // m_used is the size of the finished file, not of the tape. The spare moves along, so the
    // resetDeferred below has nothing left to give back.
    auto source = std::make_shared<BinaryTapeSource>(std::move(m_tape), m_used, m_version, std::move(m_spare));
    m_spare.reset();
    resetDeferred();
    m_used = 0;
    m_saving = false;
    return source;
}

void HoBinarySaveArchive::close()
{
    // A tape not yet taken is given up here, so takeDeferred or takeBytes must come before close.
    resetDeferred();
    m_saving = false;
    m_loading = false;
    m_input.clear();
    m_readPosition = 0;
}

const std::vector<uint8_t>& HoBinarySaveArchive::bytes() const
{
    // The whole tape is scrambled anew on each call and the save stays open. The returned
    // reference holds its content until the next call.
    if (m_deferred) {
        sealTapeBlock();
        const std::string made = makeFromTape(m_tape, m_used, m_version);
        m_bytesCopy.assign(made.begin(), made.end());
        return m_bytesCopy;
    }
    const auto* first = reinterpret_cast<const uint8_t*>(m_buffer.data());
    m_bytesCopy.assign(first, first + m_used);
    return m_bytesCopy;
}

std::string HoBinarySaveArchive::takeBytes()
{
    if (m_deferred) {
        std::shared_ptr<const HoSaveSource> source = takeDeferred();
        return source ? source->make() : std::string();
    }
    // Cuts off the zero-filled room that writeChunk made ahead of the chunks.
    m_buffer.resize(m_used);
    std::string taken = std::move(m_buffer);
    m_buffer.clear();
    m_used = 0;
    m_saving = false;
    return taken;
}

bool HoBinarySaveArchive::readChunk(uint8_t* to, uint32_t n)
{
    if (remaining() < static_cast<size_t>(n) + 1)
        return false;
    // The offset is part of both the check and the scrambling, so a chunk reads back only at the
    // place it was written for; writeChunk narrows it to 32 bits in the same way.
    uint32_t position = static_cast<uint32_t>(m_readPosition);
    const uint8_t* stored = reinterpret_cast<const uint8_t*>(m_input.data()) + m_readPosition;
    // The check covers the stored, still scrambled bytes. On a mismatch neither the target nor the
    // read position has changed.
    if (saveChunkCheck(stored, n, position) != stored[n])
        return false;
    unscrambleSaveBytes(to, stored, n, position);
    m_readPosition += static_cast<size_t>(n) + 1;
    return true;
}

void HoBinarySaveArchive::newTapeBlock(size_t needed)
{
    // The block filled so far gets its length before m_tapeAt moves on to another one.
    sealTapeBlock();
    TapeBlock block;
    // A lent block that is large enough first.
    for (size_t i = 0; i < m_freeBlocks.size(); ++i)
        if (m_freeBlocks[i].room >= needed) {
            block = std::move(m_freeBlocks[i]);
            m_freeBlocks.erase(m_freeBlocks.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    if (!block.bytes) {
        block.room = std::max({m_nextBlock, needed, kSmallestTapeBlock});
        // Not zero-filled: every byte used is written before it is read.
        block.bytes.reset(new char[block.room]);
    }
    block.used = 0;
    m_tapeAt = reinterpret_cast<uint8_t*>(block.bytes.get());
    m_tapeEnd = m_tapeAt + block.room;
    m_tape.push_back(std::move(block));
    // Only the first new block is sized from the expected total; those after it take the standard
    // size.
    m_nextBlock = kTapeBlockBytes;
}

bool HoBinarySaveArchive::recordChunk(const uint8_t* from, uint32_t n)
{
    // Before the first chunk both pointers are null, the room is zero, and a block is fetched.
    // Three extra bytes are the longest prefix, the mark and two length bytes, so one test covers
    // both forms.
    if (static_cast<size_t>(m_tapeEnd - m_tapeAt) < static_cast<size_t>(n) + 3)
        newTapeBlock(static_cast<size_t>(n) + 3);
    uint8_t* to = m_tapeAt;
    if (n < kLongChunkMark) {
        *to++ = static_cast<uint8_t>(n);
    } else {
        *to++ = kLongChunkMark;
        putLittleEndian(to, n, 2);
        to += 2;
    }
    std::memcpy(to, from, n);
    m_tapeAt = to + n;
    // Counts file bytes, data and check byte, not tape bytes: a 4-byte chunk adds 5, and a long
    // chunk adds n + 1 although it takes n + 3 on the tape.
    m_used += static_cast<size_t>(n) + 1;
    return true;
}

bool HoBinarySaveArchive::writeChunk(const uint8_t* from, uint32_t n)
{
    if (m_deferred)
        return recordChunk(from, n);
    const size_t used = m_used;
    if (used + n + 1 > m_buffer.size()) {
        // The storage grows in fixed 4 MB steps, never by doubling; inside
        // it the room made ahead (zero-filled once, never read) doubles from
        // 64 KB, so a small save touches little memory and no chunk pays
        // for its own room.
        size_t room = std::max<size_t>(m_buffer.size(), 65536);
        // With 65530 bytes used, a 10-byte chunk needs 65541, so the room goes from 65536 to
        // 131072.
        while (room < used + n + 1)
            room = room < kBufferStep ? std::min(room * 2, kBufferStep) : room + kBufferStep;
        if (room > m_buffer.capacity()) {
            size_t capacity = m_buffer.capacity();
            while (capacity < room)
                capacity += kBufferStep;
            // Reserved explicitly because resize alone may let the string choose its own, larger
            // growth.
            m_buffer.reserve(capacity);
        }
        m_buffer.resize(room);
    }
    auto* to = reinterpret_cast<uint8_t*>(m_buffer.data()) + used;
    to[n] = scrambleSaveChunk(to, from, n, static_cast<uint32_t>(used));
    m_used = used + n + 1;
    // Keeps the plain bytes and chunk sizes for a later transferRecord. A deferred save has
    // already returned above and captures nothing.
    if (m_capture != nullptr) {
        m_capture->bytes.append(reinterpret_cast<const char*>(from), n);
        m_capture->sizes.push_back(n);
    }
    return true;
}

bool HoBinarySaveArchive::transferRecord(const HoBinaryRecord& record)
{
    if (!m_saving)
        return false;
    size_t at = 0;
    for (uint32_t n : record.sizes) {
        // The offset never passes the end, so the subtraction cannot wrap. Sizes 4 and 3 over 5
        // bytes fail at the second, since 3 exceeds the 1 left.
        if (n > record.bytes.size() - at)
            return false;
        // A save only reads the bytes it is given.
        if (!transferBytes(const_cast<char*>(record.bytes.data() + at), n))
            return false;
        at += n;
    }
    return at == record.bytes.size();
}

bool HoBinarySaveArchive::openForReadRecord(const HoBinaryRecord& record)
{
    // The record is replayed into a temporary save with its own header, then opened like any file.
    // If the replay fails, this archive keeps its state.
    HoBinarySaveArchive file(m_links);
    if (!file.beginWrite(kFormatVersion) || !file.transferRecord(record))
        return false;
    return openForReadBytes(file.takeBytes());
}

bool HoBinarySaveArchive::transferChunk(void* data, uint32_t n)
{
    if (n > kMaxChunk)
        return false;
    if (m_loading)
        return readChunk(static_cast<uint8_t*>(data), n);
    if (m_saving)
        return writeChunk(static_cast<const uint8_t*>(data), n);
    return false;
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
        // Null is stored as -1 and an empty text as 0, so the two stay distinct after loading.
        int32_t stored = *text == nullptr ? -1 : static_cast<int32_t>(length);
        if (!transferInt(&stored))
            return false;
        return stored < 0 || transferBytes(const_cast<char*>(*text), static_cast<uint32_t>(length));
    }
    if (!m_loading)
        return false;
    int32_t length = 0;
    // The range is checked before the length is used, as the text goes into a fixed buffer of
    // kMaxChunk characters plus the terminator.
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
    // Cleared first, so a name that no longer resolves leaves null instead of a stale pointer.
    // That is not an error: both names have been read by then and the stream stays in step.
    if (m_loading)
        *target = nullptr;
    // Scene name first, then the object's own name. Missing names are still written, as null
    // texts, so the number of texts depends on the kind alone.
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
    // A value whose element or group is gone is saved as none.
    int32_t kind = !m_loading && value->namesGone() ? static_cast<int32_t>(vtNone) : value->type;
    if (!transferInt(&kind))
        return false;
    if (m_loading) {
        value->clear();
        if (!isStoredKind(kind))
            return true;
        value->type = kind;
    }
    switch (kind) {
    case vtNone:
        return true;
    case vtNumber:
        return transferFloat(&value->payload.number);
    case vtText:
        return transferString(&value->payload.text);
    case vtElement: case vtGroup: case vtScene: case vtInventoryItem:
    case vtSound: case vtFunction: case vtTask: case vtSignal: {
        const bool ok = transferRef(kind, &value->payload.object);
        // A loaded element or group: the value takes its stamp.
        if (m_loading)
            value->restamp();
        return ok;
    }
    case vtArray: {
        EValueArray* array = value->asArray();
        const auto depth = static_cast<int32_t>(m_arrayPath.size());
        // The depth is the number of arrays open around this one. Saving stops one level before
        // the loader's limit: if the limit were 4, depths 0 to 2 keep their entries, depth 3 is
        // written empty, and loading accepts 0 to 3.
        const bool tooDeep = depth >= kMaxArrayDepth - 1;
        if (m_loading) {
            // Saves nest no deeper: a deeper array is damaged.
            if (depth >= kMaxArrayDepth || m_links == nullptr || (array = m_links->newArray()) == nullptr)
                return false;
            value->payload.object = array;
        } else if (array != nullptr &&
                   (tooDeep || std::find(m_arrayPath.begin(), m_arrayPath.end(), array) != m_arrayPath.end())) {
            logMessage(tooDeep ? "Save: a saved value nests arrays too deep; the deepest ones are saved empty"
                               : "Save: a saved array holds itself; that entry is saved as an empty array");
            array = nullptr;
        }
        if (array == nullptr) {
            // A saved array value without its array stands for an empty one.
            int32_t none = 0;
            return transferInt(&none);
        }
        // The path must be popped on failure too, so the result is kept and returned afterwards.
        m_arrayPath.push_back(array);
        const bool ok = transferArray(array);
        m_arrayPath.pop_back();
        return ok;
    }
    case vtTime:
        return transferTime(&value->payload.time);
    // Reached only when saving, for a kind outside the stored set: its number is written alone,
    // and loading reads no payload for it either.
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
        // An absent entry is one presence byte with no value after it, which keeps gaps at their
        // index.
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
