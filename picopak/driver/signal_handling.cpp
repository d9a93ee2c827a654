#include "picopak/driver/signal_handling.h"

#include <signal.h>

#include "picopak/common/temporary_files.h"

namespace picopak {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveTemporaryFilesAndEnd(int signalNumber) {
  RemoveTemporaryFilesNow();
  // The signal is blocked while this runs: raised again with its default action, it ends the
  // process as soon as the handler returns, with the status a shell expects of it.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryFilesAndEnd;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kEndingSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : kEndingSignals) {
    struct sigaction previous = {};
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signalNumber, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace picopak
