// The process entry: `main` builds WinMain's arguments and returns its result as the exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

TEST(Win32MainTest, PassesTheJoinedArgumentsAndReturnsWinMainsResult) {
  const std::string command = std::string(WIN32_MAIN_PROBE) + " first 'second word' 3";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(output, "instance=1 previous=0 show=10 cmd=[first second word 3]\n");
}

}  // namespace
