/*
 * Drives one invocation: expands the argument words, sorts them into switches and file names,
 * prints the banner and switch errors, handles help, version and an empty list, validates the
 * options, then runs the extraction with -x or the encoding otherwise and maps its result to an
 * exit code.
 */
#include "picopak/driver/entry_point.h"

#include <cstdio>
#include <new>

#include "picopak/driver/encoding_run.h"
#include "picopak/driver/extraction_run.h"
#include "picopak/driver/messages.h"
#include "picopak/driver/path_rules.h"

namespace picopak {

namespace {

int RunWithArguments(int argc, char** argv) {
  // The expanded words outlive the list and the options, which refer to them.
  std::vector<ExpandedWord> words;
  Options options;
  FileList files;
  std::string errors;
  bool collected = false;
  // Memory running out while expanding or collecting is caught here and reported after the banner,
  // like a false result.
  try {
    collected = ExpandWildcards(argc - 1, argv + 1, words) &&
                CollectArguments(words, options, files, errors);
  } catch (const std::bad_alloc&) {
    collected = false;
  }

  if (!options.quiet && !options.version) PrintBanner();
  std::fputs(errors.c_str(), stderr);
  if (!collected) {
    ReportOutOfMemory();
    return kExitUsage;
  }
  // A switch error still lets help, version or the no-files notice be shown, but the exit code
  // then says usage.
  const int parsed = options.Has(FLAG_ERROR) ? kExitUsage : kExitSuccess;
  if (options.help) {
    PrintHelp();
    return parsed;
  }
  if (options.version) {
    PrintVersion();
    return parsed;
  }
  if (files.Empty()) {
    std::fputs("\nNo files specified\n", stdout);
    return parsed;
  }
  if (!ValidateOptions(options)) return kExitUsage;

  const bool allDone =
      options.Has(FLAG_EXTRACT) ? ExtractionRun(files, options) : EncodingRun(files, options);
  return allDone ? kExitSuccess : kExitFileFailed;
}

}  // namespace

bool CollectArguments(const std::vector<ExpandedWord>& words, Options& options, FileList& files,
                      std::string& errors) {
  std::vector<const char*> texts;
  texts.reserve(words.size());
  for (const ExpandedWord& word : words) texts.push_back(word.text.c_str());

  const int count = static_cast<int>(texts.size());
  bool switches = true;
  for (int i = 0; i < count;) {
    const ExpandedWord& word = words[i];
    // Words produced by a pattern match are never taken as switches, nor is any word after the
    // first bare "--".
    if (switches && !word.matched && IsSwitchPrefix(word.text[0])) {
      if (word.text == "--") {
        switches = false;
        ++i;
      } else {
        // ParseSwitches returns how many words it consumed; the loop advances only by that count.
        i += ParseSwitches(count - i, texts.data() + i, options, errors);
      }
    } else {
      if (!files.PushFront(texts[i])) return false;
      ++i;
    }
  }
  return true;
}

int EntryPoint(int argc, char** argv) {
  if (argc < 2) {
    PrintBanner();
    PrintUsage();
    return kExitUsage;
  }
  return RunWithArguments(argc, argv);
}

}  // namespace picopak
