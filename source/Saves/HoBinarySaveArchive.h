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

class HoBinarySaveArchive;

// The bytes of a record in a deferred binary save, read in order.
class HoBinaryRecordReader {
public:
    HoBinaryRecordReader(const uint8_t* at, const uint8_t* end) : m_at(at), m_end(end) {}
    // Copies the next n bytes; false (and nothing more to read) when fewer
    // are left.
    bool take(void* to, size_t n)
    {
        if (static_cast<size_t>(m_end - m_at) < n) {
            m_at = m_end;
            return false;
        }
        std::memcpy(to, m_at, n);
        m_at += n;
        return true;
    }
    bool atEnd() const { return m_at == m_end; }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
};

// Turns a record into the chunks it stands for, through the archive's
// transfers (saving, at the record's place in the file); false when the
// record is short or malformed.
using HoBinaryExpand = bool (*)(HoBinaryRecordReader& record, HoBinarySaveArchive& archive);

// A block of a deferred binary save's plain chunks (see below).
struct HoBinaryTapeBlock {
    std::unique_ptr<char[]> bytes;
    size_t used = 0;
    size_t room = 0;
};

// The blocks of a deferred save whose bytes were made, kept for its owner's
// next save: memory already mapped, which a save would otherwise fault in
// page by page on the main thread. It keeps about one save's blocks at
// most, and they go when the owner drops it and no queued save holds it.
// Any thread.
class HoBinaryTapeSpare {
public:
    // Keeps the blocks when they are more than it holds (the smaller set is
    // dropped).
    void give(std::vector<HoBinaryTapeBlock>&& blocks);
    std::vector<HoBinaryTapeBlock> take();
    size_t heldBytes() const;
    // Maps blocks of about that many bytes in all ahead, each page touched,
    // so that even a content's first save writes into mapped memory; stops
    // when it holds as much. Meant for a thread other than the saving one.
    void prepare(size_t bytes);

private:
    mutable std::mutex m_lock;
    std::vector<HoBinaryTapeBlock> m_blocks;
};

// The binary save file: a sequence of chunks without lengths of their own,
// each stored scrambled by its position (Saves/SaveScramble.h) and followed
// by a check byte. One object serves both directions: every transfer writes
// while saving and reads, and applies, while loading, so each saved thing
// states the order of its fields once.
//
// Saving: beginWrite, the transfers (into memory), createFile (the target
// path), close (the whole file written crash-safe, Saves/SaveFile.h).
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
// Nothing is logged here except by the file write. One archive belongs to
// one thread.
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
    // spare (optional) lends blocks of an earlier save and takes this one's
    // back once its bytes are made.
    bool beginDeferredWrite(int32_t version = kFormatVersion, size_t expectedBytes = 0,
                            std::shared_ptr<HoBinaryTapeSpare> spare = nullptr);
    // Hands a deferred save's chunks over and ends the save: the source
    // makes the file's bytes on any thread, as often as asked. Null when no
    // deferred save is open.
    std::shared_ptr<const HoSaveSource> takeDeferred();
    bool isDeferred() const { return m_saving && m_deferred; }
    // A deferred save only: a record in place of the chunks that expand
    // turns it into when the bytes are made (the record holds copies, never
    // pointers into the state); fileBytes is what those chunks take in the
    // file, check bytes included.
    bool appendRecord(HoBinaryExpand expand, const std::string& record, size_t fileBytes);
    // What references are named through (null: none).
    HoSaveLinks* links() const { return m_links; }
    // Chooses the target of the save (a file-system path).
    bool createFile(const std::string& path);
    // Saving: writes the buffer to the target chosen by createFile; false when
    // any step of the write fails (the old file is then whole). Loading:
    // forgets the input. Both end the archive's direction.
    bool close();

    // A copy of the saved bytes so far (tools and tests; a deferred save's
    // are made for it).
    const std::vector<uint8_t>& bytes() const;
    // How many bytes are saved so far (the file's size, deferred or not).
    size_t size() const { return m_used; }
    // Hands the saved bytes over without a copy and ends the save: nothing
    // more can be written, and close writes no file. A deferred save's bytes
    // are made for it.
    std::string takeBytes();
    // Unread input bytes.
    size_t remaining() const { return m_input.size() - m_readPosition; }

    bool transferBytes(void* data, uint32_t n);
    bool transferInt(int32_t* value);
    // One byte; a flag is 0 or 1 (any other byte loads as set).
    bool transferByte(uint8_t* value) { return transferBytes(value, 1); }
    bool transferBool(bool* value);
    bool transferFloat(float* value);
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
    // their check bytes, its records expanded. Empty (logged) when a record
    // cannot be expanded or the bytes are not the size recorded.
    static std::string makeFromTape(const std::vector<TapeBlock>& tape, size_t size, int32_t version);

private:
    template <typename T>
    bool transferTyped(int32_t kind, T** target)
    {
        void* pointer = *target;
        bool ok = transferRef(kind, &pointer);
        *target = static_cast<T*>(pointer);
        return ok;
    }
    bool readChunk(uint8_t* to, uint32_t n);
    bool writeChunk(const uint8_t* from, uint32_t n);
    bool recordChunk(const uint8_t* from, uint32_t n);
    void newTapeBlock(size_t needed);
    void resetDeferred();
    bool transferName(const char** name);

    HoSaveLinks* m_links;
    bool m_saving = false;
    bool m_loading = false;
    int32_t m_version = 0;
    std::string m_targetPath;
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
};
