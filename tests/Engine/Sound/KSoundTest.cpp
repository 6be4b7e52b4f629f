/*
 * Runs the sound class against an audio device whose clock moves only when a test advances it, so
 * playback positions can be checked to the frame. Sample data comes from files made by
 * command-line tools or from a callback that serves fixed bytes. A test loads or opens a sound,
 * plays it, advances the clock and runs refill passes by hand, then inspects buffers, log lines
 * and the lists of playing and idle sounds. Output, lists and injected failures are shared by the
 * whole process, so the fixture shuts down and clears them between tests.
 */
#include "Engine/Sound/KSound.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Framework/DataFolderSupport.h"
#include "Platform/Audio/AudioDevice.h"
#include "Platform/System/PlatformMessageBox.h"
#include "TestSupport.h"

using namespace testsupport;
using platform::AudioBuffer;
using platform::AudioCall;

namespace {

// The general failure to inject; the log lines print it as 0x80004005.
constexpr int32_t kFail = platform::kAudioErrorFailed;

// Sound files made once by sox and oggenc, with oggdec's decoding of each Ogg
// file as the reference PCM.
struct Fixtures {
    TempDir dir;
    std::string shortOgg;      // 0.5 s, 44100 Hz stereo, a 440 Hz tone
    std::string shortOggPcm;   // oggdec's raw 16-bit PCM of it
    std::string monoOgg;       // 0.3 s, 22050 Hz mono
    std::string longOgg;       // 76 s, decodes past the first 12 MB
    std::string stereoWav;     // 0.1 s, 44100 Hz stereo 16-bit
    bool ready = false;

    Fixtures()
    {
        if (!haveTool("sox") || !haveTool("oggenc") || !haveTool("oggdec"))
            return;
        auto run = [&](const std::string& line) { return runCommand(line, dir.path()) == 0; };
        // Order matters: each Ogg file is encoded from the WAV made just before it, and short.raw
        // is decoded from short.ogg, not copied from short.wav, because Vorbis is lossy and would
        // not give the source samples back. The chain stops at the first command that fails.
        ready = run("sox -n -r 44100 -c 2 -b 16 short.wav synth 0.5 sine 440 vol 0.5") &&
                run("oggenc -Q -o short.ogg short.wav") && run("oggdec -Q -R -o short.raw short.ogg") &&
                run("sox -n -r 22050 -c 1 -b 16 mono.wav synth 0.3 sine 300") &&
                run("oggenc -Q -o mono.ogg mono.wav") &&
                run("sox -n -r 44100 -c 2 -b 16 long.wav synth 76 sine 220") &&
                run("oggenc -Q -q 0 -o long.ogg long.wav") &&
                run("sox -n -r 44100 -c 2 -b 16 stereo.wav synth 0.1 sine 500");
        if (!ready)
            return;
        shortOgg = readFile(dir / "short.ogg");
        shortOggPcm = readFile(dir / "short.raw");
        monoOgg = readFile(dir / "mono.ogg");
        longOgg = readFile(dir / "long.ogg");
        stereoWav = readFile(dir / "stereo.wav");
    }
};

// Built on the first call and kept for the rest of the process, so the tools run once however many
// tests ask.
Fixtures& fixtures()
{
    static Fixtures* made = new Fixtures;
    return *made;
}

// A fill function over a fixed block of bytes, restarting at the start call.
struct CallbackSource {
    std::string data;
    // Never goes past data.size(), so the subtraction in fill cannot wrap. Only start moves it
    // back.
    size_t position = 0;
    // Lets a test count restarts: one for the first play and one more for each wrap of a loop.
    int starts = 0;
    static void start(void* user)
    {
        auto* self = static_cast<CallbackSource*>(user);
        self->position = 0;
        ++self->starts;
    }
    // Returns fewer bytes than asked for at the end of the data and 0 from then on, which is how
    // the stream learns that its source has run out.
    static int32_t fill(void* user, void* place, int32_t bytes)
    {
        auto* self = static_cast<CallbackSource*>(user);
        size_t take = std::min(size_t(bytes), self->data.size() - self->position);
        std::memcpy(place, self->data.data() + self->position, take);
        self->position += take;
        return int32_t(take);
    }
};

class KSoundTest : public ::testing::Test {
protected:
    // The first KSound made starts the output, so the manual clock and the message recorder must
    // be in place before a test makes one.
    void SetUp() override
    {
        platform::clearAudioFailures();
        platform::setAudioClock(platform::AudioClock::Manual);
        platform::setMessageBox(&messages);
        logReset();
    }
    // Shutting down makes the next test's first sound start the output afresh. The message box is
    // set back to null because the recorder is a member of this fixture and is destroyed with it.
    void TearDown() override
    {
        KSound::shutdown();
        platform::clearAudioFailures();
        platform::setMessageBox(nullptr);
    }

    // Asked for anew at each use, since the device is absent before the first sound, after a
    // shutdown and after a failed start.
    static platform::AudioDevice* device() { return KSound::outputDevice(); }

    // Advances the output clock in 10 ms steps, running a refill pass after
    // each as the stream thread would, and keeps what was mixed.
    void run(int milliseconds, std::vector<int16_t>* mixed = nullptr)
    {
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 10) {
            // 441 frames are 10 ms at 44100 Hz, with two samples to a frame. Time goes in whole
            // steps, so a length that is not a multiple of 10 is rounded up.
            std::vector<int16_t> out(441 * 2);
            device()->advance(441, out.data());
            if (mixed)
                mixed->insert(mixed->end(), out.begin(), out.end());
            KSound::updateAllStreams();
        }
    }

    // Copies a range of a sound buffer. The range may run past the buffer's end and go on at its
    // start, in which case lock hands back two pieces that are joined here in order. A failed lock
    // gives an empty string.
    static std::string bufferBytes(AudioBuffer* buffer, uint32_t offset, uint32_t bytes)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0;
        uint32_t n2 = 0;
        if (buffer->lock(offset, bytes, &p1, &n1, &p2, &n2) != platform::kAudioOk)
            return {};
        std::string out(static_cast<const char*>(p1), n1);
        if (p2)
            out.append(static_cast<const char*>(p2), n2);
        buffer->unlock(p1, n1, p2, n2);
        return out;
    }

    // Searches what was logged since the last logReset, so reset first when an earlier step may
    // have logged the same line.
    static bool logHas(const std::string& text) { return logEarlyBuffer().find(text) != std::string::npos; }

    // Uses EXPECT because the ASSERT macros need a function returning void. After a failed load
    // the caller still gets the sound, only not loaded.
    static std::unique_ptr<KSound> sampleFrom(const std::string& data, int kind, bool loop = false, int voices = 1)
    {
        auto sound = std::make_unique<KSound>();
        EXPECT_TRUE(sound->loadSampleData(data.data(), int32_t(data.size()), kind, 100, loop, voices));
        return sound;
    }

    platform::RecordingMessageBox messages;
};

// Goes at the top of a test, before anything reads the fixture strings. The caller's semicolon
// ends the statement, and more text can be streamed in.
#define REQUIRE_FIXTURES()                                                                                             \
    if (!fixtures().ready)                                                                                             \
    HO_SKIP_WITHOUT_TOOL() << "sox, oggenc or oggdec missing"

TEST_F(KSoundTest, VolumeTableInHundredthsOfADecibel)
{
    KSound sound;
    // Values are hundredths of a decibel: 50 gives -8.31 dB, and 0 gives -100 dB, the lowest
    // volume DirectSound takes.
    const std::pair<int, int> entries[] = {{0, -10000}, {1, -5523}, {50, -831}, {99, -12}, {100, 0}};
    for (auto [volume, attenuation] : entries)
        EXPECT_EQ(KSound::volumeTable(volume), attenuation) << volume;
}

TEST_F(KSoundTest, TheFirstSoundStartsTheOutputAndShutdownEndsIt)
{
    {
        KSound sound;
        EXPECT_TRUE(KSound::isInitialized());
        ASSERT_NE(device(), nullptr);
        EXPECT_TRUE(logHas("Sound: DirectSound initialized"));
        EXPECT_TRUE(logHas("Sound: primary buffer started"));
        EXPECT_EQ(KSound::idleListCount(), 1);
        // Shut down while a sound still exists: the object stays valid but can no longer load. It
        // leaves the idle list only when its block ends, hence the count of 0 after it.
        KSound::shutdown();
        EXPECT_FALSE(KSound::isInitialized());
        EXPECT_TRUE(logHas("Sound: primary buffer released"));
        EXPECT_TRUE(logHas("Sound: DirectSound released"));
        EXPECT_FALSE(sound.loadSampleData("x", 1, KSound::kKindWav, 100, false, 1));
    }
    EXPECT_EQ(KSound::idleListCount(), 0);
    // Making a sound after a shutdown starts the output again.
    KSound again;
    EXPECT_NE(device(), nullptr);
}

TEST_F(KSoundTest, OutputStartFailuresAreLogged)
{
    // Only a failure to create the device leaves none behind. The later steps log their error and
    // keep the device, though the primary buffer is not reported as started.
    struct Case {
        AudioCall call;
        const char* line;
        bool haveDevice;
    };
    const Case cases[] = {
        {AudioCall::CreateDevice, "Sound: DirectSoundCreate returned 0x88780078, ERROR", false},
        {AudioCall::SetCooperativeLevel, "Sound: SetCooperativeLevel returned 0x80004005, ERROR", true},
        {AudioCall::CreatePrimary, "Sound: CreateSoundBuffer (primary) returned 0x80004005, ERROR", true},
        {AudioCall::SetPrimaryFormat, "Sound: SetFormat (primary) returned 0x80004005, ERROR", true},
        {AudioCall::PlayPrimary, "Sound: play (primary) returned 0x80004005, ERROR", true},
    };
    for (const Case& c : cases) {
        logReset();
        platform::injectAudioFailure(c.call, c.call == AudioCall::CreateDevice ? platform::kAudioErrorNoDriver : kFail);
        {
            KSound sound;
            EXPECT_TRUE(logHas(c.line)) << c.line;
            EXPECT_EQ(device() != nullptr, c.haveDevice) << c.line;
            EXPECT_EQ(KSound::isDeviceUnavailable(), !c.haveDevice) << c.line;
            EXPECT_FALSE(logHas("Sound: primary buffer started")) << c.line;
        }
        // Without this the next case's sound would find the output already running and never reach
        // the call that is to fail.
        KSound::shutdown();
    }
    // The message box comes with the first failure to make the device only.
    ASSERT_LE(messages.messages.size(), 1u);
    // The count may be zero or one, so the text is compared only when a box was recorded.
    if (!messages.messages.empty()) {
        EXPECT_EQ(messages.messages[0].caption, "Error");
        EXPECT_EQ(messages.messages[0].text, "Sound card is disabled or not available");
    }
    // A second failure to create the device must not add another box.
    platform::injectAudioFailure(AudioCall::CreateDevice, platform::kAudioErrorNoDriver);
    { KSound sound; }
    KSound::shutdown();
    EXPECT_LE(messages.messages.size(), 1u);
    // A later start that finds a device makes sound usable again.
    KSound sound;
    EXPECT_FALSE(KSound::isDeviceUnavailable());
}

TEST_F(KSoundTest, VoicesPlayRoundRobinAndDuplicatesShareTheSample)
{
    REQUIRE_FIXTURES();
    auto sound = sampleFrom(fixtures().stereoWav, KSound::kKindWav, false, 3);
    EXPECT_EQ(sound->getVoiceCount(), 3);
    EXPECT_FALSE(sound->isVoiceDuplicated(0));
    EXPECT_TRUE(sound->isVoiceDuplicated(1));
    EXPECT_TRUE(sound->isVoiceDuplicated(2));
    // A play uses the next voice and then steps on, modulo 3: voices 0, 1, 2, 0 leave 1, 2, 0, 1
    // as next. The fourth play reuses voice 0, and as the clock stands still no voice has ended,
    // so three are playing.
    const int expectedNext[] = {1, 2, 0, 1};
    for (int next : expectedNext) {
        sound->playSample();
        EXPECT_EQ(sound->getNextVoice(), next);
    }
    EXPECT_EQ(device()->playingCount(), 3);
    EXPECT_TRUE(sound->isPlaying());
    sound->stopSample();
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_EQ(device()->playingCount(), 0);
}

TEST_F(KSoundTest, OneVoicePlayedTwiceRestartsFromTheBeginning)
{
    REQUIRE_FIXTURES();
    auto sound = sampleFrom(fixtures().stereoWav, KSound::kKindWav);
    sound->playSample();
    // Half of the 0.1 s sample, so the position is well away from 0 when the second play sends it
    // back.
    run(50);
    uint32_t play = 0;
    sound->getVoiceBuffer(0)->getCurrentPosition(&play, nullptr);
    EXPECT_GT(play, 0u);
    sound->playSample();
    sound->getVoiceBuffer(0)->getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(sound->getNextVoice(), 0);
    // Longer than the whole sample, so a sound that does not loop must have ended by itself.
    run(150);
    EXPECT_FALSE(sound->isPlaying());
}

TEST_F(KSoundTest, ALoopingSampleKeepsPlaying)
{
    REQUIRE_FIXTURES();
    auto sound = sampleFrom(fixtures().stereoWav, KSound::kKindWav, true);
    sound->playSample();
    // Three times the sample's length; without looping it would have stopped after 100 ms.
    run(300);
    EXPECT_TRUE(sound->isPlaying());
    uint32_t status = 0;
    sound->getVoiceBuffer(0)->getStatus(&status);
    EXPECT_TRUE(status & platform::kAudioStatusLooping);
}

TEST_F(KSoundTest, VolumesComeFromTheTable)
{
    REQUIRE_FIXTURES();
    auto sound = sampleFrom(fixtures().stereoWav, KSound::kKindWav, false, 2);
    // Volumes are clamped to 0 to 99 here, not to 100: both 100 and 150 give -12, the entry for
    // 99, although the table's entry for 100 is 0. A negative volume counts as 0.
    const std::pair<int, int> cases[] = {{100, -12}, {99, -12}, {50, -831}, {0, -10000}, {150, -12}, {-5, -10000}};
    for (auto [volume, attenuation] : cases) {
        sound->setVolume(volume);
        sound->updateVolume();
        for (int voice = 0; voice < 2; ++voice) {
            // Starts at 1, which no case expects, so a read that stores nothing fails the check.
            int32_t set = 1;
            sound->getVoiceBuffer(voice)->getVolume(&set);
            EXPECT_EQ(set, attenuation) << volume;
        }
    }
}

TEST_F(KSoundTest, OggSamplesDecodeWholeAsOggdecDoes)
{
    REQUIRE_FIXTURES();
    auto sound = sampleFrom(fixtures().shortOgg, KSound::kKindOgg);
    const KSoundFormat& format = sound->getFormat();
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.sampleRate, 44100u);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.blockAlign, 4);
    AudioBuffer* buffer = sound->getVoiceBuffer(0);
    // Compares the whole buffer byte for byte, so a decoder that drops, adds or rounds a sample
    // differently fails, as does a buffer with padding at its end.
    EXPECT_EQ(bufferBytes(buffer, 0, buffer->size()), fixtures().shortOggPcm);

    auto mono = sampleFrom(fixtures().monoOgg, KSound::kKindOgg);
    EXPECT_EQ(mono->getFormat().channels, 1);
    EXPECT_EQ(mono->getFormat().sampleRate, 22050u);
}

TEST_F(KSoundTest, BadFilesFailToLoadWithoutHarm)
{
    REQUIRE_FIXTURES();
    const std::string& ogg = fixtures().shortOgg;
    std::string corrupt = ogg;
    // Leaves the first 200 bytes alone and flips bits in every seventh byte after them.
    for (size_t i = 200; i < corrupt.size(); i += 7)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    struct Case {
        const char* name;
        std::string data;
        int kind;
    };
    const Case cases[] = {
        {"truncated Ogg header", ogg.substr(0, 100), KSound::kKindOgg},
        {"not Ogg", std::string(4000, 'x'), KSound::kKindOgg},
        {"empty", std::string(), KSound::kKindOgg},
        {"WAV without fmt", "RIFF\x0c\0\0\0WAVEdata\0\0\0\0", KSound::kKindWav},
        {"unknown kind", ogg, KSound::kKindUnknown},
        {"Ogg read as WAV", ogg, KSound::kKindWav},
    };
    for (const Case& c : cases) {
        KSound sound;
        EXPECT_FALSE(sound.loadSampleData(c.data.data(), int32_t(c.data.size()), c.kind, 100, false, 1)) << c.name;
        EXPECT_FALSE(sound.isLoaded()) << c.name;
        // Playing a sound that failed to load must do nothing, not touch a missing buffer.
        sound.playSample();
        EXPECT_FALSE(sound.isPlaying()) << c.name;
        KSound stream;
        // openStreamData is given no kind, so only the cases meant as Ogg are tried with it.
        if (c.kind == KSound::kKindOgg) {
            EXPECT_FALSE(stream.openStreamData(c.data.data(), int32_t(c.data.size()))) << c.name;
        }
    }
    // Damage inside the audio packets either decodes or fails; it never crashes.
    KSound damaged;
    damaged.loadSampleData(corrupt.data(), int32_t(corrupt.size()), KSound::kKindOgg, 100, false, 1);
}

TEST_F(KSoundTest, AWavWithFormatButNoDataLoadsAsAnEmptySound)
{
    // A header alone: 12 bytes of RIFF and WAVE, 8 of chunk header and 16 of format (PCM, 2
    // channels, 44100 Hz, 176400 bytes a second, 4 bytes a frame, 16 bits). The length 36 is given
    // because the literal holds zero bytes. The RIFF size 0x1c is 28, or 36 - 8.
    std::string file = std::string("RIFF\x1c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0",
                                   36);
    auto sound = sampleFrom(file, KSound::kKindWav);
    ASSERT_TRUE(sound->isLoaded());
    EXPECT_EQ(sound->getVoiceBuffer(0)->size(), 0u);
    sound->playSample();
    run(10);
    EXPECT_FALSE(sound->isPlaying());
}

TEST_F(KSoundTest, TheDecodeBufferStartsAt12MBAndGrowsBy1MB)
{
    REQUIRE_FIXTURES();
    KSound sound;
    // One byte more than the starting capacity. The load fails, and the shared decode buffer keeps
    // its size.
    std::string big(size_t(KSound::kDecodeBufferInitialSize) + 1, '\0');
    EXPECT_FALSE(sound.loadSampleData(big.data(), int32_t(big.size()), KSound::kKindWav, 100, false, 1));
    EXPECT_EQ(KSound::decodeBufferCapacity(), KSound::kDecodeBufferInitialSize);

    // 76 s at 176400 bytes a second is about 13.4 million bytes, past the 12 MB start, so the
    // buffer has to grow while decoding.
    ASSERT_TRUE(sound.loadSampleData(fixtures().longOgg.data(), int32_t(fixtures().longOgg.size()), KSound::kKindOgg,
                                     100, false, 1));
    uint32_t decoded = sound.getVoiceBuffer(0)->size();
    EXPECT_GT(decoded, uint32_t(KSound::kDecodeBufferInitialSize));
    int32_t capacity = KSound::decodeBufferCapacity();
    EXPECT_GE(uint32_t(capacity), decoded);
    // Growth comes in whole steps and goes no further than needed: the capacity ends less than one
    // step and one block beyond the decoded size.
    EXPECT_EQ((capacity - KSound::kDecodeBufferInitialSize) % KSound::kDecodeBufferGrowStep, 0);
    EXPECT_LT(uint32_t(capacity), decoded + KSound::kDecodeBufferGrowStep + KSound::kDefaultBlockSize);
}

TEST_F(KSoundTest, AStreamPlaysItsFileThroughTwoHalvesAndStops)
{
    REQUIRE_FIXTURES();
    KSound sound;
    ASSERT_TRUE(sound.openStreamData(fixtures().shortOgg.data(), int32_t(fixtures().shortOgg.size())));
    EXPECT_TRUE(sound.isStream());
    EXPECT_EQ(sound.getVoiceBuffer(0)->size(), 2u * 32768u);
    ASSERT_TRUE(sound.playStream(false, false));
    EXPECT_TRUE(KSound::isInPlayingList(&sound));
    EXPECT_TRUE(sound.isPlaying());

    std::vector<int16_t> mixed;
    // Stops after 2 s at most, so a stream that never ends fails the next check and does not hang
    // the test.
    for (int i = 0; i < 200 && sound.isPlaying(); ++i)
        run(10, &mixed);
    EXPECT_FALSE(sound.isPlaying());
    EXPECT_FALSE(KSound::isInPlayingList(&sound));
    // Four halves (two laps of the buffer) at most, then it stops.
    EXPECT_LE(mixed.size() * 2, 4u * 32768u + 2 * 441 * 4);

    const std::string& reference = fixtures().shortOggPcm;
    // A new stream plays at -12 hundredths of a decibel, a factor of about 0.986, so the reference
    // is scaled before comparing.
    const double gain = std::pow(10.0, -12 / 2000.0);
    size_t samples = reference.size() / 2;
    ASSERT_GE(mixed.size(), samples);
    int worst = 0;
    for (size_t i = 0; i < samples; ++i) {
        // Joins two little-endian bytes. The casts to uint8_t keep a low byte of 0x80 or more from
        // being sign-extended over the high one.
        int16_t expected = int16_t(uint8_t(reference[2 * i]) | uint8_t(reference[2 * i + 1]) << 8);
        worst = std::max(worst, std::abs(int(std::lround(expected * gain)) - mixed[i]));
    }
    // Leaves room for rounding in the mixer.
    EXPECT_LE(worst, 2);
    // After the file's end the rest of the last half must be silence, not sound left from the
    // previous lap.
    for (size_t i = samples; i < mixed.size(); ++i)
        ASSERT_EQ(mixed[i], 0) << i;
}

TEST_F(KSoundTest, AStreamEndingAtAHalfBoundaryEndsOnTheNextRefill)
{
    constexpr int32_t kBlock = 4096;
    CallbackSource source;
    // 4096 samples of two bytes are 8192 bytes, exactly both halves, so starting to play uses up
    // the source without yet meeting its end.
    for (int i = 0; i < 2 * kBlock / 2; ++i)
        source.data += std::string{char(1), char(0)};
    KSound sound;
    ASSERT_TRUE(sound.openCallbackStream(2, 16, 44100, CallbackSource::start, CallbackSource::fill, &source, kBlock));
    ASSERT_TRUE(sound.playStream(false, false));
    EXPECT_EQ(source.starts, 1);
    EXPECT_EQ(sound.getHalfIndex(), 0);
    // Into the second half: the refill of the first finds nothing.
    device()->advance(1100);
    KSound::updateAllStreams();
    EXPECT_TRUE(sound.isEnding());
    EXPECT_TRUE(sound.isPlaying());
    // 8192 bytes at 176400 a second, about 0.046 s; the refill that found nothing adds no time.
    EXPECT_NEAR(sound.getFedTime(), 2.0 * kBlock / 176400.0, 1e-9);
    // It stops once the play position reaches the write position at the end
    // of the buffer (2048 frames), not before 10 ms ahead of it.
    device()->advance(1500 - 1100);
    KSound::updateAllStreams();
    EXPECT_TRUE(sound.isPlaying());
    device()->advance(2048 - 300 - 1500);
    KSound::updateAllStreams();
    EXPECT_FALSE(sound.isPlaying());
    EXPECT_FALSE(sound.isEnding());
}

TEST_F(KSoundTest, AnEndingStreamStopsEvenWhenARefillPassMissesTheEnd)
{
    constexpr int32_t kBlock = 4096;
    CallbackSource source;
    // Exactly two halves again, of a value other than 0, so that old data played again would be
    // heard.
    source.data.assign(2 * kBlock, char(3));
    KSound sound;
    ASSERT_TRUE(sound.openCallbackStream(2, 16, 44100, CallbackSource::start, CallbackSource::fill, &source, kBlock));
    ASSERT_TRUE(sound.playStream(false, false));
    device()->advance(1100);
    KSound::updateAllStreams();
    ASSERT_TRUE(sound.isEnding());
    // The pass comes only after the play position has wrapped to the start.
    device()->advance(1000);
    KSound::updateAllStreams();
    EXPECT_FALSE(sound.isPlaying());
    // The half played before the end was silenced, so nothing old repeats.
    std::vector<int16_t> out(2 * 100);
    device()->advance(100, out.data());
    for (int16_t sample : out)
        EXPECT_EQ(sample, 0);
}

TEST_F(KSoundTest, ALoopingStreamRestartsWithinTheRefillAndResetsItsFedTime)
{
    constexpr int32_t kBlock = 4096;
    CallbackSource source;
    // Writes the frame number into both channels, so a piece taken from the wrong place does not
    // match.
    for (int i = 0; i < 1500; ++i)
        source.data += std::string{char(i), char(i >> 8), char(i), char(i >> 8)};
    KSound sound;
    ASSERT_TRUE(sound.openCallbackStream(2, 16, 44100, CallbackSource::start, CallbackSource::fill, &source, kBlock));
    ASSERT_TRUE(sound.playStream(true, false));
    EXPECT_TRUE(sound.hasWrapped());
    // One start when playing begins and one at the wrap, which already happens while the buffer is
    // first filled: the 6000 bytes run out inside the second half.
    EXPECT_EQ(source.starts, 2);
    // The second half holds the end of the data, then its start again.
    std::string second = bufferBytes(sound.getVoiceBuffer(0), kBlock, kBlock);
    // 6000 - 4096 = 1904 bytes finish the data, and the first 2192 bytes follow to fill the half.
    size_t tail = source.data.size() - kBlock;
    EXPECT_EQ(second.substr(0, tail), source.data.substr(kBlock));
    EXPECT_EQ(second.substr(tail), source.data.substr(0, kBlock - tail));
    // Fed time counts from the last restart: 2192 bytes, about 0.012 s, not the 8192 bytes
    // written.
    EXPECT_NEAR(sound.getFedTime(), double(kBlock - tail) / 176400.0, 1e-9);
    run(500);
    EXPECT_TRUE(sound.isPlaying());
    EXPECT_FALSE(sound.isEnding());
}

TEST_F(KSoundTest, AShortLoopingStreamHasNoGapInItsFirstLap)
{
    constexpr int32_t kBlock = 4096;
    CallbackSource source;
    // 1000 bytes are less than a quarter of a half, so one refill has to restart the source
    // several times. Restarting once would leave silence, seen here as bytes other than 9.
    source.data.assign(1000, char(9));
    KSound sound;
    ASSERT_TRUE(sound.openCallbackStream(2, 16, 44100, CallbackSource::start, CallbackSource::fill, &source, kBlock));
    ASSERT_TRUE(sound.playStream(true, false));
    EXPECT_EQ(bufferBytes(sound.getVoiceBuffer(0), 0, 2 * kBlock), std::string(2 * kBlock, char(9)));
}

TEST_F(KSoundTest, RandomStartUsesTheFifteenBitGenerator)
{
    REQUIRE_FIXTURES();
    KSound sound;
    ASSERT_TRUE(sound.openStreamData(fixtures().shortOgg.data(), int32_t(fixtures().shortOgg.size())));
    double total = sound.getTotalTime();
    ASSERT_GT(total, 0.4);
    // Takes the number that playStream will draw, then seeds again so that it draws the same one.
    hoSrand(1234);
    int value = hoRand();
    hoSrand(1234);
    ASSERT_TRUE(sound.playStream(false, true));
    const std::string& reference = fixtures().shortOggPcm;
    std::string head = bufferBytes(sound.getVoiceBuffer(0), 0, 256);
    // Finds where the stream started by looking for its first 256 bytes in the reference; the byte
    // offset divided by 4 is the frame.
    size_t found = reference.find(head);
    ASSERT_NE(found, std::string::npos);
    // The 15-bit number is scaled over the whole length: with 0.5 s, a draw of 16384 would start
    // near 0.25 s, or frame 11025. Two frames of difference are allowed for rounding.
    double expectedFrame = value * total / 32767.0 * 44100.0;
    EXPECT_NEAR(double(found / 4), expectedFrame, 2.0);
}

TEST_F(KSoundTest, PauseAllAndResumeAll)
{
    REQUIRE_FIXTURES();
    auto looping = sampleFrom(fixtures().stereoWav, KSound::kKindWav, true);
    // Loaded but never played, to show that pausing everything marks only what was playing and
    // that resuming does not start it.
    auto silent = sampleFrom(fixtures().stereoWav, KSound::kKindWav);
    KSound stream;
    ASSERT_TRUE(stream.openStreamData(fixtures().shortOgg.data(), int32_t(fixtures().shortOgg.size())));
    looping->playSample();
    ASSERT_TRUE(stream.playStream(true, false));
    run(30);

    KSound::pauseAll();
    EXPECT_TRUE(KSound::isPausedAll());
    EXPECT_TRUE(looping->isPaused());
    EXPECT_TRUE(stream.isPaused());
    EXPECT_FALSE(silent->isPaused());
    EXPECT_FALSE(looping->isPlaying());
    EXPECT_EQ(device()->playingCount(), 0);
    uint32_t loopingAt = 0;
    // Read while paused and compared after the resume: the 30 ms run in between must not move it.
    looping->getVoiceBuffer(0)->getCurrentPosition(&loopingAt, nullptr);
    // Nothing loads while everything is paused.
    KSound late;
    EXPECT_FALSE(late.loadSampleData(fixtures().stereoWav.data(), int32_t(fixtures().stereoWav.size()),
                                     KSound::kKindWav, 100, false, 1));
    run(30);

    KSound::resumeAll(false);
    EXPECT_FALSE(KSound::isPausedAll());
    EXPECT_TRUE(looping->isPlaying());
    EXPECT_TRUE(stream.isPlaying());
    EXPECT_FALSE(silent->isPlaying());
    EXPECT_EQ(device()->playingCount(), 2);
    uint32_t resumedAt = 0;
    looping->getVoiceBuffer(0)->getCurrentPosition(&resumedAt, nullptr);
    EXPECT_EQ(resumedAt, loopingAt);

    // With the keep-paused flag the sounds stay paused and lose their marks:
    // a second resume-all does not touch them.
    KSound::pauseAll();
    KSound::resumeAll(true);
    EXPECT_TRUE(looping->isPaused());
    EXPECT_TRUE(stream.isPaused());
    // Sounds already paused are not marked by this second pauseAll, so the resume after it passes
    // them by. Each then needs its own setPaused(false).
    KSound::pauseAll();
    KSound::resumeAll(false);
    EXPECT_TRUE(looping->isPaused());
    looping->setPaused(false);
    stream.setPaused(false);
    EXPECT_TRUE(looping->isPlaying());
    EXPECT_TRUE(stream.isPlaying());
}

TEST_F(KSoundTest, ResumingASampleRestartsOnlyTheVoicesThatWerePlaying)
{
    REQUIRE_FIXTURES();
    auto sound = sampleFrom(fixtures().stereoWav, KSound::kKindWav, true, 3);
    // One of three voices plays. The pause has to remember which, or resuming would start the two
    // silent ones as well.
    sound->playSample();
    sound->setPaused(true);
    EXPECT_EQ(device()->playingCount(), 0);
    sound->setPaused(false);
    EXPECT_EQ(device()->playingCount(), 1);
    // A sample paused while silent stays silent when resumed.
    sound->stopSample();
    sound->setPaused(true);
    sound->setPaused(false);
    EXPECT_EQ(device()->playingCount(), 0);
    EXPECT_FALSE(sound->isPaused());
}

TEST_F(KSoundTest, LostBuffersAreRebuilt)
{
    REQUIRE_FIXTURES();
    auto sample = sampleFrom(fixtures().stereoWav, KSound::kKindWav, true);
    // Acts as DirectSound does when it takes buffer memory away: the contents are gone and must be
    // restored before the next play.
    device()->loseBuffers();
    sample->playSample();
    EXPECT_TRUE(logHas("Sound: buffer lost, reloading sample before playing"));
    EXPECT_TRUE(sample->isPlaying());

    // The same loss while paused; it is found on resuming, where the log line ends differently.
    sample->setPaused(true);
    device()->loseBuffers();
    sample->setPaused(false);
    EXPECT_TRUE(logHas("Sound: buffer lost, reloading sample before resuming"));
    EXPECT_TRUE(sample->isPlaying());
    EXPECT_FALSE(sample->isPaused());

    KSound stream;
    ASSERT_TRUE(stream.openStreamData(fixtures().shortOgg.data(), int32_t(fixtures().shortOgg.size())));
    device()->loseBuffers();
    // Clears the log so that the line checked below comes from this step; the second reset does
    // the same, as both steps log the same text.
    logReset();
    ASSERT_TRUE(stream.playStream(true, false));
    EXPECT_TRUE(logHas("Sound: buffer lost, re-creating for stream"));
    uint32_t status = 0;
    // The buffer is fetched again after playStream, because the lost one was re-created.
    stream.getVoiceBuffer(0)->getStatus(&status);
    EXPECT_TRUE(status & platform::kAudioStatusPlaying);
    // Playing is not enough: a re-created buffer must be filled again, or it would play silence.
    EXPECT_NE(bufferBytes(stream.getVoiceBuffer(0), 0, 256), std::string(256, '\0'));

    stream.setPaused(true);
    device()->loseBuffers();
    logReset();
    stream.setPaused(false);
    EXPECT_TRUE(logHas("Sound: buffer lost, re-creating for stream"));
    EXPECT_FALSE(stream.isPaused());
    EXPECT_TRUE(stream.isPlaying());
    // The loss stopped the sample as well; only the stream plays again.
    EXPECT_EQ(device()->playingCount(), 1);
}

TEST_F(KSoundTest, PlatformFailuresLogTheirLines)
{
    REQUIRE_FIXTURES();
    const std::string& wav = fixtures().stereoWav;
    struct Case {
        AudioCall call;
        // How many calls of this kind succeed before the failing one. Loading a WAV locks twice,
        // first while creating the buffer and then to copy the sample, so a skip of 1 reaches the
        // second.
        int skip;
        const char* line;
    };
    const Case loads[] = {
        {AudioCall::CreateBuffer, 0, "Sound: CreateSoundBuffer (secondary) returned 0x80004005, ERROR"},
        {AudioCall::Lock, 0, "Sound: Lock (create secondary) returned 0x80004005, ERROR"},
        {AudioCall::Lock, 1, "Sound: Lock (sample) returned 0x80004005, ERROR"},
    };
    for (const Case& c : loads) {
        logReset();
        platform::injectAudioFailure(c.call, kFail, 1, c.skip);
        KSound sound;
        EXPECT_FALSE(sound.loadSampleData(wav.data(), int32_t(wav.size()), KSound::kKindWav, 100, false, 1)) << c.line;
        EXPECT_TRUE(logHas(c.line)) << c.line;
        // A load that fails halfway must release the buffer it had already made.
        EXPECT_EQ(device()->bufferCount(), 0) << c.line;
    }

    logReset();
    auto sample = sampleFrom(wav, KSound::kKindWav);
    platform::injectAudioFailure(AudioCall::Play, kFail);
    sample->playSample();
    EXPECT_TRUE(logHas("Sound: Play returned 0x80004005 for sample when playing, WARNING"));
    EXPECT_EQ(sample->getNextVoice(), 0);

    KSound stream;
    ASSERT_TRUE(stream.openStreamData(fixtures().shortOgg.data(), int32_t(fixtures().shortOgg.size())));
    platform::injectAudioFailure(AudioCall::Lock, kFail);
    EXPECT_FALSE(stream.playStream(false, false));
    EXPECT_TRUE(logHas("Sound: Lock (stream) returned 0x80004005, FAILED"));
    // The stream must not be left in the playing list, or later refill passes would go on serving
    // it.
    EXPECT_FALSE(KSound::isInPlayingList(&stream));

    // The injected lock failure was used up by one call, so the same stream now gets through
    // filling and fails at Play. This also shows that a failed start leaves it usable.
    platform::injectAudioFailure(AudioCall::Play, kFail);
    EXPECT_FALSE(stream.playStream(false, false));
    EXPECT_TRUE(logHas("Sound: Play returned 0x80004005 for stream, WARNING"));
    EXPECT_FALSE(stream.isPlaying());
}

TEST_F(KSoundTest, FilesLoadThroughTheArchiveLayerByTheirSuffix)
{
    REQUIRE_FIXTURES();
    ScopedDataFolder data;
    // The upper-case suffix shows that its case does not matter.
    data.write("s/Tone.WAV", fixtures().stereoWav);
    data.write("s/tone.ogg", fixtures().shortOgg);
    // Holds valid Ogg data, so its refusal can only come from the suffix.
    data.write("s/tone.mp3", fixtures().shortOgg);
    KSound wav;
    EXPECT_TRUE(wav.loadSample(data.data("s/Tone.WAV").c_str(), false));
    EXPECT_EQ(wav.getKind(), KSound::kKindWav);
    KSound ogg;
    EXPECT_TRUE(ogg.loadSample(data.data("s/tone.ogg").c_str(), false));
    EXPECT_EQ(ogg.getKind(), KSound::kKindOgg);
    KSound other;
    EXPECT_FALSE(other.loadSample(data.data("s/tone.mp3").c_str(), false));
    KSound missing;
    EXPECT_FALSE(missing.loadSample(data.data("s/none.wav").c_str(), false));
    KSound stream;
    EXPECT_TRUE(stream.loadStream(data.data("s/tone.ogg").c_str()));
    // A stream that is already open must still report failure when the new file is missing.
    EXPECT_FALSE(stream.loadStream(data.data("s/none.ogg").c_str()));
}

// Sounds made and deleted on a second thread while the main thread pauses
// and resumes everything and the stream thread refills: the lists stay whole.
TEST_F(KSoundTest, ListsStayWholeUnderConcurrentUse)
{
    REQUIRE_FIXTURES();
    // Opened before the threads start: the refiller needs the device to exist, and a failed ASSERT
    // returns from the test, which must not happen while a thread is still unjoined.
    std::vector<std::unique_ptr<KSound>> streams;
    for (int i = 0; i < 4; ++i) {
        streams.push_back(std::make_unique<KSound>());
        ASSERT_TRUE(streams.back()->openStreamData(fixtures().shortOgg.data(), int32_t(fixtures().shortOgg.size())));
    }
    std::atomic<bool> done{false};
    // Makes and deletes 20 sounds at a time, none of them played, so the idle list keeps changing
    // under the other two threads.
    std::thread maker([&] {
        while (!done.load()) {
            std::vector<std::unique_ptr<KSound>> made;
            for (int i = 0; i < 20; ++i)
                made.push_back(std::make_unique<KSound>());
        }
    });
    std::thread refiller([&] {
        while (!done.load()) {
            device()->advance(441);
            KSound::updateAllStreams();
        }
    });
    for (int round = 0; round < 300; ++round) {
        // Even rounds loop and odd rounds do not. Only streams 0 and 2 are stopped at the end of a
        // round, so 1 and 3 are started again while they may still be playing or ending.
        for (auto& stream : streams)
            stream->playStream(round % 2 == 0, false);
        KSound::pauseAll();
        KSound::resumeAll(false);
        for (size_t i = 0; i < streams.size(); i += 2)
            streams[i]->stop();
    }
    // Both threads must have ended before the lists are counted, and before TearDown shuts down
    // the device the refiller uses.
    done.store(true);
    maker.join();
    refiller.join();
    // Whether a stream is playing or has ended depends on timing, but the sum does not: the four
    // streams are the only sounds left, each in exactly one list.
    EXPECT_EQ(KSound::playingListCount() + KSound::idleListCount(), 4);
    for (auto& stream : streams)
        stream->stop();
    EXPECT_EQ(KSound::playingListCount(), 0);
}

} // namespace
