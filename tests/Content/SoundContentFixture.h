#pragma once

// A content over a package of sounds (a voice line and two musics made by
// sox and oggenc) on a core with a game, for the music player and the sound
// commands: scenes made here, options set by the test, the music player
// stepped tick by tick.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Content/ContentTestSupport.h"
#include "Content/HoContent.h"
#include "Engine/Sound/KSound.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Platform/Audio/AudioDevice.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"
#include "TestSupport.h"

namespace soundtest {

using scripttest::intern;

class RunningHost : public HoSoundHost {
public:
    bool isContentRunning() override { return true; }
    float musicFactor() override { return 1.0f; }
    float optionValue(const char*) override { return 1.0f; }
    void reportError(const char*) override {}
};

// A content over a package holding a voice line (made by sox and oggenc);
// the test makes its scenes, sets the options and steps the music player
// tick by tick, recording the volume it hands the music.
class SoundContent {
public:
    static std::string tone()
    {
        testsupport::TempDir dir;
        if (testsupport::runCommand("sox -n -r 22050 -c 1 -b 16 tone.wav synth 2 sine 440 && "
                                    "oggenc -Q -o tone.ogg tone.wav",
                                    dir.path()) != 0)
            return {};
        return testsupport::readFile(dir / "tone.ogg");
    }

    explicit SoundContent(const std::string& ogg, std::map<std::string, std::string> files = {})
        : fixture(withSounds(ogg, std::move(files)))
    {
        platform::setAudioClock(platform::AudioClock::Manual);
        setSoundHost(&host);
        content = &fixture.make();
        fixture.core->setCurrentContent(content);
        content->sceneStack().setFadeAlpha(1.0f);
        HoResourceManager* manager = fixture.core->getResourceManager();
        theme = getSound(manager, "data/music/theme", false);
        other = getSound(manager, "data/music/other", false);
        voice = getSound(manager, "data/voice/hello!", true);
        HoContent::lastMusicSceneFactor = 1.0f;
        option(kOptionMusic) = 1.0f;
        option(kOptionVoice) = 1.0f;
    }
    ~SoundContent()
    {
        if (voice != nullptr)
            voice->stop();
        fixture.core->setCurrentContent(nullptr);
        // The scenes' scripts give their held sounds back to the content.
        show(nullptr);
        scenes.clear();
        fixture.content.reset();
        setSoundHost(nullptr);
    }

    static std::map<std::string, std::string> withSounds(const std::string& ogg, std::map<std::string, std::string> files)
    {
        for (const char* path : {"data/voice/hello.ogg", "data/music/theme.ogg", "data/music/other.ogg",
                                 "data/sounds/rain.ogg", "data/sounds/click.ogg"})
            files.emplace(path, ogg);
        return files;
    }

    float& option(HoOption which)
    {
        EValue& value = fixture.core->getGame()->option(which);
        value.setNumber(value.numberOr(0.0f));
        return value.payload.number;
    }
    void setFadeOff(bool on) { fixture.core->getGame()->reservedOption().setNumber(on ? 1.0f : 0.0f); }

    HoScene* scene(const char* name, bool gameplay, HoSound* music = nullptr, HoScene* parent = nullptr)
    {
        auto made = std::make_unique<HoScene>(content);
        made->initialize(intern(name), intern("data/test"));
        made->scriptContext = new HoScriptContext(content, made.get());
        made->isGameplay = gameplay;
        made->parent = parent;
        if (music != nullptr)
            made->scriptContext->getVariable(intern("#background_music"))->value->setObject(music, vtSound);
        scenes.push_back(std::move(made));
        return scenes.back().get();
    }
    // Runs the lines once in the scene's script.
    static void run(HoScene* scene, const std::string& lines)
    {
        HoScriptContext* context = scene->scriptContext;
        HoScriptBlock* block = context->newBlock(false);
        context->parseScriptText(lines.c_str(), block, "lines", false);
        HoScriptBlock::bindNames(block, context);
        HoScriptRunScope scope(context->host());
        HoScriptBlock::run(block, context);
    }
    static ESceneElement* element(HoScene* scene, const char* name)
    {
        auto* made = new ESceneElement();
        made->initialize(scene, name);
        return scene->addElement(made);
    }
    static void set(HoScene* scene, const char* name, float value)
    {
        scene->scriptContext->getVariable(intern(name))->value->setNumber(value);
    }
    void show(HoScene* scene)
    {
        content->setCurrentScene(scene);
        content->setActiveScene(scene);
    }
    // Starts `music` and runs it up to its full volume.
    void playAtFullVolume(HoScene* scene)
    {
        show(scene);
        content->requestSceneMusic(scene);
        step(400);
    }
    // Ticks; the volumes handed to the music (current volume × factor).
    std::vector<float> step(int count)
    {
        std::vector<float> volumes;
        for (int i = 0; i < count; ++i) {
            content->updateMusic();
            volumes.push_back(content->music != nullptr ? content->musicVolume * HoContent::lastMusicSceneFactor
                                                        : -1.0f);
        }
        return volumes;
    }
    // Ticks until the playing music changes; how many it took.
    int ticksUntilChange(int limit = 1000)
    {
        HoSound* before = content->music;
        for (int i = 1; i <= limit; ++i) {
            content->updateMusic();
            if (content->music != before)
                return i;
        }
        return -1;
    }

    RunningHost host;
    contenttest::ContentFixture fixture;
    HoContent* content = nullptr;
    std::vector<std::unique_ptr<HoScene>> scenes;
    HoSound* theme = nullptr;
    HoSound* other = nullptr;
    HoSound* voice = nullptr;
};

} // namespace soundtest
