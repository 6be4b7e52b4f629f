/*
 * Moves one profile's name and its variables between a HoProfile and a save archive, as XML or as
 * a binary stream. In each form the archive's direction picks the branch: saving walks the
 * profile's variables and writes those marked saved, while loading looks each stored name up
 * through the profile and reads the value straight into the variable it gets back. The XML routine
 * steers the archive by moving its current node, and the binary one depends on reading fields in
 * the order they were written.
 */
#include "Saves/HoProfileSaves.h"

#include <pugixml.hpp>

#include "Framework/HoStringTable.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoSceneSaveState.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Script/HoProfile.h"
#include "Script/HoScriptVariable.h"

bool transferProfileXml(HoProfile& profile, HoXmlSaveArchive& archive)
{
    HoXmlNode node = archive.currentNode();
    // Having no current node counts as success, and the profile stays as it was.
    if (!node)
        return true;
    if (archive.isSaving()) {
        const char* name = profile.nameText();
        if (name != nullptr)
            archive.transferString(&name, "Name");
        HoXmlNode list = node.append_child("PROFILES_VARS");
        archive.setCurrentNode(list);
        for (HoScriptVariable* variable : profile.variables())
            if (variable != nullptr && variable->saved && !isHashFunctionValue(variable->value))
                archive.transferVariable(variable->name, variable->value, "Var");
        // Put back the node the caller had set, since the list was made current for the variables.
        archive.setCurrentNode(node);
        return true;
    }
    if (pugi::xml_node nameNode = node.child("Name")) {
        const char* name = nullptr;
        archive.setCurrentNode(nameNode);
        archive.transferString(&name, "Name");
        if (name != nullptr)
            profile.setNameText(name);
    }
    // Without the list element pugixml gives an empty range, so the loop does nothing.
    for (pugi::xml_node entry : node.child("PROFILES_VARS").children()) {
        pugi::xml_attribute name = entry.attribute("name");
        if (!name || name.value()[0] == '\0')
            continue;
        HoScriptVariable* variable = profile.getVariable(name.value());
        archive.setCurrentNode(entry.child("value"));
        archive.transferVariable(variable->name, variable->value);
    }
    archive.setCurrentNode(node);
    return true;
}

bool transferProfileBinary(HoProfile& profile, HoBinarySaveArchive& archive)
{
    // Nothing is read or written here, so the stream position stays put. Version 29, for example,
    // passes this check, transfers the name and stops at the next one.
    if (archive.version() <= 9)
        return true;
    // Loading starts from null, so a name still null afterwards leaves the profile's own in place.
    const char* name = archive.isSaving() ? profile.nameText() : nullptr;
    if (!archive.transferString(&name))
        return false;
    if (archive.isLoading() && name != nullptr)
        profile.setNameText(name);
    if (archive.version() < 30)
        return true;
    if (archive.isSaving()) {
        for (HoScriptVariable* variable : profile.variables()) {
            if (variable == nullptr || !variable->saved)
                continue;
            uint8_t tag = 'V';
            // The archive gets the address of this local pointer, not of the variable's own name
            // field.
            const char* variableName = variable->name;
            if (!archive.transferByte(&tag) || !archive.transferString(&variableName) ||
                !archive.transferValue(variable->value))
                return false;
        }
        uint8_t end = 'X';
        return archive.transferByte(&end);
    }
    for (;;) {
        uint8_t tag = 0;
        // The end of the input also ends the list; a chunk that fails its
        // check does not.
        if (!archive.transferByte(&tag))
            return archive.remaining() == 0;
        if (tag == 'X')
            return true;
        if (tag != 'V')
            continue;
        const char* variableName = nullptr;
        // Failing here undoes nothing: the name and the variables already read stay in the
        // profile.
        if (!archive.transferString(&variableName) || variableName == nullptr)
            return false;
        HoScriptVariable* variable = profile.getVariable(variableName);
        if (!archive.transferValue(variable->value))
            return false;
    }
}
