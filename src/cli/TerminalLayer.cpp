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
  // A tick only acts on a pending Stop request, so the clock (a scan pumps for every folder
  // entry) is read only while one is pending. Ticks missed meanwhile did nothing; the first
  // one due then runs at once.
  if (!scanTimerEnabled_ || !scanTimerHandler_ || window_ == nullptr || !window_->State.HaltRequested)
    return;
  const Clock::time_point now = Clock::now();
  if (now < nextTick_)
    return;
  nextTick_ = now + ScanTimerInterval;
  scanTimerHandler_();
}

void TerminalLayer::SetScanTimer(bool enabled) {
  scanTimerEnabled_ = enabled;
  nextTick_ = Clock::now() + ScanTimerInterval;
}

void TerminalLayer::ShowMessage(const std::string &text) {
  std::cerr << text << std::endl;
}

void TerminalLayer::StateChanged(const Change &change) {
  if (window_ == nullptr || change.Kind != ChangeKind::LogAppended)
    return;
  const auto &lines = window_->State.Memo1.Lines;
  for (size_t i = change.First; i < change.First + change.Count && i < lines.size(); ++i)
    *log_ << lines[i] << '\n';
  log_->flush();
}

} // namespace snipwell::cli
