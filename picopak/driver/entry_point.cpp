#include "picopak/driver/entry_point.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "picopak/driver/encoding_run.h"
#include "picopak/driver/extraction_run.h"
#include "picopak/driver/file_list.h"
#include "picopak/driver/options.h"
#include "picopak/driver/path_rules.h"
#include "picopak/driver/wildcard_expansion.h"

namespace picopak {

namespace {

int OutOfMemory() {
  std::fputs("ERROR: out of memory\n", stderr);
  return kExitUsage;
}

// Reads the words into `options` and `files`. False when memory ran out.
bool CollectArguments(const std::vector<const char*>& words, Options& options, FileList& files) {
  const int count = static_cast<int>(words.size());
  for (int i = 0; i < count;) {
    const char* word = words[i];
    if (IsSwitchPrefix(word[0])) {
      i += ParseSwitches(count - i, words.data() + i, options);
    } else {
      if (!files.PushFront(word)) return false;
      ++i;
    }
  }
  return true;
}

int RunWithArguments(int argc, char** argv) {
  // The expanded words outlive the list and the options, which refer to them.
  std::vector<std::string> expanded;
  std::vector<const char*> words;
  Options options;
  FileList files;
  try {
    if (!ExpandWildcards(argc - 1, argv + 1, expanded)) return OutOfMemory();
    words.reserve(expanded.size());
    for (const std::string& word : expanded) words.push_back(word.c_str());
    SetOutputDirectory(options.outputDir, nullptr);
    if (!CollectArguments(words, options, files)) return OutOfMemory();
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }

  if (files.Empty()) {
    std::fputs("\nNo files specified\n", stdout);
    return options.Has(FLAG_ERROR) ? kExitUsage : kExitSuccess;
  }
  if (!ValidateOptions(options)) return kExitUsage;

  const bool allDone =
      options.Has(FLAG_EXTRACT) ? ExtractionRun(files, options) : EncodingRun(files, options);
  return allDone ? kExitSuccess : kExitFileFailed;
}

}  // namespace

int EntryPoint(int argc, char** argv) {
  PrintBanner();
  if (argc < 2) {
    PrintUsage();
    return kExitUsage;
  }
  return RunWithArguments(argc, argv);
}

}  // namespace picopak
