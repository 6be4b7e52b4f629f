#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Framework/EValue.h"

class HoSaveLinks;
class HoSaveSource;
class ESceneElement;
class ESceneGroup;
class HoScene;
class HoInventoryItem;
class HoSound;
class HoScriptFunction;
class HoScriptTask;
class HoScriptSignal;

// A block of a deferred binary save's plain chunks (see below).
struct HoBinaryTapeBlock {
    std::unique_ptr<char[]> bytes;
    size_t used = 0;
    size_t room = 0;
};

// The blocks of deferred saves whose bytes were made, kept for their
// owner's next saves: memory already mapped, which a save would otherwise
// fault in page by page on the main thread. A save takes only the blocks it
// needs, so while the writer still holds earlier saves' blocks (one save
// being made, one waiting in the queue) the rest stay ready for the next.
// Blocks given back beyond what it keeps are freed; all go when the owner
// drops it and no queued save holds it. Any thread.
class HoBinaryTapeSpare {
public:
    // Keeps blocks of at most that many bytes in all (more given back are
    // freed). Until it is set: the blocks of one save, the largest set given.
    void setKeep(size_t bytes);
    void give(std::vector<HoBinaryTapeBlock>&& blocks);
    // Blocks of at least that many bytes in all (everything it holds when it
    // holds less); the others stay.
    std::vector<HoBinaryTapeBlock> take(size_t bytes);
    size_t heldBytes() const;
    // Maps blocks ahead, each page touched, until it holds about that many
    // bytes in all, so that a save writes into mapped memory (a content's
    // first save too). Meant for a thread other than the saving one.
    void prepare(size_t bytes);

private:
    mutable std::mutex m_lock;
    std::vector<HoBinaryTapeBlock> m_blocks;
    size_t m_keep = 0; // 0: one save's set
};

// Plain chunks of a save, kept to be written again as they are: a scene
// whose lazily loaded family went keeps its record so until it loads again.
struct HoBinaryRecord {
    std::string bytes;           // the chunks' bytes, one after the other
    std::vector<uint32_t> sizes; // each chunk's length, in order
    bool empty() const { return sizes.empty(); }
};

// The binary save file: a sequence of chunks without lengths of their own,
// each stored scrambled by its position (Saves/SaveScramble.h) and followed
// by a check byte. One object serves both directions: every transfer writes
// while saving and reads, and applies, while loading, so each saved thing
// states the order of its fields once.
//
// Saving: beginWrite (or beginDeferredWrite), the transfers (into memory),
// then the bytes handed over (takeBytes, takeDeferred) to the save writer,
// which puts the file in place crash-safe (Saves/HoSaveWriter.h).
// Loading: openForRead, the transfers, close.
//
// A deferred save (beginDeferredWrite) keeps each chunk plain, as a copy
// taken at its transfer, and leaves the keying and the check bytes to
// whoever makes the file's bytes from it (takeDeferred): the save writer's
// thread, or a loader that asks first. The bytes made are those the same
// transfers give after beginWrite, byte for byte.
//
// Every transfer answers false at the first chunk that fails (short, a check
// byte that differs, 65536 bytes or more, nothing open); callers stop there.
// Nothing is logged here but a save whose bytes cannot be made and values
// nested too deep. One archive belongs to one thread.
class HoBinarySaveArchive {
public:
    static constexpr int32_t kFormatVersion = 37;
    static constexpr uint32_t kMaxChunk = 65535;
    static constexpr size_t kBufferStep = 4194304;

    // links resolves references; without it references save as null and load
    // as null, and arrays cannot take new entries.
    explicit HoBinarySaveArchive(HoSaveLinks* links = nullptr);
    ~HoBinarySaveArchive();
    HoBinarySaveArchive(const HoBinarySaveArchive&) = delete;
    HoBinarySaveArchive& operator=(const HoBinarySaveArchive&) = delete;

    bool isSaving() const { return m_saving; }
    bool isLoading() const { return m_loading; }
    int32_t formatVersion() const { return m_version; }
    int32_t version() const { return m_version; }

    // Reads the whole file at a file-system path (callers resolve data-folder
    // names) and
    // checks its header; false when it cannot be read or its two header words
    // differ.
    bool openForRead(const std::string& path);
    // The same over bytes in memory.
    bool openForReadBytes(std::string bytes);
    // Starts a save into memory: a random header word twice, then the format
    // version (37; older versions for tools and tests, whose savers then
    // write only what that version holds).
    bool beginWrite(int32_t version = kFormatVersion);
    // Starts a deferred save: the same header and transfers, the chunks kept
    // plain. expectedBytes (the size of the file about to be saved, when the
    // caller can tell) is the room taken at once.
    // spare (optional) lends blocks of earlier saves (about the expected
    // size's worth; all it holds when the size is not known) and takes this
    // save's back once its bytes are made; lent blocks the save did not use
    // go back when the save is handed over.
    bool beginDeferredWrite(int32_t version = kFormatVersion, size_t expectedBytes = 0,
                            std::shared_ptr<HoBinaryTapeSpare> spare = nullptr);
    // Hands a deferred save's chunks over and ends the save: the source
    // makes the file's bytes on any thread, as often as asked. Null when no
    // deferred save is open.
    std::shared_ptr<const HoSaveSource> takeDeferred();
    // What references are named through (null: none).
    HoSaveLinks* links() const { return m_links; }
    // Ends the archive's direction: a load forgets its input, a save not
    // handed over is dropped (nothing is written).
    void close();

    // A copy of the saved bytes so far (tools and tests; a deferred save's
    // are made for it).
    const std::vector<uint8_t>& bytes() const;
    // How many bytes are saved so far (the file's size, deferred or not).
    size_t size() const { return m_used; }
    // Hands the saved bytes over without a copy and ends the save: nothing
    // more can be written. A deferred save's bytes are made for it.
    std::string takeBytes();
    // Unread input bytes.
    size_t remaining() const { return m_input.size() - m_readPosition; }

    // While set, every chunk a save begun with beginWrite writes (not a
    // deferred one) is also added to the record; null stops.
    void captureInto(HoBinaryRecord* record) { m_capture = record; }
    // Saving: writes a kept record's chunks as they are. False when a chunk
    // cannot be written or the record does not hold its chunks.
    bool transferRecord(const HoBinaryRecord& record);
    // Opens a kept record for reading, as a file of the current format
    // holding only its chunks.
    bool openForReadRecord(const HoBinaryRecord& record);

    // The transfers of plain values are inline: a deferred save copies a
    // short chunk onto its tape at the call, everything else goes through
    // transferChunk.
    bool transferBytes(void* data, uint32_t n)
    {
        if (n < kLongChunkMark && static_cast<size_t>(m_tapeEnd - m_tapeAt) > n) {
            *m_tapeAt = static_cast<uint8_t>(n);
            std::memcpy(m_tapeAt + 1, data, n);
            m_tapeAt += n + 1;
            m_used += n + 1;
            return true;
        }
        return transferChunk(data, n);
    }
    bool transferInt(int32_t* value)
    {
        const auto word = static_cast<uint32_t>(*value);
        uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
        if (!transferBytes(bytes, 4))
            return false;
        if (m_loading)
            *value = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                          uint32_t{bytes[3]} << 24);
        return true;
    }
    // One byte; a flag is 0 or 1 (any other byte loads as set).
    bool transferByte(uint8_t* value) { return transferBytes(value, 1); }
    bool transferBool(bool* value)
    {
        uint8_t byte = *value ? 1 : 0;
        if (!transferBytes(&byte, 1))
            return false;
        *value = byte != 0;
        return true;
    }
    bool transferFloat(float* value)
    {
        int32_t word = 0;
        std::memcpy(&word, value, 4);
        if (!transferInt(&word))
            return false;
        if (m_loading)
            std::memcpy(value, &word, 4);
        return true;
    }
    // All 64 bits of a time in seconds.
    bool transferTime(uint64_t* value);
    // An interned text or null; a loaded text is interned. Texts of more than
    // 65535 bytes fail.
    bool transferString(const char** text);

    // References by name: kind is one of the reference kinds of HoSaveLinks.
    // A loaded reference is null until every name it needs is found.
    bool transferRef(int32_t kind, void** target);
    bool transferElementRef(ESceneElement** target) { return transferTyped(vtElement, target); }
    bool transferGroupRef(ESceneGroup** target) { return transferTyped(vtGroup, target); }
    bool transferSceneRef(HoScene** target) { return transferTyped(vtScene, target); }
    bool transferInventoryItemRef(HoInventoryItem** target) { return transferTyped(vtInventoryItem, target); }
    bool transferSoundRef(HoSound** target) { return transferTyped(vtSound, target); }
    bool transferFunctionRef(HoScriptFunction** target) { return transferTyped(vtFunction, target); }
    bool transferTaskRef(HoScriptTask** target) { return transferTyped(vtTask, target); }
    bool transferSignalRef(HoScriptSignal** target) { return transferTyped(vtSignal, target); }

    // A script value: its kind, then its payload by kind. Kinds that only
    // exist inside parsed commands, and script objects, load as none.
    bool transferValue(EValue* value);
    // Count, then per entry a presence byte and the entry's value. A count
    // below 0 or beyond what the rest of the file could hold fails.
    bool transferArray(EValueArray* array);
    // Arrays nest at most this deep in a saved value. Saving, an array met
    // again inside itself (a script may put an array into itself) or at the
    // deepest level is written empty; loading, a deeper one fails the transfer.
    static constexpr int32_t kMaxArrayDepth = 64;

    using TapeBlock = HoBinaryTapeBlock;
    // The file's bytes from a deferred save's tape: its chunks keyed with
    // their check bytes. Empty (logged) when the bytes are not the size
    // recorded.
    static std::string makeFromTape(const std::vector<TapeBlock>& tape, size_t size, int32_t version);

private:
    // On a deferred save's tape a chunk's length comes before its bytes: one
    // byte below this mark, else the mark and two bytes.
    static constexpr uint8_t kLongChunkMark = 255;

    template <typename T>
    bool transferTyped(int32_t kind, T** target)
    {
        void* pointer = *target;
        bool ok = transferRef(kind, &pointer);
        *target = static_cast<T*>(pointer);
        return ok;
    }
    bool transferChunk(void* data, uint32_t n);
    bool readChunk(uint8_t* to, uint32_t n);
    bool writeChunk(const uint8_t* from, uint32_t n);
    bool recordChunk(const uint8_t* from, uint32_t n);
    // Both kinds of save: the header, then the transfers.
    bool beginSave(int32_t formatVersion);
    // The last block of the tape takes the length written into it.
    void sealTapeBlock() const;
    void newTapeBlock(size_t needed);
    void resetDeferred();
    bool transferName(const char** name);

    HoSaveLinks* m_links;
    bool m_saving = false;
    bool m_loading = false;
    int32_t m_version = 0;
    // The saved bytes are the first m_used of m_buffer; the rest is room
    // made ahead, never read.
    std::string m_buffer;
    size_t m_used = 0;
    mutable std::vector<uint8_t> m_bytesCopy;
    // A deferred save: its plain chunks, each a length (one byte, or 255
    // and two bytes) and its bytes, in blocks that never move.
    bool m_deferred = false;
    mutable std::vector<TapeBlock> m_tape; // the last block's used is set when it is read
    uint8_t* m_tapeAt = nullptr;           // where the next chunk goes in the last block
    uint8_t* m_tapeEnd = nullptr;
    std::vector<TapeBlock> m_freeBlocks; // lent by the spare, not used yet
    std::shared_ptr<HoBinaryTapeSpare> m_spare;
    size_t m_nextBlock = 0;
    std::string m_input;
    size_t m_readPosition = 0;
    // The arrays being saved or loaded, outermost first (loading: nulls).
    std::vector<const EValueArray*> m_arrayPath;
    HoBinaryRecord* m_capture = nullptr;
};
