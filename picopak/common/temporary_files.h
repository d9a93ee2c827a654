// The names of the temporary files that are being written, kept where a signal handler can
// reach them: a program that ends on a signal removes them first, so that no partial file is
// left behind. The library only records names; installing a handler is the program's choice.
#pragma once

namespace picopak {

// Records a copy of `name`. Returns the slot to pass to ForgetTemporaryFile, or -1 when every
// slot is taken or memory ran out (the file is then simply not removed on a signal).
int RecordTemporaryFile(const char* name) noexcept;

// Forgets the name recorded in `slot` (nothing for -1).
void ForgetTemporaryFile(int slot) noexcept;

// Removes every recorded file. Async-signal-safe; meant for a handler that then ends the
// process: names recorded after it started are not removed, and the copies stay allocated.
void RemoveTemporaryFilesNow() noexcept;

}  // namespace picopak
