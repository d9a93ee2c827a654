// The program's entry point: argument words in, exit code out.
#pragma once

namespace picopak {

// Exit codes of the program.
inline constexpr int kExitSuccess = 0;     // every named file was processed, or none was named
inline constexpr int kExitUsage = 1;       // usage shown, switch error, bad combination, memory
inline constexpr int kExitFileFailed = 2;  // a named file failed or the run ended early

// Prints the banner, expands wildcards, reads the switches and file names, checks them and
// runs the encoding (or, with -x, the extraction) over the names. Returns the exit code.
int EntryPoint(int argc, char** argv);

}  // namespace picopak
