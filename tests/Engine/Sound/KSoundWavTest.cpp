/*
 * Builds small WAV files in memory and with outside tools, and checks what readWavData takes from
 * them: the verdict, the format fields and the sample bytes. The byte helpers nest: le16 and le32
 * fill fmtBody and chunk, and riff wraps the joined chunks in the outer header. read() then runs
 * the decoder on such a string with room to spare. The table and the tool-made files go through
 * read(), while the capacity test calls the decoder itself to hand it too small a buffer.
 */
#include "Engine/Sound/KSoundWav.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace testsupport;

namespace {

// Low byte first, as RIFF stores its numbers: 22050 is 0x5622 and becomes 22 56 00 00.
std::string le32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string le16(uint16_t v)
{
    return std::string{char(v), char(v >> 8)};
}

// One chunk; `pad` adds the pad byte after an odd body.
std::string chunk(const std::string& id, const std::string& body, bool pad = true)
{
    // The size field counts the body alone, not the pad byte, so a 7-byte body says 7 but fills 8
    // bytes when padded.
    std::string out = id + le32(uint32_t(body.size())) + body;
    if (pad && (body.size() & 1))
        out += '\0';
    return out;
}

std::string fmtBody(uint16_t channels, uint32_t rate, uint16_t bits)
{
    // Bytes per sample frame: 2 channels of 16 bits give 4, and at 22050 Hz a byte rate of 88200.
    uint16_t align = uint16_t(channels * bits / 8);
    return le16(1) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

std::string riff(const std::string& chunks, int64_t sizeAdjust = 0)
{
    // The 4 stands for the WAVE tag, which lies inside the RIFF size; the 8 bytes of tag and size
    // before it do not count. sizeAdjust makes the header disagree with the real length without
    // touching the chunks.
    return "RIFF" + le32(uint32_t(int64_t(4 + chunks.size()) + sizeAdjust)) + "WAVE" + chunks;
}

struct Result {
    bool ok;
    KWavFormat format;
    std::string pcm;
};

Result read(const std::string& file)
{
    Result result{};
    // Samples cannot outnumber the file's bytes, so capacity is no limit here, and the extra 16
    // bytes give even an empty file a real output buffer.
    std::vector<uint8_t> out(file.size() + 16);
    size_t written = 0;
    result.ok = readWavData(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &result.format, out.data(),
                            out.size(), &written);
    result.pcm.assign(reinterpret_cast<const char*>(out.data()), written);
    return result;
}

TEST(KSoundWavTest, ChunkLayouts)
{
    const std::string pcm = "\x01\x02\x03\x04\x05\x06\x07\x08";
    const std::string fmt = chunk("fmt ", fmtBody(2, 22050, 16));
    struct Case {
        const char* name;
        std::string file;
        bool ok;
        std::string pcm;
    };
    // The cut offsets follow from a 12-byte RIFF header and a 24-byte fmt chunk: 30 leaves 10 of
    // the 16 fmt body bytes, and 44 + 4 leaves 4 bytes after the data chunk's header. The
    // adjustment of -16 turns a RIFF size of 44 into 28, so the walk ends at offset 36, just
    // before the data chunk. In the junk row, an 8-byte header plus 0xFFFFFFF8 would be 0 in 32
    // bits; the reader has to treat the chunk as reaching past the end and find no samples.
    const Case cases[] = {
        {"plain", riff(fmt + chunk("data", pcm)), true, pcm},
        {"data before fmt", riff(chunk("data", pcm) + fmt), true, pcm},
        {"two data chunks before fmt concatenate", riff(chunk("data", "ab") + chunk("data", "cd") + fmt), true, "abcd"},
        {"odd LIST chunk with its pad byte", riff(fmt + chunk("LIST", "INFOabc") + chunk("data", pcm)), true, pcm},
        {"odd LIST chunk without its pad byte", riff(fmt + chunk("LIST", "INFOabc", false) + chunk("data", pcm)), true,
         pcm},
        {"odd data chunk without its pad byte before fmt", riff(chunk("data", "abc", false) + fmt), true, "abc"},
        {"odd data chunks with and without pad bytes concatenate",
         riff(chunk("data", "abc") + chunk("data", "de", false) + chunk("data", "fgh", false) + fmt), true, "abcdefgh"},
        {"odd fmt chunk without its pad byte",
         riff(chunk("fmt ", fmtBody(2, 22050, 16) + "x", false) + chunk("data", pcm)), true, pcm},
        {"fmt without data is an empty sound", riff(fmt), true, ""},
        {"no fmt", riff(chunk("data", pcm)), false, ""},
        {"not RIFF", "RIFX" + riff(fmt).substr(4), false, ""},
        {"not WAVE", riff(fmt).substr(0, 8) + "AVI " + riff(fmt).substr(12), false, ""},
        {"fmt shorter than 16 bytes", riff(chunk("fmt ", fmtBody(2, 22050, 16).substr(0, 14))), false, ""},
        {"fmt cut by the end of the file", riff(fmt).substr(0, 30), false, ""},
        {"zero channels", riff(chunk("fmt ", fmtBody(0, 22050, 16)) + chunk("data", pcm)), false, ""},
        {"zero rate", riff(chunk("fmt ", fmtBody(2, 0, 16)) + chunk("data", pcm)), false, ""},
        {"zero bits", riff(chunk("fmt ", fmtBody(2, 22050, 0)) + chunk("data", pcm)), false, ""},
        {"data body cut at the end of the file", riff(fmt + chunk("data", pcm)).substr(0, 44 + 4), true, "\x01\x02\x03\x04"},
        {"riff size shorter than the file bounds the walk", riff(fmt + chunk("data", pcm), -16), true, ""},
        {"chunk size that would wrap 32 bits", riff(fmt + "junk" + le32(0xFFFFFFF8u) + chunk("data", pcm)), true, ""},
        {"empty", "", false, ""},
    };
    for (const Case& c : cases) {
        Result result = read(c.file);
        EXPECT_EQ(result.ok, c.ok) << c.name;
        // Output is compared for accepted files alone, and those rows all use the same 2-channel,
        // 22050 Hz, 16-bit fmt body.
        if (c.ok) {
            EXPECT_EQ(result.pcm, c.pcm) << c.name;
            EXPECT_EQ(result.format.channels, 2) << c.name;
            EXPECT_EQ(result.format.sampleRate, 22050u) << c.name;
            EXPECT_EQ(result.format.bitsPerSample, 16) << c.name;
        }
    }
}

TEST(KSoundWavTest, OutputStopsAtTheCapacity)
{
    std::string file = riff(chunk("fmt ", fmtBody(1, 8000, 8)) + chunk("data", "0123456789"));
    std::vector<uint8_t> out(4);
    size_t written = 0;
    KWavFormat format;
    // Running out of room is not an error: the call succeeds and reports 4 of the 10 sample bytes.
    EXPECT_TRUE(readWavData(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &format, out.data(), 4,
                            &written));
    EXPECT_EQ(written, 4u);
}

// Files written by the real tools: sox, and Python's wave module; a LIST
// chunk of odd size (which neither tool writes) is spliced into a sox file.
TEST(KSoundWavTest, ToolMadeFiles)
{
    if (!haveTool("sox") || !haveTool("/usr/bin/python3"))
        HO_SKIP_WITHOUT_TOOL() << "sox or python3 missing";
    TempDir dir;
    ASSERT_EQ(runCommand("sox -n -r 22050 -c 1 -b 16 a.wav synth 0.1 sine 440", dir.path()), 0);
    ASSERT_EQ(runCommand("sox -n -r 8000 -c 2 -b 8 b.wav synth 0.05 sine 300", dir.path()), 0);
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"import wave; w = wave.open('c.wav', 'wb'); w.setnchannels(2); "
                         "w.setsampwidth(2); w.setframerate(44100); w.writeframes(bytes(range(200)) * 4); "
                         "w.close()\"",
                         dir.path()),
              0);
    struct Case {
        const char* file;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        size_t bytes;
    };
    // Sizes are frames times bytes per frame: 0.1 s at 22050 Hz is 2205 frames of 2 bytes, 0.05 s
    // at 8000 Hz is 400 frames of 2 bytes, and the Python file holds 200 bytes written 4 times.
    const Case cases[] = {{"a.wav", 1, 22050, 16, 2205 * 2}, {"b.wav", 2, 8000, 8, 400 * 2}, {"c.wav", 2, 44100, 16, 800}};
    for (const Case& c : cases) {
        std::string file = readFile(dir / c.file);
        Result result = read(file);
        ASSERT_TRUE(result.ok) << c.file;
        EXPECT_EQ(result.format.channels, c.channels) << c.file;
        EXPECT_EQ(result.format.sampleRate, c.rate) << c.file;
        EXPECT_EQ(result.format.bitsPerSample, c.bits) << c.file;
        EXPECT_EQ(result.pcm.size(), c.bytes) << c.file;

        // The same file with an odd LIST chunk before its data keeps every byte.
        size_t data = file.find("data", 12);
        ASSERT_NE(data, std::string::npos);
        // The LIST body is 8 + 4 + 3 = 15 bytes, so chunk() pads it and the data chunk moves back
        // by 24.
        std::string spliced = file.substr(0, data) + chunk("LIST", "INFOICMT" + le32(3) + "abc") + file.substr(data);
        // The RIFF size has to grow with the splice, because the reader stops at that size and
        // would lose the last samples under the old value.
        uint32_t riffSize = uint32_t(spliced.size() - 8);
        spliced.replace(4, 4, le32(riffSize));
        Result withList = read(spliced);
        ASSERT_TRUE(withList.ok) << c.file;
        EXPECT_EQ(withList.pcm, result.pcm) << c.file;
    }
}

} // namespace
