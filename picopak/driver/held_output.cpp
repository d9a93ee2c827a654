/*
 * RenameAtTurn fills this HeldOutput with the taken file and where to report, then queues Rename,
 * which at the file's turn adds the finished file to the summary or marks the file failed and
 * reports it.
 */
#include "picopak/driver/held_output.h"

#include "picopak/driver/transcript.h"

namespace picopak {

namespace {

void Rename(void* context) {
  HeldOutput& output = *static_cast<HeldOutput*>(context);
  if (output.file.Finish()) {
    output.summary->AddWritten(output.path, output.file.bytes());
    return;
  }
  *output.failed = true;
  output.report(output.file.Failure(StatusCode::kWriteFailed), output.path);
}

}  // namespace

void HeldOutput::RenameAtTurn(HeldRenames& held, std::string outputPath, Report failure,
                              FileSummary& written, bool& fileFailed) {
  file = held.TakeLast();
  path = std::move(outputPath);
  report = failure;
  summary = &written;
  failed = &fileFailed;
  AtTurn(Rename, this);
}

}  // namespace picopak
