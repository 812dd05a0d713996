// The window layer on a terminal: log lines to stdout, messages to stderr, Ctrl-C as Stop.
#pragma once

#include "shell/DUZodu.h"
#include "shell/WindowLayer.h"

#include <cstddef>

namespace snipwell::cli {

class TerminalLayer final : public WindowLayer {
public:
  void Attach(DUZodu &window) { window_ = &window; }
  // Makes Ctrl-C press the Stop button at the next pump.
  static void InstallInterruptHandler();

  void Pump() override;
  void ShowMessage(const std::string &text) override;
  std::optional<std::string> PickFolder(const std::string &, const std::string &) override { return std::nullopt; }
  void StateChanged(StateChange what) override;

private:
  DUZodu *window_ = nullptr;
  size_t printed_ = 0; // log lines already written to stdout
};

} // namespace snipwell::cli
