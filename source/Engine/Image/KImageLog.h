#pragma once

// Log lines of the picture codecs, naming the file being decoded.
//
// ImageBuffer::decode, given the file's name, holds a KImageLogScope for the
// length of the decode; every line a codec writes through logImageMessage on
// that thread then ends with " in '<name>'". Without a scope (a picture
// decoded from memory) the line is written as it is. The libraries' warnings
// come here too, so they reach the log with the file's name instead of the
// standard error stream.

// Names the file decoded on this thread until the scope ends. Scopes nest;
// the innermost one names the file. A null name names nothing.
class KImageLogScope {
public:
    explicit KImageLogScope(const char* fileName);
    ~KImageLogScope();
    KImageLogScope(const KImageLogScope&) = delete;
    KImageLogScope& operator=(const KImageLogScope&) = delete;

    // Lines logged through logImageMessage on this thread while this scope
    // was the innermost one.
    int messagesLogged() const { return m_messages; }

private:
    friend void logImageMessage(const char* format, ...);
    friend void logImageDamage(const char* codec, const char* what);

    const char* m_fileName;
    int m_messages = 0;
    KImageLogScope* m_outer;
};

// printf-style, like logMessage; names the file of the innermost scope.
void logImageMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Says that the picture being decoded on this thread is damaged: once, as
// "Data: the file '<name>' is damaged: <what>" (KDamagedFile.h), when the
// innermost scope names a file; else "<codec>: the picture is damaged:
// <what>". Counts as a line of the scope.
void logImageDamage(const char* codec, const char* what);
