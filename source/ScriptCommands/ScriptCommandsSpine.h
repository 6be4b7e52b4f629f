#pragma once

// The "sp_" commands: an element's Spine skeleton loaded and unloaded,
// animations played and mixed, skins, speed, slots shown, hidden and turned,
// elements attached to slots, and script code bound to the end of an
// animation, to each loop and to named animation events.
//
// Every command first resolves its first value to an element. Misuse is
// reported as a script error ("Something is wrong with the element",
// "Not spine element.", "There is no name", "Cannot find animation: "...).

class HoScriptCommand;
class HoScriptContext;

void cmdSPLoad(HoScriptContext* context, HoScriptCommand* command);
void cmdSPUnload(HoScriptContext* context, HoScriptCommand* command);
void cmdSPAnimate(HoScriptContext* context, HoScriptCommand* command);
void cmdSPSetMix(HoScriptContext* context, HoScriptCommand* command);
void cmdSPMixAll(HoScriptContext* context, HoScriptCommand* command);
void cmdSPSetSkin(HoScriptContext* context, HoScriptCommand* command);
void cmdSPShowSlot(HoScriptContext* context, HoScriptCommand* command);
void cmdSPShowParentSlot(HoScriptContext* context, HoScriptCommand* command);
void cmdSPRotateSlot(HoScriptContext* context, HoScriptCommand* command);
void cmdSPSetSpeed(HoScriptContext* context, HoScriptCommand* command);
void cmdSPAfterAnimate(HoScriptContext* context, HoScriptCommand* command);
void cmdSPAfterLoop(HoScriptContext* context, HoScriptCommand* command);
void cmdSPAfterEvent(HoScriptContext* context, HoScriptCommand* command);
void cmdSPSeek(HoScriptContext* context, HoScriptCommand* command);
void cmdSPCopyAnimation(HoScriptContext* context, HoScriptCommand* command);
void cmdSPAttachElement(HoScriptContext* context, HoScriptCommand* command);
void cmdSPDettachElement(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerSpineCommandHandlers();
