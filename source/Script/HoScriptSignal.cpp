/*
 * Puts a script signal into its idle state and answers reads of its properties by name. The scene
 * is fetched from the owning context at each read.
 */
#include "Script/HoScriptSignal.h"

#include "Framework/HoStringTable.h"
#include "Script/HoScriptContext.h"

void HoScriptSignal::init(HoScriptContext* owner, const char* signalName)
{
    context = owner;
    name = signalName;
    nameValue.setText(signalName);
    selfValue.setObject(this, vtSignal);
    fired = false;
    fireNext = false;
    waitedOn = false;
    countdown = 0;
    activeValue.setNumber(1.0f);
}

EValue* HoScriptSignal::getProperty(const char* propertyName)
{
    static const char* const nameKey = gameStringTable().internString("name");
    static const char* const sceneKey = gameStringTable().internString("scene");
    static const char* const activeKey = gameStringTable().internString("active");
    // Names are compared as pointers, so the caller must pass a string interned in the game's
    // string table; an equal text at another address gets null.
    if (propertyName == nameKey)
        return &nameValue;
    if (propertyName == sceneKey)
        return context != nullptr ? context->sceneValue() : nullptr;
    if (propertyName == activeKey)
        return &activeValue;
    return nullptr;
}
