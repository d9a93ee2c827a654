/*
 * Runs the program under test in a child made with fork and execv, inside a fresh temporary tree.
 * root holds the captured stdout and stderr files, and work is where the child runs and what
 * listings inspect. Start and Shell both go through Launch, which prepares the child from
 * CliRunSettings before exec. Finish waits for that pid under the timeout and then reads the
 * capture files; Run chains Start and Finish. Every launch truncates the same two capture files,
 * so Finish reports the output of the latest launch in that TempDir.
 */
#include "tests/cli/cli_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace picopak::testing {

namespace fs = std::filesystem;

// getline drops each newline, and a final newline adds no empty last line: "a\nb\n" gives two
// lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

::testing::AssertionResult LinesStartWith(const std::string& text,
                                          const std::vector<std::string>& starts) {
  const std::vector<std::string> lines = Lines(text);
  bool same = lines.size() == starts.size();
  // rfind(start, 0) == 0 is a prefix test; a count mismatch fails before any line is compared.
  for (std::size_t i = 0; same && i < lines.size(); ++i) same = lines[i].rfind(starts[i], 0) == 0;
  if (same) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the lines\n" << text << "do not begin with\n";
  for (const std::string& start : starts) failure << start << "...\n";
  return failure;
}

TempDir::TempDir() {
  // mkdtemp rewrites the XXXXXX in place, so pattern's writable buffer ends up holding the created
  // directory's name.
  std::string pattern = (fs::temp_directory_path() / "picopak_cli_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  work_ = root_ / "work";
  fs::create_directory(work_);
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(root_, error);
}

std::vector<std::string> TempDir::Listing() const {
  std::vector<std::string> names;
  // Only work is walked, so the capture files under root never appear; directories are listed as
  // well as files.
  for (const auto& entry : fs::recursive_directory_iterator(work_)) {
    names.push_back(fs::relative(entry.path(), work_).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempDir::TemporaryFiles() const {
  std::vector<std::string> names;
  for (const std::string& name : Listing()) {
    // Only the file name is tested, so temporary files inside subdirectories count too.
    if (fs::path(name).filename().string().rfind(".picopak-", 0) == 0) names.push_back(name);
  }
  return names;
}

// The user number doubles as the group number, and lchown changes symbolic links themselves rather
// than their targets.
void TempDir::GiveTo(int user) const {
  if (chown(root_.c_str(), user, user) != 0) throw std::runtime_error("chown failed");
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (lchown(entry.path().c_str(), user, user) != 0) throw std::runtime_error("chown failed");
  }
}

RunningCli TempDir::Launch(const std::vector<std::string>& args,
                           const CliRunSettings& settings) const {
  const std::string outPath = (root_ / "stdout").string();
  const std::string errPath = (root_ / "stderr").string();
  // execv takes non-const char*, so the words are copied, pointed at and ended with the required
  // null.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child starts with every signal at its default action, as from a shell.
    signal(SIGXFSZ, SIG_DFL);
    // Ignored dispositions survive execv, so both are reset; going past fileSizeLimit then kills
    // the child with SIGXFSZ instead of failing the write.
    signal(SIGPIPE, SIG_DFL);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Every setup failure exits 127, the same status as a failed execv.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (chdir(work_.c_str()) != 0) _exit(127);
    std::istringstream components(settings.directory);
    // Relative chdir per component means no single call sees a path over the system limit; empty
    // components from leading or doubled slashes are skipped.
    for (std::string component; std::getline(components, component, '/');) {
      if (!component.empty() && chdir(component.c_str()) != 0) _exit(127);
    }
    if (settings.fileSizeLimit != 0) {
      // The soft and hard limits are both set, so the child cannot raise the limit again.
      const rlimit limit{settings.fileSizeLimit, settings.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (settings.umask >= 0) umask(static_cast<mode_t>(settings.umask));
    for (const auto& [name, value] : settings.environment) {
      if (setenv(name.c_str(), value.c_str(), 1) != 0) _exit(127);
    }
    if (settings.user >= 0) {
      // Groups and gid must be dropped while still root, because setuid gives up the right to
      // change them.
      if (setgroups(0, nullptr) != 0 || setgid(settings.user) != 0 || setuid(settings.user) != 0) {
        _exit(127);
      }
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return RunningCli{pid, settings.timeoutSeconds};
}

RunningCli TempDir::Start(const std::vector<std::string>& args,
                          const CliRunSettings& settings) const {
  std::vector<std::string> argv = {PICOPAK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return Launch(argv, settings);
}

CliResult TempDir::Finish(const RunningCli& running) const {
  CliResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(running.timeoutSeconds);
  int status = 0;
  for (;;) {
    // With a timeout it polls without blocking every 2 ms; without one it blocks until exit. EINTR
    // just retries.
    const pid_t done = waitpid(running.pid, &status, running.timeoutSeconds > 0 ? WNOHANG : 0);
    if (done == running.pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (running.timeoutSeconds > 0 && std::chrono::steady_clock::now() > deadline) {
      // The blocking waitpid reaps the killed child, so status reflects SIGKILL and exitCode
      // becomes -1.
      kill(running.pid, SIGKILL);
      result.timedOut = true;
      waitpid(running.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = ReadFile(root_ / "stdout");
  result.err = ReadFile(root_ / "stderr");
  return result;
}

CliResult TempDir::Run(const std::vector<std::string>& args, const CliRunSettings& settings) const {
  return Finish(Start(args, settings));
}

CliResult TempDir::Shell(const std::string& command, const CliRunSettings& settings) const {
  CliRunSettings withPath = settings;
  const char* path = std::getenv("PATH");
  // The inherited PATH follows picopak's folder, or /usr/bin:/bin when unset; Launch applies it
  // with setenv over the inherited value.
  withPath.environment.emplace_back("PATH", fs::path(PICOPAK_BINARY).parent_path().string() + ":" +
                                                (path ? path : "/usr/bin:/bin"));
  return Finish(Launch({"/bin/sh", "-c", command}, withPath));
}

std::string NumberedName(const std::string& prefix, int number, const std::string& suffix) {
  std::string name = prefix;
  name.append(std::to_string(number)).append(suffix);
  return name;
}

CliResult RunWithOneAndFourJobs(const TempDir& one, const TempDir& four,
                                const std::vector<std::string>& args,
                                const CliRunSettings& settings) {
  std::vector<std::string> withOne = {"--jobs", "1"}, withFour = {"--jobs", "4"};
  withOne.insert(withOne.end(), args.begin(), args.end());
  withFour.insert(withFour.end(), args.begin(), args.end());
  // Each run uses its own TempDir, so neither captures nor files mix between the two.
  const CliResult first = one.Run(withOne, settings);
  const CliResult second = four.Run(withFour, settings);
  std::string command;
  for (const std::string& arg : args) command += " " + arg;
  EXPECT_EQ(second.out, first.out) << "standard output of" << command;
  EXPECT_EQ(second.err, first.err) << "standard error of" << command;
  EXPECT_EQ(second.exitCode, first.exitCode) << command;
  EXPECT_EQ(second.signal, first.signal) << command;
  const std::vector<std::string> files = one.Listing();
  EXPECT_EQ(four.Listing(), files) << "files after" << command;
  // Names must match one for one, and only regular files get their contents compared. EXPECT keeps
  // going, so every difference is reported.
  for (const std::string& name : files) {
    if (!fs::is_regular_file(one.work() / name)) continue;
    EXPECT_EQ(ReadFile(four.work() / name), ReadFile(one.work() / name)) << name << command;
  }
  return first;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // Binary and truncating, so the file holds exactly these bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace picopak::testing
