#pragma once

// HUD messages, picture swaps, texts and fonts, text-entry fields and
// particle emitters: "msg", "msg_top", "set_image", "get_local_text",
// "set_text", "set_font", "set_input_text", "particles", "emit", "pre_emit"
// and "emit_stop".
//
// Parameters of the wrong kind count as absent: the command then does
// nothing or takes its default. Nothing is logged. Commands that reach the
// HUD, the pictures or the emitters do nothing in a script whose scene
// belongs to no content. Durations are seconds, turned into ticks rounded
// half away from zero.

class HoScriptCommand;
class HoScriptContext;

// "msg" text duration argument: nothing while an "on_dummy_use" block runs.
// The duration defaults to "hud.msg.default_time" (else 6 s). The system
// scene's "msg_show" (when it has a body and the duration is above 0 ticks)
// gets the argument, then its "on_show_bbt" runs, then the HUD shows the
// text (the empty text when it is not a text).
void cmdMsg(HoScriptContext* context, HoScriptCommand* command);
// "msg_top" text element image-element duration: "msg_show" as "msg" (with
// the image element as its argument); when both elements are given the
// element shows the image element's picture (the speaker face); the HUD
// shows the text as a top message.
void cmdMsgTop(HoScriptContext* context, HoScriptCommand* command);
// "set_image" element image-element: the element shows the image element's
// picture, its own picture kept; without an image element it shows its own
// picture again. Under "#runtime_loading" 1 a picture is locked while it is
// borrowed.
void cmdSetImage(HoScriptContext* context, HoScriptCommand* command);
// "get_local_text" out key: the key's localized text (UTF-8, interned), or a
// text value without text when the key is unknown.
void cmdGetLocalText(HoScriptContext* context, HoScriptCommand* command);
// "set_text" out parts...: the text forms of up to 8 parts joined without
// separators, interned.
void cmdSetText(HoScriptContext* context, HoScriptCommand* command);
// "set_font" element index: the element holds the font of that index (1 by
// default, and when the index names no font), releasing the one it held.
void cmdSetFont(HoScriptContext* context, HoScriptCommand* command);
// "set_input_text" element parts...: the element's text-entry field becomes
// active and focused and takes the joined text (cut to what it holds); the
// scene variable "#" + element name gets the field's text.
void cmdSetInputText(HoScriptContext* context, HoScriptCommand* command);
// "particles" element definition-element fade-time: the element's running
// emitter fades out over fade-time seconds (50 by default), and a new one of
// the definition (a running emitter's definition for an element outside the
// "particles" scene) starts on the element. Without a definition element
// the emitter only fades out.
void cmdParticles(HoScriptContext* context, HoScriptCommand* command);
// "emit" definition place x y attach emitting layer: a free emitter of the
// definition at the place element's position plus (x, y); attached (attach
// exactly 1) it follows the place element. Looping when emitting is at least
// 0.5; drawn at the layer (-1, the default: with the script's scene's
// particles). "emit_stop" on the place element (attached) or the definition
// element (fixed) stops it.
void cmdEmit(HoScriptContext* context, HoScriptCommand* command);
// "pre_emit" element: the element's running emitter shows a full cloud at
// once.
void cmdPreEmit(HoScriptContext* context, HoScriptCommand* command);
// "emit_stop" element: every free emitter started for the element ends.
void cmdEmitStop(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerMessageCommandHandlers();
