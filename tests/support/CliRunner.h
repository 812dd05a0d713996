// Runs the snipwell-cli binary for black-box tests and captures its exit status and output.
#pragma once

#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Declared here so the child process inherits the test's own environment through posix_spawn.
extern char **environ;

namespace snipwell::test {

struct CliResult {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

// Runs the command-line front with arguments, in folder workingDirectory (if not empty).
inline CliResult RunCli(const std::vector<std::string> &arguments, const std::string &workingDirectory = "") {
  // The captured output files live in this folder, which is removed when RunCli returns, after
  // both files have been read.
  TempDir capture;
  const std::string outPath = capture / "stdout", errPath = capture / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so a command that reads input gets end of file instead of
  // waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A non-portable spawn action: the change of folder happens in the child only, and the test's
  // own working folder stays as it was.
  if (!workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

  std::vector<std::string> argv{SNIPWELL_CLI_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char *> raw;
  // data() gives a writable char pointer, so raw points into argv's strings, which must stay alive
  // until the spawn has been made.
  for (auto &a : argv)
    raw.push_back(a.data());
  raw.push_back(nullptr);

  CliResult result;
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal death is reported as a shell would, as 128 plus the signal number (SIGKILL, 9,
    // gives 137); if the spawn fails, Exit stays -1.
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  const Bytes out = ReadAll(outPath), err = ReadAll(errPath);
  result.Out.assign(out.begin(), out.end());
  result.Err.assign(err.begin(), err.end());
  return result;
}

} // namespace snipwell::test
