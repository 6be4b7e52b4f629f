#include "Content/HoContent.h"

#include "Engine/Input/KInput.h"
#include "Framework/HoEngine.h"
#include "Framework/HoGame.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"

void HoContent::render()
{
    ++renderCount;
    if (observer != nullptr)
        observer(this, "render");
}

void HoContent::update()
{
    ++updateCount;
    int32_t steps = 0;
    if (m_runOneStep) {
        steps = 1;
        m_runOneStep = false;
    } else if (m_core != nullptr && m_core->getGame() != nullptr) {
        steps = m_core->getGame()->getStepCount();
    }
    for (int32_t i = 0; i < steps; ++i) {
        ++stepCount;
        if (m_core != nullptr) {
            m_core->applyOptions();
            if (HoResourceManager* manager = m_core->getResourceManager())
                manager->unloadFinishedSounds();
        }
        if (observer != nullptr)
            observer(this, "step");
        setLeftPressLatch(false);
        setRightPressLatch(false);
    }
}
