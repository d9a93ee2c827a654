// The names of the temporary files that are being written, kept where a signal handler can
// reach them: a program that ends on a signal removes them first, so that no partial file is
// left behind. The library only records names; installing a handler is the program's choice.
//
// Several threads may create and record files at once. A file is created between
// BeginTemporaryFile and the recording of its name, with the ending signals blocked on that
// thread; RemoveTemporaryFilesNow waits for such creations to end, and none begins after it
// has started, so a handler on any thread sees every file that exists.
#pragma once

namespace picopak {

// Announces that this thread is about to create a temporary file. False when removal has
// already begun (the program is ending): the file must then not be created. Every true result
// is paired with EndTemporaryFile once the name is recorded (or the creation failed).
bool BeginTemporaryFile() noexcept;
void EndTemporaryFile() noexcept;

// Records a copy of `name`. Returns the slot to pass to ForgetTemporaryFile, or -1 when every
// slot is taken or memory ran out (the file is then simply not removed on a signal).
int RecordTemporaryFile(const char* name) noexcept;

// Forgets the name recorded in `slot` (nothing for -1).
void ForgetTemporaryFile(int slot) noexcept;

// Removes every recorded file. Async-signal-safe; meant for a handler that then ends the
// process: it first waits (at most about a second) for creations under way on other threads,
// and the copies of the names stay allocated.
void RemoveTemporaryFilesNow() noexcept;

}  // namespace picopak
