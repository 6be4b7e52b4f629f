#pragma once

// Commands on texts and arrays: "text_width", "string_slice",
// "string_split", "string_contains", "text_to_group", "count_array" (also
// "array_count"), "sort_array" (also "array_sort"), "map_array" and
// "get_type". Texts are UTF-8; positions and lengths count bytes. Every text
// these commands make is interned.

class HoScriptCommand;
class HoScriptContext;

// A UTF-8 text in one of the text encodings 0-5 (-1: the default encoding).
// UTF-8 gives the text itself and null gives null; any other encoding gives
// a converted copy that stays valid until the calling thread's next call
// (each thread has its own, so the content loader may convert while the
// main thread draws). An encoding outside 0-5 gives an empty text.
const char* convertToCodeForm(const char* text, int codeForm);

void cmdTextWidth(HoScriptContext* context, HoScriptCommand* command);
void cmdStringSlice(HoScriptContext* context, HoScriptCommand* command);
void cmdStringSplit(HoScriptContext* context, HoScriptCommand* command);
void cmdStringContains(HoScriptContext* context, HoScriptCommand* command);
void cmdTextToGroup(HoScriptContext* context, HoScriptCommand* command);
void cmdCountArray(HoScriptContext* context, HoScriptCommand* command);
void cmdSortArray(HoScriptContext* context, HoScriptCommand* command);
void cmdMapArray(HoScriptContext* context, HoScriptCommand* command);
void cmdGetType(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerTextCommandHandlers();
