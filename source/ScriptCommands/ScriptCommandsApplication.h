#pragma once

// Commands that reach beyond the running scene: quitting and restarting the
// game, opening links, switching, generating, pushing and popping contents,
// screenshots, wallpapers and the soundtrack copied to the player folder,
// and the publisher stubs. File-system failures are silent; misuse is
// reported as a script error.

#include <string>

class HoScriptCommand;
class HoScriptContext;

// "quit": the game ends after this frame; the next start opens the
// content's own first scene.
void cmdQuit(HoScriptContext* context, HoScriptCommand* command);
// "restart" scene: the core is rebuilt after this frame and opens the scene
// (none: the content's own first scene).
void cmdRestart(HoScriptContext* context, HoScriptCommand* command);
// "open_link" key: opens the "links.cfg" entry of the key; an unknown key
// opens the maker's page ("maker_page" of "links.cfg") and logs why. Only
// http, https and mailto links are opened (isWebLink).
void cmdOpenLink(HoScriptContext* context, HoScriptCommand* command);
// "survey": opens "survey_link" of "links.cfg".
void cmdSurvey(HoScriptContext* context, HoScriptCommand* command);

// "change_content" name: the current content's own name fires
// "content_loaded" at once and warns; a known content is loaded on the
// loader thread; an unknown one is reported.
void cmdChangeContent(HoScriptContext* context, HoScriptCommand* command);
// "generate_content" name original scenes: a content made of the named
// scene families of the original content; an entry of that name is reused.
void cmdGenerateContent(HoScriptContext* context, HoScriptCommand* command);
// "push_content" name: keeps the current content aside (its music stopped)
// and loads the named one.
void cmdPushContent(HoScriptContext* context, HoScriptCommand* command);
// "pop_content": brings the pushed content back.
void cmdPopContent(HoScriptContext* context, HoScriptCommand* command);

// "screenshoot" flag: the screen as a PNG in the player folder, named after
// the content and scene when the flag is a non-zero number.
void cmdScreenshoot(HoScriptContext* context, HoScriptCommand* command);
// "save_wallpapers" base number size: copies
// "CE/wallpapers/<base>_wallpaper0<number>_<size name>.jpg" of the data
// folder into the player folder, then calls "on_wallpaper_saved".
void cmdSaveWallpapers(HoScriptContext* context, HoScriptCommand* command);
// "save_soundtrack": copies the files of "CE/soundtrack" into the player
// folder's "soundtrack", then calls "on_soundtrack_saved".
void cmdSaveSoundtrack(HoScriptContext* context, HoScriptCommand* command);

// "wpx_rate", "wpx_tell_friend": a log line each. "ios_network_state" var:
// the variable becomes 1.
void cmdWpxRate(HoScriptContext* context, HoScriptCommand* command);
void cmdWpxTellFriend(HoScriptContext* context, HoScriptCommand* command);
void cmdIosNetworkState(HoScriptContext* context, HoScriptCommand* command);

// The size name of a wallpaper size index 1..6 ("800x600" ... "1920x1080"),
// or null outside that range.
const char* wallpaperSizeName(int index);
// The player folder "<documents>/<safe game name>CE", created when missing
// (empty without a core).
std::string playerFolder();

// Installs the handlers above into the core table.
void registerApplicationCommandHandlers();
