/*
 * Formats codec messages for the log, adding the file name from the innermost of a per-thread
 * chain of scopes.
 */
#include "Engine/Image/KImageLog.h"

#include <cstdarg>
#include <cstdio>

#include "Engine/System/KDamagedFile.h"
#include "Engine/System/KLog.h"

namespace {

thread_local KImageLogScope* innermostScope = nullptr;

} // namespace

// Keeps the pointer, not a copy, so the name must outlive the scope.
KImageLogScope::KImageLogScope(const char* fileName)
    : m_fileName(fileName)
    , m_outer(innermostScope)
{
    innermostScope = this;
}

KImageLogScope::~KImageLogScope()
{
    // Scopes must end in reverse order on their own thread, or this could leave a dangling
    // pointer.
    innermostScope = m_outer;
}

void logImageMessage(const char* format, ...)
{
    char message[kLogMaxMessage + 1];
    va_list args;
    va_start(args, format);
    // Cuts text beyond kLogMaxMessage characters, still terminated.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    KImageLogScope* scope = innermostScope;
    // A nameless scope counts too, and hides an outer scope's name.
    if (scope != nullptr)
        ++scope->m_messages;
    if (scope == nullptr || scope->m_fileName == nullptr)
        logMessage("%s", message);
    else
        logMessage("%s in '%s'", message, scope->m_fileName);
}

void logImageDamage(const char* codec, const char* what)
{
    KImageLogScope* scope = innermostScope;
    if (scope == nullptr || scope->m_fileName == nullptr) {
        logMessage("%s: the picture is damaged: %s", codec, what);
        return;
    }
    ++scope->m_messages;
    logDamagedFile(scope->m_fileName, what);
}
