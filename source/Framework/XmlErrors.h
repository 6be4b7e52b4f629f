#pragma once

#include <cstddef>
#include <string>

#include <pugixml.hpp>

// What is wrong with an XML text that did not parse, for a log line that
// names the file: "not well-formed XML (<the parser's description> at line
// L, column C)", with "; the file ends there, so it was probably cut short"
// added when a tag ends before the place of the error and none after it. `data` and `size` are
// the text the parser was given.
std::string describeXmlError(const pugi::xml_parse_result& result, const char* data, size_t size);
