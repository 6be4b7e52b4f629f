// WAV data through the chunk reader, then as a sample on the mixer's manual
// clock: loaded with two voices, played and mixed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Sound/KSound.h"
#include "Engine/Sound/KSoundWav.h"
#include "Platform/Audio/AudioDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> out(1 << 20);
    KWavFormat format;
    size_t written = 0;
    readWavData(data, size, &format, out.data(), out.size(), &written);

    static KSound* sound = [] {
        platform::setAudioClock(platform::AudioClock::Manual);
        return new KSound;
    }();
    if (size <= (1u << 20) &&
        sound->loadSampleData(reinterpret_cast<const char*>(data), int32_t(size), KSound::kKindWav, 80, false, 2)) {
        sound->playSample();
        sound->playSample();
        if (platform::AudioDevice* device = KSound::outputDevice())
            device->advance(512);
        sound->stopSample();
    }
    return 0;
}
