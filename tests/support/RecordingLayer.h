// A window layer for tests: records messages and folder requests, and runs a hook at each pump.
#pragma once

#include "shell/WindowCore.h"
#include "shell/WindowLayer.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace snipwell::test {

class RecordingLayer final : public WindowLayer {
public:
  void Pump() override {
    ++Pumps;
    if (OnPump)
      OnPump(Pumps);
  }
  void ShowMessage(const std::string &text) override {
    Messages.push_back(text);
    Events.push_back("message: " + text);
  }
  void OpenUrl(const std::string &url) override {
    OpenedUrls.push_back(url);
    Events.push_back("open: " + url);
  }
  std::optional<std::string> PickFolder(const std::string &title, const std::string &start) override {
    PickerRequests.push_back({title, start});
    return PickerAnswer;
  }
  void StateChanged(const Change &change) override { Changes.push_back(change); }
  void SetScanTimer(bool enabled) override {
    ScanTimerEnabled = enabled;
    ScanTimerSwitches.push_back(enabled);
  }

  // Called with the running pump count at every pump (e.g. to press Stop at the n-th pump).
  std::function<void(int)> OnPump;
  std::optional<std::string> PickerAnswer;

  int Pumps = 0;
  std::vector<std::string> Messages;
  std::vector<std::string> OpenedUrls;
  // Messages and opened addresses in the order they came.
  std::vector<std::string> Events;
  std::vector<std::pair<std::string, std::string>> PickerRequests;
  std::vector<Change> Changes;
  // The scan timer is never ticked by itself: a test calls the handler (e.g. from OnPump)
  // while ScanTimerEnabled holds.
  bool ScanTimerEnabled = false;
  std::vector<bool> ScanTimerSwitches;
};

} // namespace snipwell::test
