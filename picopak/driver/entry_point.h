// The program's entry point: argument words in, exit code out.
#pragma once

#include <string>
#include <vector>

#include "picopak/driver/file_list.h"
#include "picopak/driver/options.h"
#include "picopak/driver/wildcard_expansion.h"

namespace picopak {

// Exit codes of the program.
inline constexpr int kExitSuccess = 0;     // every named file was processed, or none was named
inline constexpr int kExitUsage = 1;       // usage shown, switch error, bad combination, memory
inline constexpr int kExitFileFailed = 2;  // a named file failed or the run ended early

// Reads the expanded words into `options` and `files` (which refer to the words' texts):
// switch words through ParseSwitches, whose error lines are appended to `errors`; after "--"
// every word is a file name, and so is every name a pattern matched. False when memory ran
// out.
[[nodiscard]] bool CollectArguments(const std::vector<ExpandedWord>& words, Options& options,
                                    FileList& files, std::string& errors);

// Prints the banner, expands wildcards, reads the switches and file names, checks them and
// runs the encoding (or, with -x, the extraction) over the names. Returns the exit code.
int EntryPoint(int argc, char** argv);

}  // namespace picopak
