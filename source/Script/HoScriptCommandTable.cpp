/*
 * Turns a script word into the command row that describes it, and lets handlers be replaced by
 * name. The first lookup or append triggers a one-time registration, which interns the core row
 * names, measures their signatures, places the core table in the list and then runs the installer.
 * From then on a lookup walks the tables in list order and compares interned name pointers instead
 * of characters. Handlers and choosers live beside the core rows, and each successful change to
 * one advances a shared generation number, which commands and blocks compare with their own to
 * know when to choose again. An installer has to be set before whatever call registers first.
 */
#include "Script/HoScriptCommandTable.h"

#include <cstdint>
#include <cstring>
#include <mutex>

#include "Framework/HoStringTable.h"

namespace {

// The installer of the command families' handlers (setCommandHandlerInstaller).
void (*g_handlerInstaller)() = nullptr;

// The core table. Handlers of the command families are installed at
// registration (by the installer); rows left without a handler
// parse and bind, and nothing runs. The rows that do nothing on purpose run
// cmdNothing.
HoScriptCommandDescription g_coreTable[kCoreCommandRowCount + 1] = {
    {kCommandInclude, "include", "x", nullptr, 0},
    {kCommandInit, "init", "B", nullptr, 0},
    {kCommandFunction, "fun", "fXXXXXXXXB", nullptr, 0},
    {kCommandTask, "task", "tvB", nullptr, 0},
    {kCommandTask, "action", "tvB", nullptr, 0},
    {kCommandPlain, "if", "*x*bxb", nullptr, 0},
    {kCommandPlain, "while", "*x*b", nullptr, 0},
    {kCommandPlain, "for", "v***b", nullptr, 0},
    {kCommandPlain, "for_each", "vgb", nullptr, 0},
    {kCommandPlain, "if2", "*x*X*x*bxb", nullptr, 0},
    {kCommandPlain, "if3", "*x*X*x*X*x*bxb", nullptr, 0},
    {kCommandPlain, "if4", "*x*X*x*X*x*X*x*bxb", nullptr, 0},
    {kCommandPlain, "call", "f********", nullptr, 0},
    {kCommandPlain, "abs", "v*", nullptr, 0},
    {kCommandPlain, "set", "v*", nullptr, 0},
    {kCommandPlain, "add", "v*", nullptr, 0},
    {kCommandPlain, "sub", "v*", nullptr, 0},
    {kCommandPlain, "mul", "v*", nullptr, 0},
    {kCommandPlain, "div", "v*", nullptr, 0},
    {kCommandPlain, "sqrt", "v*", nullptr, 0},
    {kCommandPlain, "pow", "v**", nullptr, 0},
    {kCommandPlain, "sin", "v*", nullptr, 0},
    {kCommandPlain, "cos", "v*", nullptr, 0},
    {kCommandPlain, "atan", "v**", nullptr, 0},
    {kCommandPlain, "floor", "v*", nullptr, 0},
    {kCommandPlain, "set_int", "v*", nullptr, 0},
    {kCommandPlain, "set_random", "v**", nullptr, 0},
    {kCommandPlain, "group_add", "eg", nullptr, 0},
    {kCommandPlain, "group_remove", "eg", nullptr, 0},
    {kCommandPlain, "modulo", "v*", nullptr, 0},
    {kCommandPlain, "shuffle_array", "v", nullptr, 0},
    {kCommandPlain, "shuffle_array_a", "v****", nullptr, 0},
    {kCommandPlain, "print", "********", nullptr, 0},
    {kCommandPlain, "get_local_number", "*v", nullptr, 0},
    {kCommandPlain, "event", "ae*", nullptr, 0},
    {kCommandPlain, "signal", "a*", nullptr, 0},
    {kCommandPlain, "wait", "ab", nullptr, 0},
    {kCommandPlain, "abort", "a", nullptr, 0},
    {kCommandPlain, "disable", "teb", nullptr, 0},
    {kCommandPlain, "enable", "teb", nullptr, 0},
    {kCommandPlain, "complete", "teb", nullptr, 0},
    {kCommandPlain, "tmp_disable_all_tasks", "c", nullptr, 0},
    {kCommandPlain, "enable_tmp_disabled_tasks", "c", nullptr, 0},
    {kCommandPlain, "tmp_disable_all_actions", "c", nullptr, 0},
    {kCommandPlain, "enable_tmp_disabled_actions", "c", nullptr, 0},
    {kCommandPlain, "task_add", "t*", nullptr, 0},
    {kCommandPlain, "get_tasks_for_scene", "vc", nullptr, 0},
    {kCommandSignalHandler, "on", "aB", nullptr, 0},
    {kCommandEventBlock, "on_hint", "B", nullptr, 0},
    {kCommandEventBlock, "on_look", "*B", nullptr, 0},
    {kCommandEventBlock, "on_pick", "*B", nullptr, 0},
    {kCommandEventBlock, "on_use", "**B", nullptr, 0},
    {kCommandEventBlock, "on_dummy_use", "B", nullptr, 0},
    {kCommandEventBlock, "on_goto", "*B", nullptr, 0},
    {kCommandEventBlock, "on_start_move", "*B", nullptr, 0},
    {kCommandEventBlock, "on_move", "e**B", nullptr, 0},
    {kCommandEventBlock, "on_end_move", "*B", nullptr, 0},
    {kCommandEventBlock, "on_rotate", "*B", nullptr, 0},
    {kCommandEventBlock, "on_click", "*B", nullptr, 0},
    {kCommandEventBlock, "on_pressed", "*B", nullptr, 0},
    {kCommandEventBlock, "on_released", "*B", nullptr, 0},
    {kCommandEventBlock, "on_hover", "*B", nullptr, 0},
    {kCommandEventBlock, "on_hovering", "*B", nullptr, 0},
    {kCommandEventBlock, "on_mouse_out", "*B", nullptr, 0},
    {kCommandEventBlock, "on_slide", "****B", nullptr, 0},
    {kCommandPlain, "is_collided", "eebxb", nullptr, 0},
    {kCommandPlain, "in_element", "e**bxb", nullptr, 0},
    {kCommandPlain, "if_task", "*bxb", nullptr, 0},
    {kCommandPlain, "if_element", "*bxb", nullptr, 0},
    {kCommandPlain, "if_number", "*bxb", nullptr, 0},
    {kCommandPlain, "if_group", "*bxb", nullptr, 0},
    {kCommandPlain, "if_sound", "*bxb", nullptr, 0},
    {kCommandPlain, "if_scene", "*bxb", nullptr, 0},
    {kCommandPlain, "if_function", "*bxb", nullptr, 0},
    {kCommandPlain, "if_array", "*bxb", nullptr, 0},
    {kCommandPlain, "if_signal", "*bxb", nullptr, 0},
    {kCommandPlain, "if_particle", "*bxb", nullptr, 0},
    {kCommandPlain, "if_video", "*bxb", nullptr, 0},
    {kCommandPlain, "if_type", "*x*bxb", nullptr, 0},
    {kCommandPlain, "if_linked", "*bxb", nullptr, 0},
    {kCommandPlain, "if_parent", "vebxb", nullptr, 0},
    {kCommandPlain, "text_width", "e*", nullptr, 0},
    {kCommandPlain, "string_slice", "vx**", nullptr, 0},
    {kCommandPlain, "string_split", "vxx", nullptr, 0},
    {kCommandPlain, "string_contains", "vxx", nullptr, 0},
    {kCommandPlain, "text_to_group", "vx", nullptr, 0},
    {kCommandPlain, "count_array", "**", nullptr, 0},
    {kCommandPlain, "array_count", "**", nullptr, 0},
    {kCommandPlain, "sort_array", "*f", nullptr, 0},
    {kCommandPlain, "array_sort", "*f", nullptr, 0},
    {kCommandPlain, "map_array", "**f", nullptr, 0},
    {kCommandPlain, "get_type", "**", nullptr, 0},
    {kCommandPlain, "get_time_sec", "**", nullptr, 0},
    {kCommandPlain, "get_time_sec_local", "**", nullptr, 0},
    {kCommandPlain, "get_timestamp", "**", nullptr, 0},
    {kCommandPlain, "get_timestamp_local", "*", nullptr, 0},
    {kCommandPlain, "dump", "*", nullptr, 0},
    {kCommandPlain, "obj_to_store", "****", nullptr, 0},
    {kCommandPlain, "store_to_obj", "***", nullptr, 0},
    {kCommandPlain, "reset_obj", "*", nullptr, 0},
    {kCommandPlain, "new_object", "*", nullptr, 0},
    {kCommandPlain, "goto", "c**", nullptr, 0},
    {kCommandPlain, "goto_clean", "c*", nullptr, 0},
    {kCommandPlain, "open", "c", nullptr, 0},
    {kCommandPlain, "open_transparent", "c", nullptr, 0},
    {kCommandPlain, "close", "c", nullptr, 0},
    {kCommandPlain, "check_location_tasks", "**", nullptr, 0},
    {kCommandPlain, "close_all_scenes", "*", nullptr, 0},
    {kCommandPlain, "is_visible", "e*", nullptr, 0},
    {kCommandPlain, "show", "e", nullptr, 0},
    {kCommandPlain, "hide", "e", nullptr, 0},
    {kCommandPlain, "move", "e**", nullptr, 0},
    {kCommandPlain, "set_z", "e*", nullptr, 0},
    {kCommandPlain, "rgba", "e****", nullptr, 0},
    {kCommandPlain, "rotate", "e*", nullptr, 0},
    {kCommandPlain, "blend", "e*", nullptr, 0},
    {kCommandPlain, "clear_focus", "e", nullptr, 0},
    {kCommandPlain, "set_tooltip", "ex", nullptr, 0},
    {kCommandPlain, "set_parent", "ee", nullptr, 0},
    {kCommandPlain, "link_element", "ee", nullptr, 0},
    {kCommandPlain, "unlink_element", "e", nullptr, 0},
    {kCommandPlain, "clone_element", "eX", nullptr, 0},
    {kCommandPlain, "force_inherit_z", "e", nullptr, 0},
    {kCommandPlain, "do", "B", nullptr, 0},
    {kCommandPlain, "after", "*b", nullptr, 0},
    {kCommandPlain, "after_fx", "*b", nullptr, 0},
    {kCommandPlain, "animate", "e***b", nullptr, 0},
    {kCommandPlain, "animate_fx", "e***b", nullptr, 0},
    {kCommandPlain, "after_animate", "eb", nullptr, 0},
    {kCommandPlain, "after_animate_fx", "eb", nullptr, 0},
    {kCommandPlain, "fadein", "e*b", nullptr, 0},
    {kCommandPlain, "fadein_fx", "e*b", nullptr, 0},
    {kCommandPlain, "fadeout", "e*b", nullptr, 0},
    {kCommandPlain, "fadeout_fx", "e*b", nullptr, 0},
    {kCommandPlain, "invert", "e*b", nullptr, 0},
    {kCommandPlain, "invert_fx", "e*b", nullptr, 0},
    {kCommandPlain, "beizer_animate", "e**b", nullptr, 0},
    {kCommandPlain, "beizer_animate_fx", "e**b", nullptr, 0},
    {kCommandPlain, "execute_immediately", "b", nullptr, 0},
    {kCommandPlain, "effect_finish_on_element", "*", nullptr, 0},
    {kCommandPlain, "effect_finish", "*", nullptr, 0},
    {kCommandPlain, "effect_remove", "*", nullptr, 0},
    {kCommandPlain, "effect_move", "e****bb", nullptr, 0},
    {kCommandPlain, "effect_sand", "e***bb", nullptr, 0},
    {kCommandPlain, "effect_explode", "e**bb", nullptr, 0},
    {kCommandPlain, "effect_rotate", "e**bb", nullptr, 0},
    {kCommandPlain, "effect_rotate_to", "e***bb", nullptr, 0},
    {kCommandPlain, "effect_changepage", "eee*bb", nullptr, 0},
    {kCommandPlain, "effect_wobble", "e**", nullptr, 0},
    {kCommandPlain, "effect_wobble_once", "e********", nullptr, 0},
    {kCommandPlain, "effect_rope", "e***bb", nullptr, 0},
    {kCommandPlain, "effect_blackhole", "e***bb", nullptr, 0},
    {kCommandPlain, "effect_rotate_around", "e*****bb", nullptr, 0},
    {kCommandPlain, "effect_brush", "eebb", nullptr, 0},
    {kCommandPlain, "effect_tick", "v**bb", nullptr, 0},
    {kCommandPlain, "effect_stretch", "eee", nullptr, 0},
    {kCommandPlain, "effect_gradient", "e********bb", nullptr, 0},
    {kCommandPlain, "effect_ghostin", "e*b", nullptr, 0},
    {kCommandPlain, "effect_ghostout", "e*b", nullptr, 0},
    {kCommandPlain, "effect_ghostin_fx", "e*b", nullptr, 0},
    {kCommandPlain, "effect_ghostout_fx", "e*b", nullptr, 0},
    {kCommandPlain, "effect_hoverin", "e**b", nullptr, 0},
    {kCommandPlain, "effect_hoverout", "e**b", nullptr, 0},
    {kCommandPlain, "effect_hoverin_fx", "e**b", nullptr, 0},
    {kCommandPlain, "effect_hoverout_fx", "e**b", nullptr, 0},
    {kCommandPlain, "msg", "x**", nullptr, 0},
    {kCommandPlain, "msg_top", "x***", nullptr, 0},
    {kCommandPlain, "particles", "ee*", nullptr, 0},
    {kCommandPlain, "emit", "ee*****", nullptr, 0},
    {kCommandPlain, "pre_emit", "e", nullptr, 0},
    {kCommandPlain, "set_image", "ee", nullptr, 0},
    {kCommandPlain, "get_local_text", "vx", nullptr, 0},
    {kCommandPlain, "set_text", "vxxxxxxxx", nullptr, 0},
    {kCommandPlain, "set_font", "**", nullptr, 0},
    {kCommandPlain, "emit_stop", "*", nullptr, 0},
    {kCommandPlain, "set_input_text", "exxxxxxxx", nullptr, 0},
    {kCommandPlain, "sound", "s***", nullptr, 0},
    {kCommandPlain, "hover_sound", "es*", nullptr, 0},
    {kCommandPlain, "music", "m**", nullptr, 0},
    {kCommandPlain, "pause_all_voice", "*", nullptr, 0},
    {kCommandPlain, "pause_sounds", "*", nullptr, 0},
    {kCommandPlain, "ambiental_sounds", "*", nullptr, 0},
    {kCommandPlain, "control_sound", "s*", nullptr, 0},
    {kCommandPlain, "video", "e***", nullptr, 0},
    {kCommandPlain, "video_seek", "e*", nullptr, 0},
    {kCommandPlain, "video_play", "e**", nullptr, 0},
    {kCommandPlain, "video_pause", "e", nullptr, 0},
    {kCommandPlain, "get_picked_element", "v", nullptr, 0},
    {kCommandPlain, "pick", "vab", nullptr, 0},
    {kCommandPlain, "use", "i*", nullptr, 0},
    {kCommandPlain, "untake", "*", nullptr, 0},
    {kCommandPlain, "inventory_state", "*", nullptr, 0},
    {kCommandPlain, "clear_pan_target", "*", nullptr, 0},
    {kCommandPlain, "sp_animate", "e****", nullptr, 0},
    {kCommandPlain, "sp_set_mix", "e***", nullptr, 0},
    {kCommandPlain, "sp_mix_all", "e*", nullptr, 0},
    {kCommandPlain, "sp_set_skin", "e*", nullptr, 0},
    {kCommandPlain, "sp_show_slot", "e**", nullptr, 0},
    {kCommandPlain, "sp_after_animate", "eb", nullptr, 0},
    {kCommandPlain, "sp_after_loop", "e*", nullptr, 0},
    {kCommandPlain, "sp_after_event", "e**", nullptr, 0},
    {kCommandPlain, "sp_rotate_slot", "e**", nullptr, 0},
    {kCommandPlain, "sp_copy_animation", "e**", nullptr, 0},
    {kCommandPlain, "sp_show_parent_slot", "e**", nullptr, 0},
    {kCommandPlain, "sp_seek", "e*", nullptr, 0},
    {kCommandPlain, "sp_attach_element", "ee*", nullptr, 0},
    {kCommandPlain, "sp_dettach_element", "ee", nullptr, 0},
    {kCommandPlain, "sp_set_speed", "e*", nullptr, 0},
    {kCommandPlain, "sp_load", "e*", nullptr, 0},
    {kCommandPlain, "sp_unload", "e", nullptr, 0},
    {kCommandPlain, "quit", "", nullptr, 0},
    {kCommandPlain, "restart", "c", nullptr, 0},
    {kCommandPlain, "survey", "", nullptr, 0},
    {kCommandPlain, "open_link", "x", nullptr, 0},
    {kCommandPlain, "change_content", "x", nullptr, 0},
    {kCommandPlain, "generate_content", "xxv", nullptr, 0},
    {kCommandPlain, "push_content", "x", nullptr, 0},
    {kCommandPlain, "pop_content", "", nullptr, 0},
    {kCommandPlain, "save_wallpapers", "***", nullptr, 0},
    {kCommandPlain, "save_soundtrack", "", nullptr, 0},
    {kCommandPlain, "screenshoot", "*", nullptr, 0},
    {kCommandPlain, "wpx_rate", "*", nullptr, 0},
    {kCommandPlain, "wpx_tell_friend", "", nullptr, 0},
    {kCommandPlain, "ios_network_state", "*", nullptr, 0},
    {kCommandPlain, "render", "e**", nullptr, 0},
    {kCommandPlain, "set_sprite_animation", "e*", nullptr, 0},
    {kCommandPlain, "elements_by_name", "vx*", nullptr, 0},
    {kCommandPlain, "draw_init", "e", nullptr, 0},
    {kCommandPlain, "draw_eraser", "e*****", nullptr, 0},
    {kCommandPlain, "draw_total_alpha", "ve", nullptr, 0},
    {kCommandPlain, "draw_restore", "e", nullptr, 0},
    {kCommandPlain, "new_untangle_string", "ee", nullptr, 0},
    {kCommandPlain, "clear_untangle_strings", "", nullptr, 0},
    {kCommandPlain, "math", "v*X*X*X*X*X*X*X*X*X*", nullptr, 0},
    {kCommandPlain, "text_to_number", "**", nullptr, 0},
    {kCommandPlain, "in_radius", "******", nullptr, 0},
    {kCommandPlain, "get_distance", "*****", nullptr, 0},
    {kCommandPlain, "get_at_angle", "*****", nullptr, 0},
    {kCommandPlain, "lines_intersect", "********", nullptr, 0},
    {kCommandPlain, "get_scene", "**", nullptr, 0},
    {kCommandPlain, "get_scene_state", "*", nullptr, 0},
    {kCommandPlain, "get_group", "**", nullptr, 0},
    {kCommandPlain, "hash", "v", nullptr, 0},
    {kCommandPlain, "cam_transform", "***", nullptr, 0},
    {kCommandPlain, "call_stack", "", cmdNothing, 0},
    {kCommandPlain, "wpx_give_feedback", "", cmdNothing, 0},
    {kCommandPlain, "wpx_more_games", "", cmdNothing, 0},
    {kCommandPlain, "wpx_isplash", "", cmdNothing, 0},
    {kCommandPlain, "wpx_support", "", cmdNothing, 0},
    {kCommandPlain, "wpx_privacy", "", cmdNothing, 0},
    {kCommandPlain, "wpx_terms", "", cmdNothing, 0},
    {kCommandPlain, "wpx_app_open", "", cmdNothing, 0},
    {kCommandPlain, "wpx_app_install", "", cmdNothing, 0},
    {kCommandPlain, "ios_refresh_wifi_state", "", cmdNothing, 0},
    {kCommandPlain, "ios_force_reset_zoom", "", cmdNothing, 0},
    {kCommandPlain, "breakpoint", "*", cmdNothing, 0},
    {kCommandPlain, "get_tasks_with_no_sound", "*", cmdNothing, 0},
    {kCommandPlain, "wpx_unlock_achievement", "*", cmdNothing, 0},
    {kCommandPlain, "ios_lock_rotation", "*", cmdNothing, 0},
    {kCommandPlain, "ios_smooth_reset_zoom", "*", cmdNothing, 0},
    {kCommandPlain, "get_app_running_time", "*", cmdNothing, 0},
    {kCommandPlain, "is_timestamp_server_time", "*", cmdNothing, 0},
    {kCommandPlain, "fb_share", "*", cmdNothing, 0},
    {kCommandPlain, "wpx_ads", "**", cmdNothing, 0},
    {kCommandPlain, "wpx_report", "**", cmdNothing, 0},
    {kCommandPlain, "wpx_strategy_guide", "**", cmdNothing, 0},
    {kCommandPlain, "ios_device_autolock", "**", cmdNothing, 0},
    {kCommandPlain, "sub_time", "**", cmdNothing, 0},
    {kCommandPlain, "fb_friend_for_lumo_id", "**", cmdNothing, 0},
    {kCommandPlain, "wpx_splash", "***", cmdNothing, 0},
    {kCommandPlain, "get_local_time", "***", cmdNothing, 0},
    {kCommandPlain, "store_to_obj_cloud", "***", cmdNothing, 0},
    {kCommandPlain, "fb_share_detailed", "******", cmdNothing, 0},
    {kCommandPlain, "fb_share_tagged", "******", cmdNothing, 0},
    {kCommandPlain, "wpx_custom_report", "*******", cmdNothing, 0},
    {kCommandPlain, "show_tooltip", "e******", cmdNothing, 0},
    {kCommandPlain, "skip_to", "t", cmdNothing, 0},
    {kCommandPlain, "fb_requests_dialog", "f***", cmdNothing, 0},
    {kCommandPlain, "", "", nullptr, 0},
};

// The table list and the flag that guards its filling are kept together, so whoever reaches the
// list can also reach the flag. The list holds pointers only: a table has to stay alive and in
// place for as long as lookups can happen, because found rows point straight into it.
struct TableList {
    EArray<HoScriptCommandDescription*> tables;
    // Passed to std::call_once, which lets one caller do the registration while concurrent callers
    // wait for it to finish. It must not be used again from inside the registration itself, as the
    // nested call would wait on its own caller.
    std::once_flag registered;
};

// Gives access to the list without registering anything. registerOnce and insertCommandTableSlot
// depend on that, since both run while the registration is still in progress.
TableList& tableList()
{
    // A function-local static is built on first use, so the list exists even when another file's
    // static initialiser is the first to ask for it. The language also makes this first
    // construction happen once across threads.
    static TableList list;
    return list;
}

// Interns every row name (so that a row's name pointer is the interned
// pointer of its word) and sets the signature lengths, up to the empty row.
void prepareTable(HoScriptCommandDescription* table)
{
    // Row names start as plain literals and are replaced by the string table's own pointers.
    // findCommandDescription compares pointers, so a row that skipped this step would not be found
    // by its word. The rows are written to, so a table cannot be constant data.
    HoStringTable& names = gameStringTable();
    // The walk has no row count and stops at a null or empty name, so every table needs such a
    // closing row. Without it the loop would run on past the array.
    for (HoScriptCommandDescription* row = table; row->name != nullptr && row->name[0] != '\0'; ++row) {
        row->name = names.internString(row->name);
        uint32_t length = 0;
        // A null signature counts as length 0, just like an empty one. For "if" the signature
        // "*x*bxb" gives 6, which replaces the 0 written in the row's initialiser.
        while (row->signature != nullptr && row->signature[length] != '\0')
            ++length;
        row->signatureLength = length;
    }
}

// The body of the one-time registration. Anything called from here has to stay away from
// registerCoreCommandTable, directly or through a lookup, because the flag is still held.
void registerOnce()
{
    TableList& list = tableList();
    // Set before the first insertion so that it is already in force when the core table's slot is
    // made.
    list.tables.setGrowStep(10);
    // The names are interned before the table enters the list, so a table reached through the list
    // after registration can be searched by pointer at once.
    prepareTable(g_coreTable);
    // Index 0 puts the core table in front of a slot that was inserted before registration. The
    // helper works on the list directly and does not register, which is why it can be used here.
    HoScriptCommandDescription** slot = insertCommandTableSlot(0);
    *slot = g_coreTable;
    // Runs last, when the names and signature lengths are ready. The installer can call
    // setCommandHandler and setCommandHandlerChooser, which go to the core array directly, but not
    // findCommandDescription, appendCommandTable or coreCommandTable, which would enter the
    // registration again. With no installer the rows keep the handlers from their initialisers.
    if (g_handlerInstaller != nullptr)
        g_handlerInstaller();
}

} // namespace

// Makes room for a table at a position and leaves it to the caller to store the pointer. It
// neither registers the core table nor prepares the rows: a table stored this way needs interned
// names and signature lengths already set. The position matters, because lookups search the tables
// in list order.
HoScriptCommandDescription** insertCommandTableSlot(int32_t index)
{
    EArray<HoScriptCommandDescription*>& tables = tableList().tables;
    // A negative index changes nothing and yields null, so a caller with a computed index has to
    // check the result before writing through it.
    if (index < 0)
        return nullptr;
    // Tables at and after the index move up by one. With tables A and B, inserting at 1 leaves B
    // at index 2 and the new slot between them.
    tables.insertAt(index);
    // The result points into the list's own storage, so store the table through it right away: a
    // later insertion can shift the elements and leave the pointer at another slot.
    return &tables[index];
}

// Adds a further table behind those already listed. The table is kept by pointer and its names are
// rewritten in place, so it has to be writable, end with an empty-named row and outlive the
// lookups.
void appendCommandTable(HoScriptCommandDescription* table)
{
    // Registering first keeps the core table ahead of the appended one. If both define the same
    // word, the core row is therefore the one found.
    registerCoreCommandTable();
    // Done before the table is listed, so its names are already interned when a lookup first
    // reaches it.
    prepareTable(table);
    EArray<HoScriptCommandDescription*>& tables = tableList().tables;
    // The current count as index means the end of the list: with only the core table present the
    // count is 1 and the new table lands at index 1.
    HoScriptCommandDescription** slot = insertCommandTableSlot(tables.count());
    *slot = table;
}

// Only stores the pointer. The installer is read once, during registration, so one set after the
// first lookup, append or coreCommandTable call is never run. Null means that no installer runs.
void setCommandHandlerInstaller(void (*installer)())
{
    g_handlerInstaller = installer;
}

// Can be called any number of times; calls after the first find the flag set and do no work. The
// functions here that need prepared rows begin with it, so their callers need no set-up call of
// their own.
void registerCoreCommandTable()
{
    TableList& list = tableList();
    std::call_once(list.registered, registerOnce);
}

// Expects a pointer that came from gameStringTable. The same spelling at another address is not
// matched; use findCommandByWord for ordinary text. The result is the row itself and not a copy,
// so a handler set later is visible through a description that was handed out earlier.
HoScriptCommandDescription* findCommandDescription(const char* internedName)
{
    registerCoreCommandTable();
    if (internedName == nullptr)
        return nullptr;
    const EArray<HoScriptCommandDescription*>& tables = tableList().tables;
    // The first match wins, so the order of the list decides which row serves a word that several
    // tables define.
    for (int32_t t = 0; t < tables.count(); ++t) {
        HoScriptCommandDescription* row = tables[t];
        // Skips a slot that holds no table, since the row loop below would otherwise read through
        // a null pointer.
        if (row == nullptr)
            continue;
        // One pointer comparison per row is enough, because equal words share one interned
        // pointer. The empty-named row ends this table and the search goes on with the next.
        for (; row->name != nullptr && row->name[0] != '\0'; ++row)
            if (row->name == internedName)
                return row;
    }
    return nullptr;
}

// Takes text from any buffer, finds its interned form and searches by that pointer.
HoScriptCommandDescription* findCommandByWord(const char* word)
{
    // Has to come before the string lookup: until registration has interned the row names, even a
    // core word such as "set" could be missing from the string table.
    registerCoreCommandTable();
    if (word == nullptr)
        return nullptr;
    // A word without an entry cannot be a command, as the names of prepared tables are all
    // interned, so the tables are not searched. An entry alone proves nothing, because other
    // strings are interned too; findCommandDescription then returns null for a word that names no
    // row.
    HoStringTableEntry* entry = gameStringTable().findStringTableEntry(word);
    return entry != nullptr ? findCommandDescription(entry->text) : nullptr;
}

// Starts at 1 while commands and blocks start at 0, so their first check already differs and makes
// them choose a handler. If an installer sets three handlers, the number goes from 1 to 4; a
// command that chose under 4 keeps its handler until a later change makes it 5.
uint32_t commandHandlerGeneration = 1;

namespace {

// The choosers of the core rows, by row index.
HoScriptCommandHandlerChooser g_coreChoosers[kCoreCommandRowCount + 1] = {};

} // namespace

// Attaches a chooser to a core row; rows of appended tables are not searched. Passing null removes
// the chooser. The result tells whether the name was found, and a miss leaves the generation
// alone, so no command chooses again for nothing.
bool setCommandHandlerChooser(const char* name, HoScriptCommandHandlerChooser chooser)
{
    if (name == nullptr)
        return false;
    // Tests only for an empty name, not a null one, so the core table's last row must keep "" as
    // its name.
    for (HoScriptCommandDescription* row = g_coreTable; row->name[0] != '\0'; ++row) {
        // Compares characters, so it works the same before and after the names are interned and
        // accepts a name from any buffer.
        if (std::strcmp(row->name, name) == 0) {
            // The chooser array runs parallel to the core table, and the row's distance from the
            // table start is its index: "include" is 0, "init" 1 and "fun" 2. Inserting or moving
            // rows therefore needs no change here.
            g_coreChoosers[row - g_coreTable] = chooser;
            // Makes every handler chosen so far count as outdated, including those of other rows.
            // Commands pick the change up at their next check, without anyone having to visit
            // them.
            ++commandHandlerGeneration;
            return true;
        }
    }
    return false;
}

// Accepts a row of any table, or null, and gives null unless it is a core row with a chooser set.
HoScriptCommandHandlerChooser commandHandlerChooser(const HoScriptCommandDescription* row)
{
    // The addresses are compared as integers because the row may belong to another array, and C++
    // gives no dependable order for pointers into different arrays.
    const auto address = reinterpret_cast<uintptr_t>(row);
    const auto first = reinterpret_cast<uintptr_t>(g_coreTable);
    // A null row becomes an address below the table and is turned away here as well. The upper
    // limit leaves out the closing empty row, which no command uses.
    if (address < first || address >= first + sizeof(HoScriptCommandDescription) * kCoreCommandRowCount)
        return nullptr;
    // Turns the byte distance back into a row index. The "task" row lies three row sizes from the
    // start, so the division gives 3, the same index that setCommandHandlerChooser used when
    // storing.
    return g_coreChoosers[(address - first) / sizeof(HoScriptCommandDescription)];
}

// Replaces the handler of a core row; a null handler leaves the row to parse and bind with nothing
// to run. It deliberately does not register, so the installer can call it during registration.
// False means that the name was null or no core row has it.
bool setCommandHandler(const char* name, HoScriptCommandHandler handler)
{
    // Compares the characters: this runs during registration too, and may
    // run before the row names are interned.
    if (name == nullptr)
        return false;
    for (HoScriptCommandDescription* row = g_coreTable; row->name[0] != '\0'; ++row) {
        if (std::strcmp(row->name, name) == 0) {
            row->handler = handler;
            // Needed because commands keep their own copy of the chosen handler. Without a new
            // generation, commands that are already bound would go on running the old one.
            ++commandHandlerGeneration;
            return true;
        }
    }
    return false;
}

// Registers first, so the caller gets rows with interned names, signature lengths and installed
// handlers. Walk the result up to the empty-named row. It must not be called from the installer,
// which runs inside that same registration.
HoScriptCommandDescription* coreCommandTable()
{
    registerCoreCommandTable();
    return g_coreTable;
}

// Gives a row a real handler that has no effect. Such a row is thereby distinct from one whose
// handler is null, which a block skips when it runs.
void cmdNothing(HoScriptContext*, HoScriptCommand*) {}
