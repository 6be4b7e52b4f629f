#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Framework/EValue.h"

class HoSaveLinks;
class ESceneElement;
class ESceneGroup;
class HoScene;
class HoInventoryItem;
class HoSound;
class HoScriptFunction;
class HoScriptTask;
class HoScriptSignal;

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
    // Chooses the target of the save (a file-system path).
    bool createFile(const std::string& path);
    // Saving: writes the buffer to the target chosen by createFile; false when
    // any step of the write fails (the old file is then whole). Loading:
    // forgets the input. Both end the archive's direction.
    bool close();

    // A copy of the saved bytes so far (tools and tests).
    const std::vector<uint8_t>& bytes() const;
    // How many bytes are saved so far.
    size_t size() const { return m_used; }
    // Hands the saved bytes over without a copy and ends the save: nothing
    // more can be written, and close writes no file.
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
    std::string m_input;
    size_t m_readPosition = 0;
};
