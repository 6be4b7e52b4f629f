#pragma once

// The work of named records: records are also made while scenes and contents
// are taken down, so their count is kept per thread, not on a host, until a
// "while" takes it into its host's work count. Any thread (each its own).

#include <cstdint>

// The work of the records made on this thread and not yet taken. Read and
// written only through the two functions below.
extern __thread int64_t tlsNamedRecordWork;

// Counts a named record (variable, function, task, signal, object) made on
// this thread.
void countNamedRecordMade();
// The work of the records made on this thread since the last call,
// kScriptNamedRecordWork each; the count starts again at 0. Every round of
// a "while" asks, so the common answer (nothing) costs one read.
inline int64_t takeNamedRecordWork()
{
    const int64_t work = tlsNamedRecordWork;
    if (work != 0)
        tlsNamedRecordWork = 0;
    return work;
}
