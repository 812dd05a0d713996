// The terminal's window layer.
#include "cli/TerminalLayer.h"

#include <csignal>
#include <cstdio>
#include <iostream>

namespace snipwell::cli {

namespace {
volatile std::sig_atomic_t interrupts = 0;
extern "C" void OnInterrupt(int) {
  interrupts = interrupts + 1;
}
} // namespace

void TerminalLayer::InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void TerminalLayer::Pump() {
  while (interrupts > 0 && window_ != nullptr) {
    interrupts = interrupts - 1;
    window_->StopButtonClick();
  }
}

void TerminalLayer::ShowMessage(const std::string &text) {
  std::cerr << text << std::endl;
}

void TerminalLayer::StateChanged(StateChange what) {
  if (window_ == nullptr)
    return;
  if (what == StateChange::LogCleared) {
    printed_ = 0;
    return;
  }
  if (what != StateChange::Log)
    return;
  const auto &lines = window_->State.Memo1.Lines;
  for (; printed_ < lines.size(); ++printed_)
    std::cout << lines[printed_] << '\n';
  std::cout.flush();
}

} // namespace snipwell::cli
