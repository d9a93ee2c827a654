// An output file written completely beside its target and renamed over it at its file's turn
// (transcript.h), so that the outputs of files worked on at once appear in the run's order: of
// two inputs with one base name, the later one's outputs win, as when the files are taken one
// after the other.
#pragma once

#include <string>
#include <string_view>

#include "picopak/common/atomic_file.h"
#include "picopak/common/status.h"
#include "picopak/driver/messages.h"

namespace picopak {

struct HeldOutput {
  // Prints the failure of writing the output at `path`.
  using Report = void (*)(const Status& status, std::string_view path);

  PendingRename file;
  std::string path;
  Report report = nullptr;
  FileSummary* summary = nullptr;  // gets the file when it is renamed into place
  bool* failed = nullptr;          // set when it is not

  // Takes the file that the last commit on this thread left to `held` (AtomicFile) and renames
  // it at the turn of the file being worked on: now when nothing is captured.
  void RenameAtTurn(HeldRenames& held, std::string outputPath, Report failure, FileSummary& written,
                    bool& fileFailed);
};

}  // namespace picopak
