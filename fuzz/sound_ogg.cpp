// Ogg Vorbis data decoded whole as a sample, then opened as a stream that
// plays and refills its halves on the mixer's manual clock.
#include <cstddef>
#include <cstdint>

#include "Engine/Sound/KSound.h"
#include "Platform/Audio/AudioDevice.h"

// Debian's libvorbisfile 1.3.7 leaks its list of stream serial numbers (a few
// bytes) when ov_open_callbacks gives up on some broken files; that is the
// library's own leak, outside anything the caller can free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KSound* sound = [] {
        platform::setAudioClock(platform::AudioClock::Manual);
        return new KSound;
    }();
    if (size > (1u << 20))
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    if (sound->loadSampleData(bytes, int32_t(size), KSound::kKindOgg, 100, false, 1)) {
        sound->playSample();
        sound->stopSample();
    }
    if (sound->openStreamData(bytes, int32_t(size)) && sound->playStream(true, size & 1)) {
        for (int i = 0; i < 8; ++i) {
            if (platform::AudioDevice* device = KSound::outputDevice())
                device->advance(4096);
            KSound::updateAllStreams();
        }
        sound->stop();
    }
    return 0;
}
