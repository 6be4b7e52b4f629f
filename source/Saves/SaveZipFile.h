#pragma once

#include <string>

#include <pugixml.hpp>

#include "Platform/System/PlatformSaveFiles.h"

// The ".sav" file of an XML save: a zip archive holding exactly one entry,
// "data.xml", deflated at the default level, without password, comment or
// extra fields, its date and time fields zero.

// Collects what a document prints into one text.
struct xml_string_writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override
    {
        text.append(static_cast<const char*>(data), size);
    }
};

// A node printed as a saved file holds it: UTF-8, one tab per level, no XML
// declaration.
std::string printSaveXml(const pugi::xml_node& node);

// The bytes of a ".sav" zip holding the text; empty when zipping failed.
std::string makeSaveZip(const std::string& text);
// Writes the text as a ".sav" zip, crash-safe (Saves/SaveFile.h). Logs and
// answers false on failure; the old file is then whole.
bool writeSaveZip(const std::string& path, const std::string& text);
// The entry "data.xml" of a ".sav" zip, read with the engine's zip reader.
// False when the file is not a zip or has no such entry, or when the file
// or its entry inflated is larger than kMaxSavedFileBytes (Saves/SaveFile.h:
// refused by the sizes the file and its zip directory give, before anything
// is inflated). *problem then says why ("it is not a zip holding
// \"data.xml\"", or the size); *fileRead, when given, how reading the file
// itself went (Saves/SaveFile.h, isNoSavedFile).
bool readSaveZip(const std::string& path, std::string& text, std::string* problem = nullptr,
                 platform::SaveRead* fileRead = nullptr);
// The same for a file of a saved game's folder as the folder's save has it
// (Saves/SaveFolderCommit.h, committedSavedFile): a save made but not yet
// put in place is read from its temporary. *source names the file read
// (the temporary, or the path when the temporary was put in place
// meanwhile or there is none).
bool readCommittedSaveZip(const std::string& path, std::string& text, std::string& problem, std::string& source,
                          platform::SaveRead* fileRead = nullptr);
