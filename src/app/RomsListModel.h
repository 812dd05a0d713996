// RomsList as a Qt model: a mirror of the core's list that learns of appended, changed and
// reset entries from the core's notifications, so a long list costs work only for what changed.
#pragma once

#include "shell/MainWindowState.h"

#include <QAbstractListModel>

namespace snipwell::app {

class RomsListModel final : public QAbstractListModel {
  Q_OBJECT
public:
  RomsListModel(const std::vector<RomListItem> &entries, QObject *parent = nullptr)
      : QAbstractListModel(parent), entries_(entries) {}

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  // The core's notifications. (Entries never change their text once listed: only their
  // selection marks change, which the view's selection shows.)
  void Reset();
  void Appended(size_t first, size_t count);

private:
  const std::vector<RomListItem> &entries_;
  // The rows the view knows of; the core's list may be ahead until its change is announced.
  int rows_ = 0;
};

} // namespace snipwell::app
