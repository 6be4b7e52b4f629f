#pragma once

// The sound, music and video commands: sounds played, stopped and paused,
// the content's music chosen, an element's hover sound, and element videos
// started, sought, played over a range and paused.
//
// Commands on elements without a video and on sounds without an engine
// sound do nothing. Only the two video messages are reported as script
// errors ("%s: Video not loaded. Video speed cannot be set until video is
// loaded.", "Missing or invalid frame number").

class HoScriptCommand;
class HoScriptContext;

void cmdSound(HoScriptContext* context, HoScriptCommand* command);
void cmdHoverSound(HoScriptContext* context, HoScriptCommand* command);
void cmdMusic(HoScriptContext* context, HoScriptCommand* command);
void cmdPauseAllVoice(HoScriptContext* context, HoScriptCommand* command);
void cmdPauseSounds(HoScriptContext* context, HoScriptCommand* command);
void cmdControlSound(HoScriptContext* context, HoScriptCommand* command);
void cmdAmbientalSounds(HoScriptContext* context, HoScriptCommand* command);
void cmdVideo(HoScriptContext* context, HoScriptCommand* command);
void cmdVideoSeek(HoScriptContext* context, HoScriptCommand* command);
void cmdVideoPlay(HoScriptContext* context, HoScriptCommand* command);
void cmdVideoPause(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerSoundCommandHandlers();
