// The header report window: the report lines of one DS image, shown once and never re-read.
#pragma once

#include "shell/DUZodu.h"

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TRomInfo;
}

namespace snipwell::app {

class TRomInfo final : public QDialog {
  Q_OBJECT
public:
  // report: what the core's RomInfo1Click asked to show (Action::Report).
  TRomInfo(const RomInfoRequest &report, QWidget *parent = nullptr);
  ~TRomInfo() override;

  const std::string RomPath;

private:
  std::unique_ptr<Ui::TRomInfo> ui_;
};

} // namespace snipwell::app
