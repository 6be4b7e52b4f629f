#include "Framework/XmlErrors.h"

#include <algorithm>

std::string describeXmlError(const pugi::xml_parse_result& result, const char* data, size_t size)
{
    if (data == nullptr)
        size = 0;
    const size_t offset = std::min(size, result.offset > 0 ? size_t(result.offset) : size_t(0));
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (data[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    std::string text = "not well-formed XML (";
    text += result.description();
    text += " at line " + std::to_string(line) + ", column " + std::to_string(column);
    // A file cut short began as XML and fails in its last, unfinished tag
    // or text: a tag ends before the place of the error, none after it.
    const char* rest = data + std::min(size, offset + 1);
    const bool atEnd =
        std::find(data, rest, '>') != rest && std::find(rest, data + size, '>') == data + size;
    if (size == 0)
        text += "; the file is empty";
    else if (atEnd)
        text += "; the file ends there, so it was probably cut short";
    text += ")";
    return text;
}
