#pragma once

#include <cstddef>

class ESceneElement;
class HoScene;
class HoBinarySaveArchive;
class HoXmlSaveArchive;
struct EValue;

// What a scene and its elements keep in a saved game, in both forms. Each
// routine serves both directions: the archive's direction decides. The
// scene's base serializeXml / serializeBinary reach these through the
// handlers installed at start-up.

// An element's own state (animation window, forced position, colour and
// angle, flags, references, texts). XML: one child per field under the
// archive's current node, plus "ELEMENT_PROPERTIES". Binary: the fields in
// order, each from the format version that introduced it. Both mark the
// element stateTouched. XML always true; binary false at the first failed
// transfer.
bool transferElementXml(ESceneElement& element, HoXmlSaveArchive& archive);
// Saving an element whole ("Element" with its name and the fields of
// transferElementXml) into the archive's current node: a record of copies
// printed later, the same text byte for byte (the field-by-field transfer
// where the archive keeps no records).
void saveElementXml(ESceneElement& element, HoXmlSaveArchive& archive);
bool transferElementBinary(ESceneElement& element, HoBinarySaveArchive& archive);

// The scene's state: marked elements, changed variables, tasks, signals and
// changed groups. XML under the archive's current node ("ELEMENTS", "VARS",
// "TASKS", "SIGNALS", "GROUPS"); binary as coded entries from 'S' to 'X'
// (loading expects the caller to have read the 'S' entry, and skips one when
// it meets it). Binary load fails on a failed transfer, an element the scene
// does not have, or an unknown code ("Unknown serialization type").
bool transferSceneXml(HoScene& scene, HoXmlSaveArchive& archive);
// The room an XML save of the scene takes at once for its element records.
size_t xmlElementRecordRoom(const HoScene& scene);
bool transferSceneBinary(HoScene& scene, HoBinarySaveArchive& archive);

// Whether the variable's function value marks it as one never saved in XML
// ("__hash__" functions).
bool isHashFunctionValue(const EValue* value);
