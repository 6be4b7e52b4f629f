/*
 * Saves and restores a scene's elements, script variables, tasks, signals and groups, as XML nodes
 * or as a stream of coded binary entries. An element passes through an ESceneElementSavedState:
 * saving copies the element into it and writes that out, while loading overwrites the copy with
 * what the archive holds and puts it back. The XML save can also pack elements and variables into
 * nameless records that a print function turns into XML later, so recorder, printer and direct
 * transfer must agree on order and names. A static object at the end hands the two scene transfers
 * to HoScene.
 */
#include "Saves/HoSceneSaveState.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include <pugixml.hpp>

#include "Content/HoContent.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoXmlRecord.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementSavedState.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptTask.h"
#include "Script/HoScriptVariable.h"

namespace {

// ---- element: what loading a reference sets off ----

// The element shows the image element's picture and keeps its own aside.
void showImageOf(ESceneElement& element, ESceneElement* image)
{
    if (image == nullptr)
        return;
    // The content does the borrowing when the element's scene has one; an element without a scene,
    // or a scene without content, is linked to the image directly.
    HoContent* content = element.scene != nullptr ? element.scene->content() : nullptr;
    if (content != nullptr)
        content->borrowElementPicture(&element, image, HoContent::loadsPicturesOnDemand(element.scene), true);
    else
        element.linkImageElement(image);
}

// A loaded state goes back into the element, then the references read set
// off their actions.
void restoreLoadedState(ESceneElement& element, const ESceneElementSavedState& state, bool particlesRead,
                        bool imageRead)
{
    // The state goes back first, so that restarting the particles and borrowing the picture act on
    // an element that already has its loaded fields.
    element.restoreSavedState(state);
    // The two flags are true only when a reference was read and is not null. A save that lacks the
    // entry leaves the present owner in the state, and this test keeps that from restarting the
    // particles.
    if (particlesRead)
        element.restartParticlesFrom(state.particleOwner);
    if (imageRead)
        showImageOf(element, state.imageElement);
}

// ---- element, XML ----

class XmlFields {
public:
    // Takes the archive's current node at construction, so the caller must have moved the archive
    // to the element's node first. The lookup by name serves loading alone, which is why a save
    // builds it from an empty node.
    XmlFields(HoXmlSaveArchive& archive)
        : m_archive(archive), m_node(archive.currentNode()),
          m_record(archive.isSaving() ? pugi::xml_node() : m_node.loaded())
    {
    }

    // Saving appends the named child; loading reads it when present.
    template <typename Transfer> void field(const char* key, Transfer transfer)
    {
        // On saving the current node is left alone, so consecutive fields become siblings in the
        // order of the calls.
        if (m_archive.isSaving()) {
            transfer(key);
            return;
        }
        // A missing child leaves the value untouched. Callers start from the element's present
        // state, so a save without "_CustomAlpha" keeps the alpha the element has now.
        pugi::xml_node child = m_record.child(key);
        if (!child)
            return;
        m_archive.setCurrentNode(child);
        transfer(key);
        // Goes back to the element's node, because the transfer worked inside the child and later
        // users of the archive expect to stand on the element.
        m_archive.setCurrentNode(m_node);
    }
    // This and the next helpers pass the caller's address through, so that a single call writes
    // the value when saving and overwrites it when loading.
    void number(const char* key, float* value)
    {
        field(key, [&](const char* k) { m_archive.transferFloat(value, k); });
    }
    void flag(const char* key, bool* value)
    {
        field(key, [&](const char* k) { m_archive.transferBool(value, k); });
    }
    void integer(const char* key, int32_t* value)
    {
        field(key, [&](const char* k) { m_archive.transferInt(value, k); });
    }
    void value(const char* key, EValue* value)
    {
        field(key, [&](const char* k) { m_archive.transferValue(value, k); });
    }
    template <typename Byte> void byte(const char* key, Byte* value)
    {
        // The archive moves bytes as uint8_t, so the value travels through a copy: a signed -1 is
        // held as 255 and becomes -1 again in the cast back. With no child to read, the copy
        // returns the old value unchanged.
        auto stored = static_cast<uint8_t>(*value);
        field(key, [&](const char* k) { m_archive.transferByte(&stored, k); });
        *value = static_cast<Byte>(stored);
    }
    // True when a reference was read (loading) and names something.
    bool element(const char* key, ESceneElement** target)
    {
        // Stays false when saving and when the child is absent, even though *target may then still
        // hold the element's present reference.
        bool read = false;
        field(key, [&](const char* k) {
            m_archive.transferElementRef(target, k);
            read = !m_archive.isSaving();
        });
        return read && *target != nullptr;
    }
    HoXmlNode node() const { return m_node; }

private:
    // Held by reference, so the archive must outlive this object.
    HoXmlSaveArchive& m_archive;
    // The element's node, which field() returns to after reading a child.
    HoXmlNode m_node;
    HoXmlRecord m_record; // loading: the record's fields by name
};

// Writes or reads the element's custom properties as name and value pairs under one bag node.
// Loading adds or overwrites the named properties and clears nothing, so a property that the save
// does not mention keeps its value.
void transferPropertiesXml(ESceneElement& element, HoXmlSaveArchive& archive, HoXmlNode node)
{
    if (archive.isSaving()) {
        // The bag is appended even when there are no properties, and printElementRecord opens it
        // unconditionally too, so both ways of saving give the same form.
        HoXmlNode bag = node.append_child("ELEMENT_PROPERTIES");
        for (ENamedValue* entry : element.properties.values()) {
            if (entry == nullptr)
                continue;
            archive.setCurrentNode(bag.append_child("ElementProperty"));
            const char* propertyName = entry->name;
            archive.transferString(&propertyName, "NamedValueName");
            EValue* slot = &entry->value;
            archive.transferValuePointer(&slot, "NamedVal");
            // Without this step the element's next fields would be appended inside the property
            // just written.
            archive.setCurrentNode(node);
        }
        return;
    }
    // With no bag in the save, pugixml gives an empty node whose child range is empty, and the
    // loop does not run.
    pugi::xml_node bag = node.child("ELEMENT_PROPERTIES");
    for (pugi::xml_node entry : bag.children("ElementProperty")) {
        // An entry without a name node is passed over before the current node has moved, so there
        // is nothing to put back here, unlike at the two later exits.
        pugi::xml_node nameNode = entry.child("NamedValueName");
        if (!nameNode)
            continue;
        const char* propertyName = nullptr;
        archive.setCurrentNode(nameNode);
        archive.transferString(&propertyName, "NamedValueName");
        if (propertyName == nullptr || propertyName[0] == '\0') {
            archive.setCurrentNode(node);
            continue;
        }
        // The true argument asks for the property to be made when the element lacks it. If there
        // is still no slot, the entry is dropped and loading goes on with the next one.
        ENamedValue* slot = element.getCustomProperty(propertyName, true);
        if (slot == nullptr) {
            archive.setCurrentNode(node);
            continue;
        }
        archive.setCurrentNode(entry.child("NamedVal"));
        archive.transferValue(&slot->value, "NamedVal");
        archive.setCurrentNode(node);
    }
}

// ---- element, XML record ----
//
// Saving an element is the scene's bulk: a record takes the element's state
// as one block of plain fields (the saved-state structure copied whole), its
// properties, references and script values as copies, and prints it later,
// on the save writer's thread, in the form transferElementXml gives.

// The plain fields of an element's saved state as its record keeps them:
// the numbers as they are, the flags as bits (its references and script
// values follow as copies).
struct RecordedElementFields {
    // Bits 0 to 14 are taken, so the uint16_t has room for one more flag before the field must
    // widen. An element that is visible and clickable and nothing else has 64 + 4096 = 4160.
    enum Flag : uint16_t {
        kAnimating = 1 << 0,
        kAnimateIsEffect = 1 << 1,
        kForcedPosition = 1 << 2,
        kForcedZ = 1 << 3,
        kForcedColor = 1 << 4,
        kForcedAngle = 1 << 5,
        kVisible = 1 << 6,
        kLookable = 1 << 7,
        kPickable = 1 << 8,
        kGotoable = 1 << 9,
        kMovable = 1 << 10,
        kRotatable = 1 << 11,
        kClickable = 1 << 12,
        kSlidable = 1 << 13,
        kTakeable = 1 << 14,
    };
    // The block is put into the record and taken out as a whole, so it must stay plain data with
    // no pointers into the scene. With 4-byte floats it is 14 * 4 + 2 + 1 + 1 = 60 bytes, and this
    // order of members leaves no padding.
    int32_t animateFrom;
    int32_t animateTo;
    float animateSpeed;
    float currentTime;
    float forcedX;
    float forcedY;
    float forcedZ;
    float forcedR;
    float forcedG;
    float forcedB;
    float forcedA;
    float forcedAngle;
    float customAlpha;
    float hoverVolume;
    uint16_t flags;
    uint8_t movingType;
    int8_t pointerIndex;

    bool has(Flag flag) const { return (flags & flag) != 0; }
};

// Packs the plain part of a saved state for the record. The colour channels are copied even when
// no colour is forced; the printer looks at the flag bit and leaves them out.
RecordedElementFields recordedFields(const ESceneElementSavedState& state)
{
    using F = RecordedElementFields;
    // Value-initialised, because the loop below only adds bits and relies on flags starting at
    // zero.
    RecordedElementFields fields{};
    fields.animateFrom = state.animateFrom;
    fields.animateTo = state.animateTo;
    fields.animateSpeed = state.animateSpeed;
    fields.currentTime = state.currentTime;
    fields.forcedX = state.forcedX;
    fields.forcedY = state.forcedY;
    fields.forcedZ = state.forcedZ;
    fields.forcedR = state.forcedR;
    fields.forcedG = state.forcedG;
    fields.forcedB = state.forcedB;
    fields.forcedA = state.forcedA;
    fields.forcedAngle = state.forcedAngle;
    fields.customAlpha = state.customAlpha;
    fields.hoverVolume = state.hoverVolume;
    // Pairs each state bool with its bit. A flag that is missing from this table would print as
    // false for every element.
    const std::pair<bool, F::Flag> flags[] = {
        {state.isAnimating, F::kAnimating},   {state.animateIsEffect, F::kAnimateIsEffect},
        {state.hasForcedPosition, F::kForcedPosition}, {state.hasForcedZ, F::kForcedZ},
        {state.hasForcedColor, F::kForcedColor}, {state.hasForcedAngle, F::kForcedAngle},
        {state.visible, F::kVisible},         {state.lookable, F::kLookable},
        {state.pickable, F::kPickable},       {state.gotoable, F::kGotoable},
        {state.movable, F::kMovable},         {state.rotatable, F::kRotatable},
        {state.clickable, F::kClickable},     {state.slidable, F::kSlidable},
        {state.takeable, F::kTakeable},
    };
    // The bitwise or promotes its operands to int, hence the cast back to uint16_t.
    for (const auto& [set, flag] : flags)
        if (set)
            fields.flags = static_cast<uint16_t>(fields.flags | flag);
    fields.movingType = state.movingType;
    fields.pointerIndex = state.pointerIndex;
    return fields;
}

// The references and script values after the fields, in the order they print.
void recordElementLinks(HoXmlSaveArchive& archive, HoXmlRecordWriter& record, const ESceneElementSavedState& state)
{
    // The record holds no field names, so this order is the sole link between a value and its
    // name. A change here needs the same change in printElementRecord, or the values after that
    // point come out under the wrong names.
    archive.recordRef(record, vtElement, state.parent);
    archive.recordValue(record, &state.active);
    archive.recordValue(record, &state.proActive);
    archive.recordRef(record, vtElement, state.forcedBounder);
    archive.recordValue(record, &state.noHint);
    archive.recordRef(record, vtElement, state.particleOwner);
    archive.recordRef(record, vtElement, state.imageElement);
    archive.recordRef(record, vtSound, state.hoverSound);
    for (const EValue* value : {&state.text, &state.textKey, &state.textColorR, &state.textColorG, &state.textColorB})
        archive.recordValue(record, value);
}

// Where char is signed, a pointerIndex of -1 arrives here as 255 and prints as -1.
void printByte(HoXmlPrinter& printer, const char* name, uint8_t value)
{
    // As transferByte writes it: the byte as a (signed) char.
    printer.integer(name, "char", static_cast<char>(value));
}

// Takes the parts in the order saveElementXml puts them: name, block of plain fields, property
// count with its pairs, then the links. The names and their order repeat those of
// transferElementXml, so a field added there has to be added here and in the recording functions
// as well.
void printElementRecord(HoXmlPrinter& printer, HoXmlRecordReader& record)
{
    size_t nameLength = 0;
    const char* elementName = record.takeText(nameLength);
    using F = RecordedElementFields;
    const auto state = record.take<RecordedElementFields>();
    printer.open("Element");
    printer.attribute("type", "element");
    // An element without a name gets no name attribute at all, rather than an empty one.
    if (elementName != nullptr)
        printer.attribute("name", elementName, nameLength);
    printer.integer("_AnimateFromTime", "int", state.animateFrom);
    printer.integer("_AnimateToTime", "int", state.animateTo);
    printer.open("ELEMENT_PROPERTIES");
    // The count comes before the pairs, so zero gives an empty ELEMENT_PROPERTIES node and the
    // reader goes straight on to the links.
    for (auto count = record.take<uint32_t>(); count > 0; --count) {
        printer.open("ElementProperty");
        size_t length = 0;
        const char* propertyName = record.takeText(length);
        printer.string("NamedValueName", propertyName, length);
        HoXmlSaveArchive::printRecordedValue(printer, "NamedVal", record);
        printer.close();
    }
    printer.close();
    printer.number("_AnimateSpeed", state.animateSpeed);
    printer.number("_CurrentTime", state.currentTime);
    printer.flag("_IsAnimateActive", state.has(F::kAnimating));
    printer.flag("_AnimateIsEffect", state.has(F::kAnimateIsEffect));
    printer.flag("_HasForcedPosition", state.has(F::kForcedPosition));
    printer.number("_ForcedX", state.forcedX);
    printer.number("_ForcedY", state.forcedY);
    printer.flag("_HasForcedZ", state.has(F::kForcedZ));
    printer.flag("_HasForcedRGBA", state.has(F::kForcedColor));
    // The channels are printed only for a forced colour, as transferElementXml does. A loader
    // finds fields by name and copes with their absence.
    if (state.has(F::kForcedColor)) {
        printer.number("_ForcedR", state.forcedR);
        printer.number("_ForcedG", state.forcedG);
        printer.number("_ForcedB", state.forcedB);
        printer.number("_ForcedA", state.forcedA);
    }
    printer.number("_ForcedZ", state.forcedZ);
    printer.flag("_HasForcedAngle", state.has(F::kForcedAngle));
    printer.number("_ForcedAngle", state.forcedAngle);
    printer.number("_CustomAlpha", state.customAlpha);
    // The first of the links. The plain fields come from the block already taken, so they can be
    // printed in between without moving the reader.
    HoXmlSaveArchive::printRecordedRef(printer, vtElement, "_Parent", record);
    printer.flag("_IsVisible", state.has(F::kVisible));
    HoXmlSaveArchive::printRecordedValue(printer, "_IsActiveVar", record);
    HoXmlSaveArchive::printRecordedValue(printer, "_IsProActiveVar", record);
    printer.flag("_IsLookable", state.has(F::kLookable));
    printer.flag("_IsPickable", state.has(F::kPickable));
    printer.flag("_IsGotoable", state.has(F::kGotoable));
    printer.flag("_IsMovable", state.has(F::kMovable));
    HoXmlSaveArchive::printRecordedRef(printer, vtElement, "_ForcedBounder", record);
    // The moving type also comes from the block; it stands here because transferElementXml writes
    // it right after the bounder.
    printByte(printer, "_MovingType", state.movingType);
    printer.flag("_IsRotatable", state.has(F::kRotatable));
    printer.flag("_IsClickable", state.has(F::kClickable));
    printer.flag("_IsSlidable", state.has(F::kSlidable));
    printer.flag("_IsTakeable", state.has(F::kTakeable));
    printByte(printer, "_PointerIndex", static_cast<uint8_t>(state.pointerIndex));
    HoXmlSaveArchive::printRecordedValue(printer, "_NoHintVar", record);
    HoXmlSaveArchive::printRecordedRef(printer, vtElement, "ParticlesElement", record);
    HoXmlSaveArchive::printRecordedRef(printer, vtElement, "_ImageElement", record);
    HoXmlSaveArchive::printRecordedRef(printer, vtSound, "_HoverSound", record);
    printer.number("_HoverVolume", state.hoverVolume);
    HoXmlSaveArchive::printRecordedValue(printer, "_CustomText", record);
    HoXmlSaveArchive::printRecordedValue(printer, "_TextKey", record);
    HoXmlSaveArchive::printRecordedValue(printer, "_TextColorR", record);
    HoXmlSaveArchive::printRecordedValue(printer, "_TextColorG", record);
    HoXmlSaveArchive::printRecordedValue(printer, "_TextColorB", record);
    printer.close();
}

// The scene's saved variables ("var" elements, each holding its value), as
// one record of copies.
void printVariablesRecord(HoXmlPrinter& printer, HoXmlRecordReader& record)
{
    // Mirrors the record that saveVariablesXml builds: a count, then a name and a value for each
    // variable.
    for (auto count = record.take<uint32_t>(); count > 0; --count) {
        size_t length = 0;
        const char* variableName = record.takeText(length);
        printer.open("var");
        printer.attribute("type", "var");
        // A variable without a name prints an empty attribute, and loadSceneXml passes over such
        // an entry.
        printer.attribute("name", variableName != nullptr ? variableName : "", length);
        HoXmlSaveArchive::printRecordedValue(printer, nullptr, record);
        printer.close();
    }
}

// Decides which variables the XML save holds: those marked as saved, except for values that are
// "__hash__" functions. Both the direct and the recorded path use it, so they pick the same
// variables.
bool savedVariable(const HoScriptVariable* variable)
{
    return variable != nullptr && variable->saved && !isHashFunctionValue(variable->value);
}

void saveVariablesXml(HoScriptContext& context, HoXmlSaveArchive& archive)
{
    // Null means that the archive takes no record here, and the variables are then written
    // straight away in the loop below.
    std::string* record = archive.beginRecord(printVariablesRecord);
    if (record == nullptr) {
        for (HoScriptVariable* variable : context.variables())
            if (savedVariable(variable))
                archive.transferVariable(variable->name, variable->value);
        return;
    }
    {
        // The inner block ends the writer's life before endRecord is called.
        HoXmlRecordWriter values(*record);
        // The number of variables that pass the filter is not known yet, so a zero holds its place
        // and is overwritten at the end. With ten variables of which three are saved, the record
        // gets 0, then three pairs, and then 3 is written over the 0.
        const size_t countAt = values.position();
        values.put(uint32_t{0});
        uint32_t count = 0;
        for (HoScriptVariable* variable : context.variables()) {
            if (!savedVariable(variable))
                continue;
            values.putText(variable->name);
            archive.recordValue(values, variable->value);
            ++count;
        }
        values.putAt(countAt, count);
    }
    archive.endRecord();
}

// ---- element, binary ----

class BinaryFields {
public:
    // Walks an element's binary fields with two guards, the format version and a lasting failure
    // flag, so that the field list can be written without checks of its own. The version is read
    // once and applies to saving and loading alike.
    BinaryFields(HoBinarySaveArchive& archive) : m_archive(archive), m_version(archive.version()) {}
    // Fields left out because of the version do not count as failures.
    bool ok() const { return m_ok; }
    // Each transfer runs only while nothing failed and the version has it.
    template <typename Transfer> void from(int32_t version, Transfer transfer)
    {
        // In a version 20 archive a field introduced in 25 moves no bytes and keeps its present
        // value, and the next field from version 10 follows directly. After a failed transfer
        // later fields are not tried, since the position in the stream can no longer be relied on.
        if (m_ok && m_version >= version)
            m_ok = transfer();
    }
    void number(int32_t version, float* value)
    {
        from(version, [&] { return m_archive.transferFloat(value); });
    }
    void flag(int32_t version, bool* value)
    {
        from(version, [&] { return m_archive.transferBool(value); });
    }
    template <typename Byte> void byte(int32_t version, Byte* value)
    {
        from(version, [&] {
            // The byte travels through a uint8_t copy, as in XmlFields::byte, so signed and
            // enum-like fields share one path.
            uint8_t stored = static_cast<uint8_t>(*value);
            bool done = m_archive.transferByte(&stored);
            *value = static_cast<Byte>(stored);
            return done;
        });
    }
    void value(int32_t version, EValue* value)
    {
        from(version, [&] { return m_archive.transferValue(value); });
    }
    void integer(int32_t version, int32_t* value)
    {
        from(version, [&] { return m_archive.transferInt(value); });
    }
    bool element(int32_t version, ESceneElement** target)
    {
        // Holds the result of the transfer, and stays false when the version or an earlier failure
        // skips it.
        bool read = false;
        from(version, [&] {
            read = m_archive.transferElementRef(target);
            return read;
        });
        // Answers true only for a loaded reference that is not null. Saving answers false even
        // when it succeeds, so the result must not be taken as a sign of failure; ok() tells that.
        return read && m_archive.isLoading() && *target != nullptr;
    }
    void sound(int32_t version, HoSound** target)
    {
        from(version, [&] { return m_archive.transferSoundRef(target); });
    }

private:
    HoBinarySaveArchive& m_archive;
    int32_t m_version;
    // Once false it stays false, because from() runs no transfer after that.
    bool m_ok = true;
};

// An element's fields in their order, each from the format version that
// introduced it; the same list saves and loads (a deferred save copies each
// field's bytes as it goes). Answers whether the particle and image
// references were read (loading).
void binaryElementFields(BinaryFields& f, ESceneElementSavedState& state, bool& particlesRead, bool& imageRead)
{
    // The stream has no field names, so the order of these calls is the format. A field added in
    // the middle is harmless to older archives only if it carries a newer version number than
    // theirs.
    f.integer(10, &state.animateFrom);
    f.integer(10, &state.animateTo);
    f.number(25, &state.animateSpeed);
    f.number(25, &state.currentTime);
    f.flag(25, &state.isAnimating);
    f.flag(25, &state.animateIsEffect);
    f.flag(10, &state.hasForcedPosition);
    f.number(10, &state.forcedX);
    f.number(10, &state.forcedY);
    f.flag(10, &state.hasForcedZ);
    f.flag(10, &state.hasForcedColor);
    // When loading, the flag has just been read and tells whether four channels follow, so it must
    // come before them. Archives of versions 10 to 35 have the flag but no channels, and the
    // element's present colour values then stay in the state.
    if (state.hasForcedColor) {
        f.number(36, &state.forcedR);
        f.number(36, &state.forcedG);
        f.number(36, &state.forcedB);
        f.number(36, &state.forcedA);
    }
    f.number(10, &state.forcedZ);
    f.flag(10, &state.hasForcedAngle);
    f.number(10, &state.forcedAngle);
    f.number(10, &state.customAlpha);
    // Present from version 29 on: a version 28 stream goes from customAlpha directly to visible,
    // and the present parent is kept.
    f.element(29, &state.parent);
    f.flag(10, &state.visible);
    f.value(10, &state.active);
    f.value(10, &state.proActive);
    f.flag(10, &state.lookable);
    f.flag(10, &state.pickable);
    f.flag(10, &state.gotoable);
    f.flag(10, &state.movable);
    f.element(10, &state.forcedBounder);
    f.byte(10, &state.movingType);
    f.flag(10, &state.rotatable);
    f.flag(10, &state.clickable);
    f.flag(10, &state.slidable);
    f.flag(34, &state.takeable);
    f.byte(10, &state.pointerIndex);
    f.value(23, &state.noHint);
    // These two results are kept because restoreLoadedState acts on them. For the parent and the
    // bounder, restoring the state is enough and the result is dropped.
    particlesRead = f.element(10, &state.particleOwner);
    imageRead = f.element(10, &state.imageElement);
    f.sound(10, &state.hoverSound);
    f.number(10, &state.hoverVolume);
    f.value(10, &state.text);
    f.value(10, &state.textKey);
    f.value(10, &state.textColorR);
    f.value(10, &state.textColorG);
    f.value(10, &state.textColorB);
}

// ---- scene helpers ----

bool savedElement(const ESceneElement* element)
{
    // An element is saved when its state was touched and its noSerialize value rounds to zero. A
    // value that gives no number counts as 0, so the element is saved; 1 keeps it out.
    return element != nullptr && element->stateTouched && roundToInt(element->noSerialize.numberOr(0.0f)) == 0;
}

bool savedSignal(const HoScriptSignal* signal)
{
    // A signal is stored while it counts down or has fired. Loading changes just the signals named
    // in the save, so an idle one that was left out is not reset.
    return signal != nullptr && (signal->countdown > 0 || signal->fired);
}

// Empties a group for a restore: a "crop_" group's members lose the crop
// its element gives them.
ESceneElement* clearGroupForRestore(HoScene& scene, ESceneGroup& group)
{
    // The result is the element that bears the group's own name, or null when the group is not a
    // "crop_" group or no such element is loaded.
    ESceneElement* crop = nullptr;
    if (startsWith(group.name, "crop_")) {
        crop = scene.findLoadedElement(group.name);
        // The crop has to be taken off before the list is cleared, as the former members cannot be
        // reached through the group afterwards.
        for (ESceneElement* member : group.members)
            if (member != nullptr)
                member->cropBy(nullptr);
    }
    group.members.clear();
    // Both saves write only groups marked as changed, so the mark makes sure that a restored group
    // is in the next save too, even if it ends up empty.
    group.changed = true;
    return crop;
}

void appendRestoredMember(ESceneGroup& group, ESceneElement* member, ESceneElement* crop, bool cropGroup)
{
    // A stored member that could not be found in the scene arrives as null and is left out of the
    // group.
    if (member == nullptr)
        return;
    group.join(member);
    // The crop may be null for a "crop_" group whose element was not found; the member is then
    // left without a crop.
    if (cropGroup)
        member->cropBy(crop);
}

// Binary entry codes.
constexpr uint8_t kSceneCode = 'S';
// An entry opens with one of these bytes, and loadSceneBinary switches on it. No entry stores its
// length, so both sides must agree exactly on what follows a code.
constexpr uint8_t kElementCode = 'E';
// A property entry does not name its owner: it belongs to the element entry read last, as a 'P'
// entry belongs to the last task. Owners must therefore be written directly before their
// properties.
constexpr uint8_t kElementPropertyCode = 'R';
constexpr uint8_t kVariableCode = 'V';
constexpr uint8_t kTaskCode = 'T';
constexpr uint8_t kTaskPropertyCode = 'P';
constexpr uint8_t kSignalCode = 'A';
constexpr uint8_t kGroupCode = 'G';
constexpr uint8_t kEndCode = 'X';

bool transferVariableValue(HoBinarySaveArchive& archive, EValue* value)
{
    // Before version 10 a variable entry is its name alone. Saving and loading both pass through
    // here, so they agree on whether a value follows.
    if (archive.version() < 10)
        return true;
    return archive.transferValue(value);
}

// A property bag as one coded entry per property: name, then value.
bool saveProperties(HoBinarySaveArchive& archive, uint8_t code, const EPropertiesArray& properties)
{
    // No count is written: the run of properties ends where the loader meets a different code.
    for (ENamedValue* entry : properties.values()) {
        if (entry == nullptr)
            continue;
        const char* propertyName = entry->name;
        if (!archive.transferByte(&code) || !archive.transferString(&propertyName) ||
            !archive.transferValue(&entry->value))
            return false;
    }
    return true;
}

// One property entry after its code, into the slot `slotOf` gives for its
// name (made when missing); the value is read and dropped when there is no
// slot.
template <typename SlotOf> bool loadProperty(HoBinarySaveArchive& archive, SlotOf slotOf)
{
    const char* name = nullptr;
    if (!archive.transferString(&name))
        return false;
    // Takes the value when the entry has no name or no slot, so that the stream still moves on to
    // the next entry's code.
    EValue scratch;
    EValue* slot = &scratch;
    if (name != nullptr)
        if (ENamedValue* named = slotOf(name))
            slot = &named->value;
    return archive.transferValue(slot);
}

bool saveSceneBinary(HoScene& scene, HoBinarySaveArchive& archive)
{
    // The parameter is a copy because transferByte needs an address it may write to, which the
    // constants cannot give.
    auto code = [&](uint8_t c) { return archive.transferByte(&c); };
    const char* sceneName = scene.name;
    if (!code(kSceneCode) || !archive.transferString(&sceneName))
        return false;
    for (ESceneElement* element : scene.elements) {
        if (!savedElement(element))
            continue;
        const char* elementName = element->name;
        // The order in this condition is the layout of the entry: code, name, fields. The chain
        // stops at the first failure, and so does the whole save.
        if (!code(kElementCode) || !archive.transferString(&elementName) || !transferElementBinary(*element, archive))
            return false;
        if (!saveProperties(archive, kElementPropertyCode, element->properties))
            return false;
    }
    HoScriptContext* context = scene.scriptContext;
    if (context != nullptr) {
        for (HoScriptVariable* variable : context->variables()) {
            // The same test as savedVariable. The two must change together, or the binary and XML
            // saves hold different variables.
            if (variable == nullptr || !variable->saved || isHashFunctionValue(variable->value))
                continue;
            const char* variableName = variable->name;
            if (!code(kVariableCode) || !archive.transferString(&variableName) ||
                !transferVariableValue(archive, variable->value))
                return false;
        }
        for (HoScriptTask* task : context->tasks()) {
            // Tasks have no filter beyond the null check; what a task stores is left to its
            // serializeBinary.
            if (task == nullptr)
                continue;
            const char* taskName = task->name;
            if (!code(kTaskCode) || !archive.transferString(&taskName) || !task->serializeBinary(archive))
                return false;
            if (!saveProperties(archive, kTaskPropertyCode, task->properties))
                return false;
        }
        for (HoScriptSignal* signal : context->signals()) {
            if (!savedSignal(signal))
                continue;
            const char* signalName = signal->name;
            // Copies, because the transfers take writable pointers while the signal itself is just
            // being read.
            int32_t timeout = signal->countdown;
            bool fired = signal->fired;
            if (!code(kSignalCode) || !archive.transferString(&signalName) || !archive.transferInt(&timeout) ||
                !archive.transferBool(&fired))
                return false;
        }
    }
    for (ESceneGroup* group : scene.groups) {
        if (group == nullptr || !group->changed)
            continue;
        const char* groupName = group->name;
        // The count includes null members, and each of those writes a null name, so the loader
        // finds exactly that many strings. A group of three with one null member writes 3 and then
        // three names; leaving the null out would make the loader take the next entry's bytes for
        // a name.
        int32_t count = group->members.count();
        if (!code(kGroupCode) || !archive.transferString(&groupName) || !archive.transferInt(&count))
            return false;
        for (ESceneElement* member : group->members) {
            const char* memberName = member != nullptr ? member->name : nullptr;
            if (!archive.transferString(&memberName))
                return false;
        }
    }
    // The loader succeeds only on reaching this code, so a stream that stops earlier is recognised
    // as incomplete.
    return code(kEndCode);
}

bool loadSceneBinary(HoScene& scene, HoBinarySaveArchive& archive)
{
    HoScriptContext* context = scene.scriptContext;
    // This and currentTask last from one entry to the next, since property entries rely on the
    // owner read before them.
    ESceneElement* currentElement = nullptr;
    HoScriptTask* currentTask = nullptr;
    // Entries take effect as they are read, and nothing is rolled back: after a failure halfway
    // through, the scene keeps what the earlier entries restored.
    for (;;) {
        uint8_t code = 0;
        if (!archive.transferByte(&code))
            return false;
        const char* name = nullptr;
        switch (code) {
        case kEndCode:
            return true;
        case kSceneCode:
            // The stored scene name is read to move past it and is not compared with the scene
            // being loaded.
            if (!archive.transferString(&name))
                return false;
            break;
        case kElementCode:
            if (!archive.transferString(&name) || name == nullptr)
                return false;
            currentElement = scene.findLoadedElement(name);
            // An element that is not loaded ends the load with a failure, since its entry has no
            // length to skip by. The XML loader passes over such an element and goes on.
            if (currentElement == nullptr || !transferElementBinary(*currentElement, archive))
                return false;
            break;
        case kElementPropertyCode:
            if (!loadProperty(archive, [&](const char* key) {
                    // A property that comes before any element gets no slot, so loadProperty reads
                    // its value and drops it.
                    return currentElement != nullptr ? currentElement->getCustomProperty(key, true) : nullptr;
                }))
                return false;
            break;
        case kVariableCode: {
            if (!archive.transferString(&name))
                return false;
            // An unknown variable can be skipped, unlike an unknown element: its value has a form
            // the archive can read into scratch.
            EValue scratch;
            HoScriptVariable* variable = context != nullptr && name != nullptr ? context->getVariable(name) : nullptr;
            if (!transferVariableValue(archive, variable != nullptr ? variable->value : &scratch))
                return false;
            break;
        }
        case kTaskCode: {
            // A missing script context is an error here but not for variables, because only the
            // task itself can read the bytes that follow its name.
            if (!archive.transferString(&name) || name == nullptr || context == nullptr)
                return false;
            currentTask = context->getTask(name);
            if (currentTask == nullptr || !currentTask->serializeBinary(archive))
                return false;
            break;
        }
        case kTaskPropertyCode:
            if (!loadProperty(archive, [&](const char* key) {
                    return currentTask != nullptr ? currentTask->properties.findValue(key, true) : nullptr;
                }))
                return false;
            break;
        case kSignalCode: {
            int32_t timeout = 0;
            bool fired = false;
            // The whole entry is read before the signal is looked up, so an unknown signal leaves
            // the stream at the next code.
            if (!archive.transferString(&name) || !archive.transferInt(&timeout) || !archive.transferBool(&fired))
                return false;
            HoScriptSignal* signal = context != nullptr && name != nullptr ? context->getSignal(name) : nullptr;
            if (signal != nullptr) {
                signal->countdown = timeout;
                signal->fired = fired;
            }
            break;
        }
        case kGroupCode: {
            int32_t count = 0;
            // A negative count cannot come from the saving side and is refused before the group is
            // emptied.
            if (!archive.transferString(&name) || !archive.transferInt(&count) || count < 0)
                return false;
            ESceneGroup* group = name != nullptr ? scene.findGroup(name) : nullptr;
            ESceneElement* crop = group != nullptr ? clearGroupForRestore(scene, *group) : nullptr;
            const bool cropGroup = group != nullptr && startsWith(group->name, "crop_");
            // The names are read even when the group is unknown, to bring the stream to the next
            // entry; they are then ignored.
            for (int32_t i = 0; i < count; ++i) {
                const char* memberName = nullptr;
                if (!archive.transferString(&memberName))
                    return false;
                if (group != nullptr && memberName != nullptr)
                    appendRestoredMember(*group, scene.findLoadedElement(memberName), crop, cropGroup);
            }
            break;
        }
        default:
            // With no stored length the loader cannot tell where an unknown entry ends, so it
            // gives up instead of guessing.
            logMessage("Unknown serialization type");
            return false;
        }
    }
}

// ---- scene, XML ----

// Asks the memory for the lines of an element that its record reads, a few
// elements before it is recorded: a save reads every element of a scene
// once, and without this each element's reads would wait for the memory in
// turn. A hint only: fields that move make it slower, never wrong.
void fetchRecordedFieldsAhead(const ESceneElement* element)
{
    if (element == nullptr)
        return;
    // Only the addresses of the fields are taken; no field is read here.
    for (const void* field :
         {static_cast<const void*>(&element->name), static_cast<const void*>(&element->parent),
          static_cast<const void*>(&element->stateTouched), static_cast<const void*>(&element->noSerialize),
          static_cast<const void*>(&element->hasForcedPosition), static_cast<const void*>(&element->forcedAngle),
          static_cast<const void*>(&element->customAlpha), static_cast<const void*>(&element->animateFrom),
          static_cast<const void*>(&element->imageElement), static_cast<const void*>(&element->text),
          static_cast<const void*>(&element->textColorB), static_cast<const void*>(&element->lookable),
          static_cast<const void*>(&element->hoverVolume), static_cast<const void*>(&element->active),
          static_cast<const void*>(&element->noHint), static_cast<const void*>(&element->particles),
          static_cast<const void*>(&element->properties)})
        __builtin_prefetch(field);
}

void saveSceneXml(HoScene& scene, HoXmlSaveArchive& archive, HoXmlNode node)
{
    // The section nodes are appended even when they stay empty, for instance in a scene without a
    // script context.
    archive.setCurrentNode(node.append_child("ELEMENTS"));
    // The scene's records go into one buffer taken at once.
    archive.reserveRecords(xmlElementRecordRoom(scene));
    constexpr int32_t kFetchAhead = 4;
    const int32_t count = scene.elements.count();
    for (int32_t i = 0; i < count; ++i) {
        // Keeps the look-ahead inside the list. With 10 elements, index 5 fetches element 9 and
        // from index 6 on nothing is fetched; elements 0 to 3 are recorded without a fetch.
        if (i + kFetchAhead < count)
            fetchRecordedFieldsAhead(scene.elements[i + kFetchAhead]);
        ESceneElement* element = scene.elements[i];
        if (savedElement(element))
            saveElementXml(*element, archive);
    }
    // The current node has to move on before the variables are saved, or they would land among the
    // elements.
    archive.setCurrentNode(node.append_child("VARS"));
    HoScriptContext* context = scene.scriptContext;
    if (context != nullptr)
        saveVariablesXml(*context, archive);
    archive.setCurrentNode(node.append_child("TASKS"));
    if (context != nullptr)
        for (HoScriptTask* task : context->tasks())
            if (task != nullptr)
                archive.transferTask(task->name, [&](HoXmlSaveArchive& a) { task->serialize(a); });
    HoXmlNode signals = node.append_child("SIGNALS");
    if (context != nullptr)
        for (HoScriptSignal* signal : context->signals()) {
            if (!savedSignal(signal))
                continue;
            HoXmlNode entry = signals.append_child("Signal");
            // A signal without a name gets an empty attribute, which loadSceneXml skips when
            // reading.
            entry.append_attribute("Name") = signal->name != nullptr ? signal->name : "";
            archive.setCurrentNode(entry);
            int32_t timeout = signal->countdown;
            bool fired = signal->fired;
            archive.transferInt(&timeout, "FireTimeout");
            archive.transferBool(&fired, "NextIsFired");
        }
    HoXmlNode groups = node.append_child("GROUPS");
    for (ESceneGroup* group : scene.groups) {
        // An unchanged group is left out, and loading then leaves that group as the scene has it.
        if (group == nullptr || !group->changed)
            continue;
        HoXmlNode entry = groups.append_child("Group");
        entry.append_attribute("Name") = group->name != nullptr ? group->name : "";
        archive.setCurrentNode(entry);
        for (ESceneElement* member : group->members) {
            // The transfer takes the address of a pointer, so it gets a local copy and not the
            // entry in the member list.
            ESceneElement* reference = member;
            archive.transferElementRef(&reference);
        }
    }
    // Puts the archive back on the scene's node, where the caller had it.
    archive.setCurrentNode(node);
}

void loadSceneXml(HoScene& scene, HoXmlSaveArchive& archive, pugi::xml_node node)
{
    HoScriptContext* context = scene.scriptContext;
    // A missing section gives an empty pugixml node and no entries, so a save without one is
    // accepted and that part of the scene stays as it is.
    for (pugi::xml_node entry : node.child("ELEMENTS").children()) {
        // A name that the string table does not know gives null, and the entry is dropped without
        // a search through the scene.
        const char* elementName = gameStringTable().findInterned(entry.attribute("name").as_string());
        ESceneElement* element = elementName != nullptr ? scene.findLoadedElement(elementName) : nullptr;
        if (element == nullptr)
            continue;
        archive.setCurrentNode(entry);
        transferElementXml(*element, archive);
    }
    if (context != nullptr) {
        for (pugi::xml_node entry : node.child("VARS").children()) {
            pugi::xml_attribute variableName = entry.attribute("name");
            if (!variableName || variableName.value()[0] == '\0')
                continue;
            HoScriptVariable* variable = context->getVariable(internName(variableName.value()));
            if (variable == nullptr || variable->value == nullptr)
                continue;
            // The value sits in a child of the "var" entry, so the archive moves one level down; a
            // task reads from its entry itself.
            archive.setCurrentNode(entry.child("value"));
            archive.transferVariable(variable->name, variable->value);
        }
        for (pugi::xml_node entry : node.child("TASKS").children()) {
            pugi::xml_attribute taskName = entry.attribute("name");
            if (!taskName || taskName.value()[0] == '\0')
                continue;
            HoScriptTask* task = context->getTask(internName(taskName.value()));
            if (task == nullptr)
                continue;
            archive.setCurrentNode(entry);
            task->serialize(archive);
        }
        for (pugi::xml_node entry : node.child("SIGNALS").children("Signal")) {
            pugi::xml_attribute signalName = entry.attribute("Name");
            if (!signalName || signalName.value()[0] == '\0')
                continue;
            HoScriptSignal* signal = context->getSignal(internName(signalName.value()));
            if (signal == nullptr)
                continue;
            // Both locals start from the signal's present values, so whatever a transfer leaves
            // untouched is written back unchanged.
            int32_t timeout = signal->countdown;
            bool fired = signal->fired;
            archive.setCurrentNode(entry.child("FireTimeout"));
            archive.transferInt(&timeout, "FireTimeout");
            archive.setCurrentNode(entry.child("NextIsFired"));
            archive.transferBool(&fired, "NextIsFired");
            signal->countdown = timeout;
            signal->fired = fired;
        }
    }
    // Groups come after the elements, so the crops are set on elements whose loaded state is
    // already in place.
    for (pugi::xml_node entry : node.child("GROUPS").children("Group")) {
        const char* groupName = gameStringTable().findInterned(entry.attribute("Name").as_string());
        ESceneGroup* group = groupName != nullptr ? scene.findGroup(groupName) : nullptr;
        if (group == nullptr)
            continue;
        // The old members go before the stored ones are read; otherwise the restored list would be
        // added to the present one.
        ESceneElement* crop = clearGroupForRestore(scene, *group);
        const bool cropGroup = startsWith(group->name, "crop_");
        for (pugi::xml_node reference : entry.children()) {
            ESceneElement* member = nullptr;
            archive.setCurrentNode(reference);
            archive.transferElementRef(&member);
            appendRestoredMember(*group, member, crop, cropGroup);
        }
    }
    archive.setCurrentNode(node);
}

} // namespace

// True for a function value whose function name begins with "__hash__", so "__hash__12" matches
// and "hash" does not. The type is checked before the cast because the payload is taken as a
// function only under vtFunction; a null value or payload answers false.
bool isHashFunctionValue(const EValue* value)
{
    if (value == nullptr || value->type != vtFunction || value->payload.object == nullptr)
        return false;
    const auto* function = static_cast<const HoScriptFunction*>(value->payload.object);
    return startsWith(function->name, "__hash__");
}

// Saves or loads one element at the archive's current node. It answers true on every path; without
// a node, or with an archive that neither saves nor loads, it returns before anything is touched
// or marked.
bool transferElementXml(ESceneElement& element, HoXmlSaveArchive& archive)
{
    if (!archive.currentNode() || (!archive.isSaving() && !archive.isLoading()))
        return true;
    // Starts from the element's present state, so the fields that a loaded save lacks go back into
    // the element unchanged.
    ESceneElementSavedState state = element.savedState();
    XmlFields f(archive);
    // When saving, the order of these calls is the order of the nodes and must match
    // printElementRecord. When loading, fields are found by name, and the order matters only where
    // one decides about others, as with the forced colour.
    f.integer("_AnimateFromTime", &state.animateFrom);
    f.integer("_AnimateToTime", &state.animateTo);
    transferPropertiesXml(element, archive, f.node());
    f.number("_AnimateSpeed", &state.animateSpeed);
    f.number("_CurrentTime", &state.currentTime);
    f.flag("_IsAnimateActive", &state.isAnimating);
    f.flag("_AnimateIsEffect", &state.animateIsEffect);
    f.flag("_HasForcedPosition", &state.hasForcedPosition);
    f.number("_ForcedX", &state.forcedX);
    f.number("_ForcedY", &state.forcedY);
    f.flag("_HasForcedZ", &state.hasForcedZ);
    f.flag("_HasForcedRGBA", &state.hasForcedColor);
    // When loading, this tests the flag read just above. If it is off, colour channels in the save
    // are ignored.
    if (state.hasForcedColor) {
        f.number("_ForcedR", &state.forcedR);
        f.number("_ForcedG", &state.forcedG);
        f.number("_ForcedB", &state.forcedB);
        f.number("_ForcedA", &state.forcedA);
    }
    f.number("_ForcedZ", &state.forcedZ);
    f.flag("_HasForcedAngle", &state.hasForcedAngle);
    f.number("_ForcedAngle", &state.forcedAngle);
    f.number("_CustomAlpha", &state.customAlpha);
    f.element("_Parent", &state.parent);
    f.flag("_IsVisible", &state.visible);
    f.value("_IsActiveVar", &state.active);
    f.value("_IsProActiveVar", &state.proActive);
    f.flag("_IsLookable", &state.lookable);
    f.flag("_IsPickable", &state.pickable);
    f.flag("_IsGotoable", &state.gotoable);
    f.flag("_IsMovable", &state.movable);
    f.element("_ForcedBounder", &state.forcedBounder);
    f.byte("_MovingType", &state.movingType);
    f.flag("_IsRotatable", &state.rotatable);
    f.flag("_IsClickable", &state.clickable);
    f.flag("_IsSlidable", &state.slidable);
    f.flag("_IsTakeable", &state.takeable);
    f.byte("_PointerIndex", &state.pointerIndex);
    f.value("_NoHintVar", &state.noHint);
    const bool particlesRead = f.element("ParticlesElement", &state.particleOwner);
    const bool imageRead = f.element("_ImageElement", &state.imageElement);
    f.field("_HoverSound", [&](const char* k) { archive.transferSoundRef(&state.hoverSound, k); });
    f.number("_HoverVolume", &state.hoverVolume);
    f.value("_CustomText", &state.text);
    f.value("_TextKey", &state.textKey);
    f.value("_TextColorR", &state.textColorR);
    f.value("_TextColorG", &state.textColorG);
    f.value("_TextColorB", &state.textColorB);
    if (archive.isLoading())
        restoreLoadedState(element, state, particlesRead, imageRead);
    // Done after saving and after loading alike, so a freshly restored element is marked as well.
    element.markStateSaved();
    return true;
}

void saveElementXml(ESceneElement& element, HoXmlSaveArchive& archive)
{
    // Null means that no record is taken here; the element is then written at once through
    // transferElementXml, which also marks it.
    std::string* record = archive.beginRecord(printElementRecord);
    if (record == nullptr) {
        archive.transferElement(element.name, [&](HoXmlSaveArchive& a) { transferElementXml(element, a); });
        return;
    }
    // The state is copied now, so changes made to the element before the record is printed do not
    // reach the save.
    const ESceneElementSavedState state = element.savedState();
    {
        HoXmlRecordWriter values(*record);
        // The order of the puts below (name, plain fields, count, properties, links) is the order
        // in which printElementRecord takes them.
        values.putText(element.name);
        values.put(recordedFields(state));
        const size_t countAt = values.position();
        // Null entries are left out, so the count is not known yet; this zero holds its place.
        values.put(uint32_t{0});
        uint32_t count = 0;
        for (ENamedValue* entry : element.properties.values()) {
            if (entry == nullptr)
                continue;
            values.putText(entry->name);
            archive.recordValue(values, &entry->value);
            ++count;
        }
        // The zero already in place is right when there were no properties, so it is overwritten
        // only for a larger count.
        if (count != 0)
            values.putAt(countAt, count);
        recordElementLinks(archive, values, state);
    }
    archive.endRecord();
    element.markStateSaved();
}

bool transferElementBinary(ESceneElement& element, HoBinarySaveArchive& archive)
{
    // Comes before the version test, so the element is marked even when an old archive stores none
    // of its fields.
    element.markStateSaved();
    // No element field is older than version 10, so an earlier archive has just the code and the
    // name, and there is nothing more to transfer.
    if (archive.version() < 10)
        return true;
    ESceneElementSavedState state = element.savedState();
    BinaryFields f(archive);
    bool particlesRead = false;
    bool imageRead = false;
    binaryElementFields(f, state, particlesRead, imageRead);
    // What was read before a failed transfer stays, as each value is read
    // in its turn.
    if (archive.isLoading())
        restoreLoadedState(element, state, particlesRead, imageRead);
    // False tells the caller that the stream broke off, although the fields read up to then are
    // already back in the element.
    return f.ok();
}

bool transferSceneXml(HoScene& scene, HoXmlSaveArchive& archive)
{
    HoXmlNode node = archive.currentNode();
    // A missing node counts as nothing to do, not as a failure.
    if (!node)
        return true;
    if (archive.isSaving())
        saveSceneXml(scene, archive, node);
    else if (archive.isLoading())
        loadSceneXml(scene, archive, node.loaded());
    return true;
}

// An estimate for the reserve, not a limit: names and properties vary in length. It counts every
// element, saved or not, so 500 elements ask for 80,000 bytes. The plain fields take 60 of the 160
// bytes, which leaves about 100 for the rest.
size_t xmlElementRecordRoom(const HoScene& scene)
{
    // An element's record takes about this many bytes.
    constexpr size_t kElementRecordBytes = 160;
    return static_cast<size_t>(scene.elements.count()) * kElementRecordBytes;
}

bool transferSceneBinary(HoScene& scene, HoBinarySaveArchive& archive)
{
    if (archive.isSaving())
        return saveSceneBinary(scene, archive);
    if (archive.isLoading())
        return loadSceneBinary(scene, archive);
    // An archive that neither saves nor loads is a failure here, while transferSceneXml answers
    // true for it.
    return false;
}

namespace {

// The constructor of this object is what connects the two transfers to HoScene. It runs during
// static initialisation, so no other code here has to call it, and HoScene::installSaveHandlers
// must be able to work that early.
const struct SceneSaveRegistration {
    SceneSaveRegistration()
    {
        HoScene::SaveHandlers handlers;
        handlers.binary = transferSceneBinary;
        handlers.xml = transferSceneXml;
        HoScene::installSaveHandlers(handlers);
    }
} registration;

} // namespace
