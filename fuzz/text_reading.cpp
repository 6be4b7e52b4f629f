// Fuzzes the text readers: line reader, tokenizer, token stream, range and
// colour readers and the number parsers, over arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Framework/ParseDecimal.h"
#include "Framework/TextLineReader.h"
#include "Framework/TextTokenStream.h"
#include "Framework/TextTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the tokenizer's separator; the rest is the text,
    // cut at its first zero byte like every text the readers get.
    const char separator = char(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* source = text.c_str();

    TextLineReader reader;
    reader.setText(source);
    while (reader.readLine()) {
        if (reader.lineLength() > TextLineReader::kMaxLineLength || std::strlen(reader.line()) != std::size_t(reader.lineLength()))
            __builtin_trap();
        TextTokenizer tokenizer(reader.line(), separator);
        float range[4];
        float colour[2];
        tokenizer.readRangePair(1.5f, range);
        tokenizer.readColorRange(colour);
        (void)tokenizer.nextInt(-1);
        while (tokenizer.nextToken()) {
            if (std::strlen(tokenizer.token()) > std::size_t(TextTokenizer::kMaxTokenLength))
                __builtin_trap();
            (void)parseDecimalInt(tokenizer.token());
            (void)parseDecimalFloat(tokenizer.token());
        }
    }

    TextTokenStream stream(source);
    std::size_t tokens = 0;
    while (stream.nextToken()) {
        if (stream.token() && std::strlen(stream.token()) > std::size_t(TextTokenizer::kMaxTokenLength))
            __builtin_trap();
        // Every step makes progress: a token or a line end per input byte at most.
        if (++tokens > 2 * text.size() + 2)
            __builtin_trap();
    }

    (void)parseDecimalInt(source);
    (void)parseDecimalFloat(source);
    return 0;
}
