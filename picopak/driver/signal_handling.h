// What the tool does on the signals that end or stop a run.
#pragma once

namespace picopak {

// SIGINT, SIGTERM and SIGHUP (unless they are ignored, as under nohup) remove the temporary
// files being written, then end the process with the signal as if it had no handler. SIGXFSZ
// is ignored, so that a file-size limit makes a write fail with EFBIG, an ordinary write
// error, instead of killing the process.
void InstallSignalHandlers();

}  // namespace picopak
