/*
 * Checks the audio device sample by sample: the fixture selects the manual clock and creates a
 * device, and its tests fill buffers through lock and unlock, play them, and call advance with a
 * number of output frames to get exactly that much mixed sound. Output is interleaved 16-bit
 * stereo, while buffer sizes and play positions are in bytes, so tests convert at 4 bytes a frame.
 * The clock choice and injected failures are set through free functions, outside any device, so
 * the fixture resets them around its tests. The last test instead runs the device in real time on
 * SDL's dummy driver.
 */
#include "Platform/Audio/AudioDevice.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct DeviceDeleter {
    void operator()(AudioDevice* device) const { delete device; }
};
using DevicePtr = std::unique_ptr<AudioDevice, DeviceDeleter>;
using BufferPtr = std::unique_ptr<AudioBuffer>;

class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failure still armed from an earlier test could otherwise hit the calls made here.
        clearAudioFailures();
        // The clock is chosen before the device is created, the same order as in the real-time
        // test below.
        setAudioClock(AudioClock::Manual);
        AudioDevice* made = nullptr;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests may use the
        // device without a null check.
        ASSERT_EQ(createAudioDevice(&made), kAudioOk);
        device.reset(made);
    }
    // Runs even after a failed assertion, so an armed failure that was never reached does not leak
    // into the next test.
    void TearDown() override { clearAudioFailures(); }

    // The size is in bytes. EXPECT is used because ASSERT cannot return from a function with a
    // result; after a failed creation the caller gets whatever the device left in the pointer.
    BufferPtr makeBuffer(const AudioFormat& format, uint32_t size)
    {
        AudioBuffer* buffer = nullptr;
        EXPECT_EQ(device->createBuffer(format, size, &buffer), kAudioOk);
        return BufferPtr(buffer);
    }

    // Fills a 16-bit buffer with frames whose channels are (left, right).
    static void fill16(AudioBuffer& buffer, int16_t left, int16_t right)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0;
        uint32_t n2 = 0;
        // Locking the whole buffer from offset 0 cannot wrap, so the loop below fills the first
        // part alone. A failed ASSERT leaves this helper but not the calling test.
        ASSERT_EQ(buffer.lock(0, buffer.size(), &p1, &n1, &p2, &n2), kAudioOk);
        auto* samples = static_cast<int16_t*>(p1);
        // n1 counts bytes, so 4000 bytes give 2000 samples; in stereo the odd ones belong to the
        // right channel.
        for (uint32_t i = 0; i < n1 / 2; ++i)
            samples[i] = buffer.format().channels == 2 && (i & 1) ? right : left;
        buffer.unlock(p1, n1, p2, n2);
    }

    // Buffers are locals of the tests, so they are destroyed before this device is.
    DevicePtr device;
};

AudioFormat stereo16(uint32_t rate = 44100)
{
    // One frame is 2 channels of 2 bytes, which is why the tests write their sizes as 4 times a
    // frame count.
    AudioFormat format;
    format.channels = 2;
    format.bitsPerSample = 16;
    format.sampleRate = rate;
    return format;
}

TEST_F(AudioDeviceTest, APlayingBufferIsMixedAtFullGainAndMovesOn)
{
    BufferPtr buffer = makeBuffer(stereo16(), 4 * 1000);
    fill16(*buffer, 1000, -2000);
    ASSERT_EQ(buffer->play(false), kAudioOk);
    std::vector<int16_t> out(2 * 100);
    device->advance(100, out.data());
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], -2000);
    // Index 198 is the left sample of frame 99, the last one mixed.
    EXPECT_EQ(out[198], 1000);
    uint32_t play = 0;
    uint32_t write = 0;
    buffer->getCurrentPosition(&play, &write);
    // 100 frames of 4 bytes have been played.
    EXPECT_EQ(play, 400u);
    // The write position leads by 10 ms (441 frames) and wraps at the end.
    EXPECT_EQ(write, (400u + 441u * 4u) % 4000u);
}

TEST_F(AudioDeviceTest, ABufferThatDoesNotLoopStopsAtItsEndAndRewinds)
{
    BufferPtr buffer = makeBuffer(stereo16(), 4 * 100);
    fill16(*buffer, 500, 500);
    buffer->play(false);
    std::vector<int16_t> out(2 * 150);
    // The buffer holds 100 frames, so the last 50 output frames have no source and must come out
    // as silence.
    device->advance(150, out.data());
    EXPECT_EQ(out[2 * 99], 500);
    EXPECT_EQ(out[2 * 100], 0);
    uint32_t status = 0;
    buffer->getStatus(&status);
    EXPECT_EQ(status, 0u);
    // Starts away from 0, so the check proves that the call wrote the rewound position.
    uint32_t play = 1;
    buffer->getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
}

TEST_F(AudioDeviceTest, ALoopingBufferWrapsAndReportsLooping)
{
    BufferPtr buffer = makeBuffer(stereo16(), 4 * 100);
    fill16(*buffer, 500, 500);
    buffer->play(true);
    std::vector<int16_t> out(2 * 250);
    // 250 frames over a loop of 100 make two full rounds and 50 frames, so the position ends at
    // byte 200.
    device->advance(250, out.data());
    EXPECT_EQ(out[2 * 249], 500);
    uint32_t status = 0;
    buffer->getStatus(&status);
    EXPECT_EQ(status, kAudioStatusPlaying | kAudioStatusLooping);
    uint32_t play = 0;
    buffer->getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 50u * 4u);
}

// Volume and pan are in hundredths of a decibel: -600 is -6 dB, or 10^(-0.3) = 0.501. A positive
// pan weakens the left channel and a negative one the right. Both attenuations multiply, so volume
// -600 with pan -600 leaves 0.501 * 0.501 = 0.251 on the right.
TEST_F(AudioDeviceTest, AttenuationAndPanScaleTheChannels)
{
    struct Case {
        int32_t volume;
        int32_t pan;
        double left;
        double right;
    };
    const Case cases[] = {
        {0, 0, 1.0, 1.0},           {-600, 0, 0.501, 0.501},     {-10000, 0, 0.0, 0.0},
        {0, 10000, 0.0, 1.0},       {0, -10000, 1.0, 0.0},       {0, 600, 0.501, 1.0},
        {-600, -600, 0.501, 0.251},
    };
    for (const Case& c : cases) {
        // A new buffer for each case starts at position 0, and the previous one is gone before the
        // next mix.
        BufferPtr buffer = makeBuffer(stereo16(), 4 * 100);
        fill16(*buffer, 20000, 20000);
        ASSERT_EQ(buffer->setVolume(c.volume), kAudioOk);
        ASSERT_EQ(buffer->setPan(c.pan), kAudioOk);
        buffer->play(false);
        std::vector<int16_t> out(2 * 10);
        device->advance(10, out.data());
        EXPECT_NEAR(out[0] / 20000.0, c.left, 0.002) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[1] / 20000.0, c.right, 0.002) << c.volume << " " << c.pan;
    }
}

TEST_F(AudioDeviceTest, VolumeAndPanOutsideTheirRangeAreRefused)
{
    // The refused values lie one step outside the limits: volume runs from -10000 to 0 and pan up
    // to 10000.
    BufferPtr buffer = makeBuffer(stereo16(), 16);
    EXPECT_EQ(buffer->setVolume(1), kAudioErrorInvalidParam);
    EXPECT_EQ(buffer->setVolume(-10001), kAudioErrorInvalidParam);
    EXPECT_EQ(buffer->setPan(10001), kAudioErrorInvalidParam);
}

TEST_F(AudioDeviceTest, OtherRatesAndLayoutsAreConvertedToTheOutput)
{
    // One second of 22050 Hz mono 8-bit plays for one second of output.
    AudioFormat format;
    format.channels = 1;
    format.bitsPerSample = 8;
    format.sampleRate = 22050;
    BufferPtr buffer = makeBuffer(format, 22050);
    void* p1 = nullptr;
    uint32_t n1 = 0;
    ASSERT_EQ(buffer->lock(0, 22050, &p1, &n1, nullptr, nullptr), kAudioOk);
    // 8-bit PCM is unsigned with silence at 0x80, so this is 64 above silence; widening to 16 bits
    // multiplies by 256, giving 16384 on both output channels.
    std::memset(p1, 0x80 + 64, n1);
    buffer->unlock(p1, n1, nullptr, 0);
    buffer->play(false);
    std::vector<int16_t> out(2 * 44100);
    // Each source frame lasts two output frames, so the sound is 44100 output frames long; one
    // frame short of that it must still be playing.
    device->advance(44099, out.data());
    EXPECT_EQ(out[0], 64 * 256);
    EXPECT_EQ(out[1], 64 * 256);
    uint32_t status = 0;
    buffer->getStatus(&status);
    EXPECT_EQ(status, kAudioStatusPlaying);
    // Crosses the end, at 44101 frames in total; no output is collected.
    device->advance(2);
    buffer->getStatus(&status);
    EXPECT_EQ(status, 0u);
}

TEST_F(AudioDeviceTest, LoudVoicesClipInsteadOfWrapping)
{
    BufferPtr a = makeBuffer(stereo16(), 400);
    BufferPtr b = makeBuffer(stereo16(), 400);
    fill16(*a, 30000, -30000);
    fill16(*b, 30000, -30000);
    a->play(false);
    b->play(false);
    std::vector<int16_t> out(2 * 4);
    device->advance(4, out.data());
    // The sum is 60000; cut to 16 bits it would wrap to -5536 instead of stopping at the limit.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}

TEST_F(AudioDeviceTest, DuplicatesShareThePcmButPlayOnTheirOwn)
{
    BufferPtr original = makeBuffer(stereo16(), 400);
    original->setVolume(-600);
    AudioBuffer* made = nullptr;
    ASSERT_EQ(device->duplicateBuffer(original.get(), &made), kAudioOk);
    BufferPtr duplicate(made);
    int32_t volume = 0;
    duplicate->getVolume(&volume);
    EXPECT_EQ(volume, -600);
    // Written through the original after duplication, yet heard through the duplicate, which
    // proves that the samples are shared.
    fill16(*original, 1234, 1234);
    // Brings the duplicate back to full gain so that 1234 comes out unscaled.
    duplicate->setVolume(0);
    duplicate->play(false);
    std::vector<int16_t> out(2 * 4);
    device->advance(4, out.data());
    EXPECT_EQ(out[0], 1234);
    uint32_t status = 0;
    original->getStatus(&status);
    EXPECT_EQ(status, 0u);
    // The original may go first; the duplicate keeps the data alive.
    original.reset();
    device->advance(4, out.data());
    EXPECT_EQ(out[0], 1234);
    EXPECT_EQ(device->bufferCount(), 1);
}

TEST_F(AudioDeviceTest, LockGivesTheWrappedRestInASecondPart)
{
    BufferPtr buffer = makeBuffer(stereo16(), 400);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    // From byte 300 there are 100 bytes to the end; the other 100 come from the start, so p2 lies
    // 300 bytes before p1.
    ASSERT_EQ(buffer->lock(300, 200, &p1, &n1, &p2, &n2), kAudioOk);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 100u);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 300);
    EXPECT_EQ(buffer->lock(0, 401, &p1, &n1, &p2, &n2), kAudioErrorInvalidParam);
    // An offset equal to the size is already outside, even for one byte.
    EXPECT_EQ(buffer->lock(400, 1, &p1, &n1, &p2, &n2), kAudioErrorInvalidParam);
}

TEST_F(AudioDeviceTest, LostBuffersStopAndRefusePlayAndLockUntilRestored)
{
    BufferPtr buffer = makeBuffer(stereo16(), 400);
    buffer->play(true);
    device->loseBuffers();
    uint32_t status = 0;
    buffer->getStatus(&status);
    // The playing and looping bits are gone too, so a restored buffer has to be played again.
    EXPECT_EQ(status, kAudioStatusBufferLost);
    EXPECT_EQ(buffer->play(false), kAudioErrorBufferLost);
    void* p1 = nullptr;
    uint32_t n1 = 0;
    EXPECT_EQ(buffer->lock(0, 4, &p1, &n1, nullptr, nullptr), kAudioErrorBufferLost);
    EXPECT_EQ(buffer->restore(), kAudioOk);
    EXPECT_EQ(buffer->play(false), kAudioOk);
    // A buffer made after the loss is not lost.
    BufferPtr fresh = makeBuffer(stereo16(), 400);
    EXPECT_EQ(fresh->play(false), kAudioOk);
}

TEST_F(AudioDeviceTest, InjectedFailuresHitTheChosenCallAfterTheSkippedOnes)
{
    // The first lock passes, the second fails and the third works again.
    injectAudioFailure(AudioCall::Lock, kAudioErrorFailed, 1, 1);
    BufferPtr buffer = makeBuffer(stereo16(), 400);
    void* p1 = nullptr;
    uint32_t n1 = 0;
    EXPECT_EQ(buffer->lock(0, 4, &p1, &n1, nullptr, nullptr), kAudioOk);
    EXPECT_EQ(buffer->lock(0, 4, &p1, &n1, nullptr, nullptr), kAudioErrorFailed);
    EXPECT_EQ(buffer->lock(0, 4, &p1, &n1, nullptr, nullptr), kAudioOk);

    injectAudioFailure(AudioCall::CreateBuffer, kAudioErrorOutOfMemory);
    AudioBuffer* none = nullptr;
    EXPECT_EQ(device->createBuffer(stereo16(), 16, &none), kAudioErrorOutOfMemory);
    EXPECT_EQ(none, nullptr);
}

TEST_F(AudioDeviceTest, FormatsTheMixerCannotPlayAreRefused)
{
    AudioFormat format = stereo16();
    AudioBuffer* buffer = nullptr;
    // The unary plus turns each captureless lambda into a plain function pointer, giving the list
    // one common element type.
    for (auto change : {+[](AudioFormat& f) { f.channels = 6; }, +[](AudioFormat& f) { f.bitsPerSample = 24; },
                        +[](AudioFormat& f) { f.sampleRate = 0; }, +[](AudioFormat& f) { f.channels = 0; }}) {
        AudioFormat bad = format;
        change(bad);
        EXPECT_EQ(device->createBuffer(bad, 16, &buffer), kAudioErrorInvalidParam);
    }
    // An empty buffer is allowed; playing it ends at once.
    ASSERT_EQ(device->createBuffer(format, 0, &buffer), kAudioOk);
    BufferPtr empty(buffer);
    empty->play(false);
    device->advance(10);
    uint32_t status = 1;
    empty->getStatus(&status);
    EXPECT_EQ(status, 0u);
}

TEST(AudioDeviceGainTest, GainFollowsDecibels)
{
    // Gains are 16.16 fixed point, so 65536 is 1.0. -2000 is -20 dB, a factor of 0.1, or about
    // 6554; from -10000 down the gain is exactly 0.
    EXPECT_EQ(audioGainOf(0), 65536);
    EXPECT_EQ(audioGainOf(-10000), 0);
    EXPECT_EQ(audioGainOf(-20000), 0);
    EXPECT_NEAR(audioGainOf(-2000), 6554, 1);
}

TEST(AudioDeviceOutputTest, TheDummyDriverPlaysInRealTime)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    clearAudioFailures();
    setAudioClock(AudioClock::Device);
    AudioDevice* made = nullptr;
    // The result is checked after the clock is back to manual, so a failed assertion cannot leave
    // the real-time clock set for later tests.
    int32_t result = createAudioDevice(&made);
    setAudioClock(AudioClock::Manual);
    ASSERT_EQ(result, kAudioOk);
    DevicePtr device(made);
    ASSERT_EQ(device->createPrimaryBuffer(), kAudioOk);
    ASSERT_EQ(device->setPrimaryFormat(stereo16()), kAudioOk);
    ASSERT_EQ(device->playPrimary(), kAudioOk);
    AudioBuffer* buffer = nullptr;
    ASSERT_EQ(device->createBuffer(stereo16(), 4 * 44100, &buffer), kAudioOk);
    BufferPtr owned(buffer);
    owned->play(false);
    uint32_t play = 0;
    // Polls for up to 2 seconds and stops at the first movement; the buffer holds one second of
    // sound.
    for (int i = 0; i < 100 && play == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        owned->getCurrentPosition(&play, nullptr);
    }
    EXPECT_GT(play, 0u);
    // The buffer goes first, then the primary buffer, and the device last at the end of the scope.
    owned.reset();
    device->releasePrimaryBuffer();
}

} // namespace
