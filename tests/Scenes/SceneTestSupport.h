/*
 * Wires a scene to a script host and turns what the scene holds into text. StagedScene initializes
 * the scene before it creates the script context, and loadFile then reads the file named by the
 * folder and local name the scene keeps. dumpScene walks elements, tracks, groups and media
 * records in their stored order, so a change of order shows in the text as well as a change of
 * value.
 */
#pragma once

// Scenes for tests: a scene with its script context and an optional content,
// scene files written into a scratch data folder, and a text dump of what a
// scene holds so that two loads can be compared.

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "Content/HoContent.h"
#include "Engine/System/KLog.h"
#include "Framework/DataFolderSupport.h"
#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "Scenes/ESceneIdleMotion.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"

namespace scenetest {

using testsupport::name;

// A scene of a content (or of none) with a script context on a test host.
class StagedScene {
public:
    explicit StagedScene(const std::string& sceneName, const std::string& folder, HoContent* content = nullptr) :
        scene(content)
    {
        scene.initialize(sceneName.c_str(), folder.c_str());
        // The context is handed the addresses of both members and the host's list takes the
        // scene's, so a StagedScene has to stay in place while they are in use.
        scene.scriptContext = new HoScriptContext(&host, &scene);
        host.scenes.push_back(&scene);
    }
    // Reads the scene's own file (its folder and local name).
    void loadFile() { scene.loadSceneFile(name(scene.folder.c_str()), scene.localName); }

    // Declared before the scene, so it is built first and destroyed last: the host still exists
    // while the scene is taken down.
    scripttest::TestHost host;
    HoScene scene;
};

// Numbers go through %g, which keeps six significant digits: 0.1234567 and 0.1234568 both read
// 0.123457 and compare as equal. A text stands in single quotes, and anything else, a text with a
// null pointer included, becomes "-".
inline std::string number(const EValue& value)
{
    if (!value.isNumber())
        return value.type == vtText && value.payload.text != nullptr ? std::string("'") + value.payload.text + "'"
                                                                     : "-";
    char text[32];
    // The longest results, such as -1.23457e-308, take 13 characters, so 32 leave ample room.
    std::snprintf(text, sizeof text, "%g", double(value.payload.number));
    return text;
}

// Everything the scene file reader puts into a scene, as text.
inline std::string dumpScene(HoScene& scene)
{
    std::ostringstream out;
    for (ESceneElement* e : scene.elements) {
        // Null names are replaced because streaming a null char pointer is undefined behaviour.
        out << "element " << (e->name ? e->name : "?") << " source " << (e->sourceName ? e->sourceName : "-")
            << " parent " << (e->parentName ? e->parentName : "-") << "\n";
        out << "  size " << e->baseWidth << " " << e->baseHeight << " pivot " << number(e->absolute.pivotX) << " "
            << number(e->absolute.pivotY) << "\n";
        out << "  values x " << number(e->x) << " y " << number(e->y) << " z " << number(e->z) << " sx "
            << number(e->sx) << " sy " << number(e->sy) << " angle " << number(e->angle) << " a " << number(e->a)
            << " play " << number(e->play) << " rgb " << number(e->r) << " " << number(e->g) << " " << number(e->b)
            << " index " << number(e->index) << " active " << number(e->active) << "\n";
        out << "  timeline " << e->timelineLength << " inherit ";
        for (bool flag : e->inheritFlags)
            out << (flag ? '1' : '0');
        out << " parallax " << e->parallaxAmount << " " << e->parallaxX << " " << e->parallaxY << " "
            << e->parallaxSmoothing << "\n";
        const ESceneElementWarp& w = e->warpSettings;
        // The cast keeps the mode a number in the text; a byte-sized type would be streamed as a
        // character.
        out << "  warp " << w.columns << " " << w.columnSpeed << " " << w.columnAmplitude << " " << w.rows << " "
            << w.rowSpeed << " " << w.rowAmplitude << " " << int(w.shadingMode) << " " << w.shadingColour << "\n";
        out << "  text " << number(e->textKey) << " font " << e->fontIndex << " " << e->textCentred << " "
            << number(e->textColorR) << " " << number(e->textColorG) << " " << number(e->textColorB) << " "
            << e->textRotates << e->textQuadOnly << " " << e->textOutlineSize << " " << e->textQuadFlag << " "
            << e->textOutlineMode << " " << e->textBlockFlag << e->textScales << "\n";
        out << "  hotspots " << e->hotspotCount;
        // The brackets keep the polygons apart, so two of three points read differently from one
        // of six.
        for (int32_t p = 0; p < e->hotspotCount; ++p) {
            out << " [";
            for (int32_t i = 0; i < e->hotspots[p].count; ++i)
                out << " " << e->hotspots[p].points[i].x << "," << e->hotspots[p].points[i].y;
            out << " ]";
        }
        out << "\n";
        if (e->renderable != nullptr) {
            out << "  picture kind " << e->renderable->kind() << " name "
                << (e->renderable->name() ? e->renderable->name() : "-") << " blend " << int(e->renderable->blendMode());
            // static_cast checks nothing at run time, so the kind has to be tested before the
            // picture's own values are read.
            if (e->renderable->kind() == kRenderablePicture) {
                auto* image = static_cast<HoSceneImage*>(e->renderable);
                out << " grid " << int(image->columns()) << "x" << int(image->rows()) << " first "
                    << int(image->startFrame()) << " fps " << image->framesPerSecond() << " delay "
                    << image->startDelay();
            }
            out << "\n";
        }
        // The line is left out without an idle motion, so a motion with all settings at zero still
        // differs from none.
        if (e->idleMotion != nullptr) {
            const ESceneIdleMotionSettings& m = e->idleMotion->settings();
            out << "  idle " << m.enabled << " " << m.swingPeriod << " " << m.swingAmplitude << " " << m.swingRandom
                << " " << m.scalePeriod << " " << m.scaleAmountX << " " << m.scaleAmountY << " " << m.scaleRandom
                << " " << m.moveEasing << " " << m.movePeriod << " " << m.moveRangeX << " " << m.moveRangeY << " "
                << m.moveRandomX << " " << m.moveRandomY << " " << m.alphaPeriod << " " << m.alphaAmount << " "
                << m.alphaRandom << "\n";
        }
    }
    // Keys are written as time:value. The capacity at the end makes two tracks with equal keys but
    // different room compare as different.
    for (ESceneElementProperty* track : scene.tracks) {
        out << "track of " << (track->element() ? track->element()->name : "?") << " keys";
        for (int32_t k = 0; k < track->keyCount(); ++k)
            out << " " << track->keyTimes()[k] << ":" << track->keyValues()[k];
        out << " room " << track->capacity() << "\n";
    }
    for (ESceneGroup* group : scene.groups) {
        out << "group " << group->name << " " << group->fileValue1 << " " << group->fileValue2 << ":";
        for (ESceneElement* member : group->members)
            out << " " << member->name;
        out << "\n";
    }
    for (const HoSceneMediaRecord& record : scene.mediaRecords)
        out << "media " << record.kind << " " << (record.element ? record.element->name : "?") << " " << record.path
            << " " << record.secondPath << "\n";
    return out.str();
}

// Searches the whole early log buffer for an exact, case-sensitive piece of text, so a line logged
// before the step under test matches too.
inline bool logHas(const std::string& text)
{
    return logEarlyBuffer().find(text) != std::string::npos;
}

} // namespace scenetest
