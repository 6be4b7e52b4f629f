#pragma once

// The work of named records: records are also made while scenes and contents
// are taken down, so their count is kept per thread, not on a host, until a
// "while" takes it into its host's work count. Any thread (each its own).

#include <cstdint>

// Counts a named record (variable, function, task, signal, object) made on
// this thread.
void countNamedRecordMade();
// The work of the records made on this thread since the last call,
// kScriptNamedRecordWork each; the count starts again at 0.
int64_t takeNamedRecordWork();
