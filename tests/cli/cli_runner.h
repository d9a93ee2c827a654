// Runs the picopak binary as a subprocess in a temporary directory and captures what it prints.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "picopak/version.h"

namespace picopak::testing {

struct CliResult {
  int exitCode = -1;      // -1 when the process did not exit normally
  int signal = 0;         // the signal that ended the process, 0 if none
  bool timedOut = false;  // killed because it ran past CliRunSettings::timeoutSeconds
  std::string out;        // standard output
  std::string err;        // standard error
};

struct CliRunSettings {
  // Largest file the process may write, in bytes (0: no limit), as `ulimit -f` sets it.
  std::uint64_t fileSizeLimit = 0;
  // Variables set in the process's environment (name, value), over inherited ones.
  std::vector<std::pair<std::string, std::string>> environment;
  // The process's umask (-1: inherited).
  int umask = -1;
  // Runs the process as this user and group (-1: as the test runs; needs root).
  int user = -1;
  // The process's working directory, relative to the work directory, entered one component at
  // a time (so that it may be deeper than the system's path limit).
  std::string directory;
  // The process is killed after this many seconds (0: never).
  int timeoutSeconds = 120;
};

// The two lines every invocation prints first; the version is the one --version prints.
inline constexpr const char* kBanner = "Corvex Sprite Compression Utility v" PICOPAK_VERSION_STRING
                                       "\n"
                                       "Copyright (c) 2026 the picopak authors. MIT License.\n";

// The progress line printed for a file: its name padded with blanks to 32 characters.
inline std::string Line(const std::string& name) {
  std::string line = name;
  if (line.size() < 32) line.resize(32, ' ');
  return line + "\n";
}

// `prefix`, the decimal `number`, then `suffix` ("s7.bmp").
std::string NumberedName(const std::string& prefix, int number, const std::string& suffix);

// The lines of `text`, without their newlines.
std::vector<std::string> Lines(const std::string& text);
// Whether every line of `text` begins with the corresponding entry of `starts`, and there are
// as many lines as entries. Prints the difference to the test log when not.
::testing::AssertionResult LinesStartWith(const std::string& text,
                                          const std::vector<std::string>& starts);

// A process started by TempDir::Start.
struct RunningCli {
  pid_t pid = -1;
  int timeoutSeconds = 0;
};

// A fresh temporary working directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& work() const { return work_; }
  // Names of every entry of the working directory tree, relative to it, sorted.
  std::vector<std::string> Listing() const;
  // The temporary files (".picopak-*") anywhere in the working directory tree.
  std::vector<std::string> TemporaryFiles() const;
  // Gives the whole tree to `user` (for runs as another user).
  void GiveTo(int user) const;

  // Runs picopak with `args` (passed as they are, no shell) in the working directory.
  CliResult Run(const std::vector<std::string>& args, const CliRunSettings& settings = {}) const;
  // Starts picopak as Run does, without waiting for it.
  RunningCli Start(const std::vector<std::string>& args, const CliRunSettings& settings = {}) const;
  // Waits for a started process and collects what it printed.
  CliResult Finish(const RunningCli& running) const;

  // Runs `command` with /bin/sh in the working directory, picopak's folder first on PATH;
  // the result as for Run.
  CliResult Shell(const std::string& command, const CliRunSettings& settings = {}) const;

 private:
  RunningCli Launch(const std::vector<std::string>& argv, const CliRunSettings& settings) const;

  std::filesystem::path root_;
  std::filesystem::path work_;
};

// Runs `args` in `one` with --jobs 1 and in `four` with --jobs 4 (two working directories set
// up alike) and checks that both runs print the same lines, end alike and leave the very same
// files behind. Returns the first run's result.
CliResult RunWithOneAndFourJobs(const TempDir& one, const TempDir& four,
                                const std::vector<std::string>& args,
                                const CliRunSettings& settings = {});

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace picopak::testing
