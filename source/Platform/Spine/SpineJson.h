#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A small JSON reader for skeleton files.
//
// The text is given with its length and need not end with a zero byte: no
// read goes past `size`. Object members keep the order of the file (a
// skeleton's first skin is the one listed first). Nesting deeper than
// kSpineJsonMaxDepth is refused, so hostile input cannot exhaust the stack.

namespace platform::spine {

constexpr int kSpineJsonMaxDepth = 64;

struct JsonMember;

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;                                     // String
    std::vector<JsonValue> items;                         // Array
    std::vector<JsonMember> members;                     // Object, in file order

    bool isObject() const { return type == Type::Object; }
    bool isArray() const { return type == Type::Array; }
    bool isNumber() const { return type == Type::Number; }
    bool isString() const { return type == Type::String; }

    // The first member of that name of an object; null for other values.
    const JsonValue* get(std::string_view name) const;
    float getFloat(std::string_view name, float fallback) const;
    int getInt(std::string_view name, int fallback) const;
    bool getBool(std::string_view name, bool fallback) const;
    // A string member's text; `fallback` when missing or not a string.
    std::string getString(std::string_view name, std::string_view fallback = {}) const;
    bool has(std::string_view name) const { return get(name) != nullptr; }
};

struct JsonMember {
    std::string first; // the name
    JsonValue second;
};

// Parses `size` bytes. On failure returns false and sets `error` to a short
// English reason with the byte offset.
bool parseJson(const char* data, std::size_t size, JsonValue& out, std::string& error);

} // namespace platform::spine
