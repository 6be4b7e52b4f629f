#pragma once

// Two-way branches on what a value is or on geometry: the kind tests
// "if_task" .. "if_linked", "if_parent", "if_type", "in_element" and
// "is_collided". Each runs its then-block or, when given, its else-block in
// the current local frame.

class HoScriptCommand;
class HoScriptContext;
class ESceneElement;

void cmdIfTask(HoScriptContext* context, HoScriptCommand* command);
void cmdIfElement(HoScriptContext* context, HoScriptCommand* command);
void cmdIfNumber(HoScriptContext* context, HoScriptCommand* command);
void cmdIfGroup(HoScriptContext* context, HoScriptCommand* command);
void cmdIfSound(HoScriptContext* context, HoScriptCommand* command);
void cmdIfScene(HoScriptContext* context, HoScriptCommand* command);
void cmdIfFunction(HoScriptContext* context, HoScriptCommand* command);
void cmdIfArray(HoScriptContext* context, HoScriptCommand* command);
void cmdIfSignal(HoScriptContext* context, HoScriptCommand* command);
void cmdIfParticle(HoScriptContext* context, HoScriptCommand* command);
void cmdIfVideo(HoScriptContext* context, HoScriptCommand* command);
void cmdIfLinked(HoScriptContext* context, HoScriptCommand* command);
void cmdIfParent(HoScriptContext* context, HoScriptCommand* command);
void cmdIfType(HoScriptContext* context, HoScriptCommand* command);
void cmdInElement(HoScriptContext* context, HoScriptCommand* command);
void cmdIsCollided(HoScriptContext* context, HoScriptCommand* command);

// Whether two elements' turned rectangles (their computed position, size,
// pivot and angle) touch: some corner of `b` lies inside `a`, or some edge
// of `a` crosses some edge of `b`. Corners of `a` inside `b` are not looked
// for, so a rectangle wholly inside another collides only as `b`. Needs the
// sine tables (buildSineTables).
bool elementsCollide(ESceneElement* a, ESceneElement* b);

// Installs the handlers above into the core table.
void registerBranchCommandHandlers();
