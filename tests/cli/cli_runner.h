// Runs the picopak binary as a subprocess in a temporary directory and captures what it prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace picopak::testing {

struct CliResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;    // standard output
  std::string err;    // standard error
};

struct CliRunSettings {
  // Largest file the process may write, in bytes (0: no limit). Writes past it fail with
  // EFBIG instead of killing the process.
  std::uint64_t fileSizeLimit = 0;
  // Variables set in the process's environment (name, value), over inherited ones.
  std::vector<std::pair<std::string, std::string>> environment;
};

// The two lines every invocation prints first.
inline constexpr const char* kBanner =
    "Corvex Sprite Compression Utility v1.0\n"
    "Copyright (c) 2026 the picopak authors. MIT License.\n";

// The progress line printed for a file: its name padded with blanks to 32 characters.
inline std::string Line(const std::string& name) {
  std::string line = name;
  if (line.size() < 32) line.resize(32, ' ');
  return line + "\n";
}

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

  // Runs picopak with `args` (passed as they are, no shell) in the working directory.
  CliResult Run(const std::vector<std::string>& args, const CliRunSettings& settings = {}) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path work_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace picopak::testing
