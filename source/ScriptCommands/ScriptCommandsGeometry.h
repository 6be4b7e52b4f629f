#pragma once

// The commands that compute a value and store it into an out parameter
// (resolved for writing, so a missing variable is made): "math" with
// precedence, "text_to_number", "hash", distances, angles and segment
// intersections between elements or points, an element's position under
// its scene's camera, and the look-ups of groups, scenes and the transition
// state. A point parameter is either an element (its drawn centre "cx",
// "cy") or two numbers; a parameter that is not a number reads 0.
//
// Main thread only, like every command handler.

class HoScriptCommand;
class HoScriptContext;

void cmdMath(HoScriptContext* context, HoScriptCommand* command);
void cmdTextToNumber(HoScriptContext* context, HoScriptCommand* command);
void cmdHash(HoScriptContext* context, HoScriptCommand* command);
void cmdCamTransform(HoScriptContext* context, HoScriptCommand* command);
void cmdInRadius(HoScriptContext* context, HoScriptCommand* command);
void cmdGetDistance(HoScriptContext* context, HoScriptCommand* command);
void cmdGetAtAngle(HoScriptContext* context, HoScriptCommand* command);
void cmdLinesIntersect(HoScriptContext* context, HoScriptCommand* command);
void cmdGetGroup(HoScriptContext* context, HoScriptCommand* command);
void cmdGetScene(HoScriptContext* context, HoScriptCommand* command);
void cmdGetSceneState(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerGeometryCommandHandlers();
