/*
 * Formats a command's error message in two passes, one to measure and one to write, and reports it
 * through the context.
 */
#include "ScriptCommands/ScriptCommandErrors.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void reportCommandError(HoScriptContext* context, const char* format, ...)
{
    if (context == nullptr || format == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    va_list sizing;
    // The measuring pass uses up the list it is given, so it works on a copy and leaves the
    // original for the second pass.
    va_copy(sizing, arguments);
    const int size = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string message;
    if (size > 0) {
        // vsnprintf also writes a terminator; the extra byte makes room for it and is cut off
        // again below.
        message.resize(static_cast<size_t>(size) + 1);
        std::vsnprintf(message.data(), message.size(), format, arguments);
        message.resize(static_cast<size_t>(size));
    }
    va_end(arguments);
    context->reportError(message.c_str(), nullptr, 0);
}
