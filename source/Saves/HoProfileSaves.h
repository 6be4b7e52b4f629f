#pragma once

#include <cstdint>

class HoBinarySaveArchive;
class HoProfile;
class HoXmlSaveArchive;

// A profile's part of the profile list, in both forms; one routine per form
// serves both directions.
//
// XML, under the archive's current node: "Name" (the name as a text), then
// "PROFILES_VARS" with one variable entry per saved variable (variables
// holding a "__hash__" function are left out). Always true.
//
// Binary (format V): nothing up to V 9; the name; from V 30 on, per saved
// variable the tag 'V', the name and the typed value, then 'X'. Loading reads
// tags until 'X' or the end of the input (unknown tags are skipped); false on
// a tag, name or value that fails its check.
bool transferProfileXml(HoProfile& profile, HoXmlSaveArchive& archive);
bool transferProfileBinary(HoProfile& profile, HoBinarySaveArchive& archive);
