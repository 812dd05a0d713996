// The window layer on a terminal: log lines to stdout (or stderr), messages to stderr, Ctrl-C
// as Stop, and the scan timer ticking from the pumps.
#pragma once

#include "shell/WindowCore.h"
#include "shell/WindowLayer.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>

namespace snipwell::cli {

class TerminalLayer final : public WindowLayer {
public:
  void Attach(WindowCore &window) { window_ = &window; }
  // Where log lines go (stdout unless told otherwise).
  void SetLogStream(std::ostream &stream) { log_ = &stream; }
  // What a tick of the scan timer runs.
  void AttachScanTimer(std::function<void()> handler) { scanTimerHandler_ = std::move(handler); }
  // Makes Ctrl-C press the Stop button at the next pump.
  static void InstallInterruptHandler();

  void Pump() override;
  void ShowMessage(const std::string &text) override;
  std::optional<std::string> PickFolder(const std::string &, const std::string &) override { return std::nullopt; }
  void StateChanged(const Change &change) override;
  // The command line never opens a browser (nothing it runs asks for one).
  void OpenUrl(const std::string &) override {}
  void SetScanTimer(bool enabled) override;

private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds ScanTimerInterval{1000};

  WindowCore *window_ = nullptr;
  std::ostream *log_ = &std::cout;
  std::function<void()> scanTimerHandler_;
  bool scanTimerEnabled_ = false;
  Clock::time_point nextTick_;
};

} // namespace snipwell::cli
