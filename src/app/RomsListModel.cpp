// RomsList's model.
#include "app/RomsListModel.h"

#include "app/AppDialogs.h"

#include <algorithm>
#include <climits>

namespace snipwell::app {

namespace {
// Qt counts rows in int, so a list longer than INT_MAX shows as INT_MAX rows.
int ClampRows(size_t rows) {
  return static_cast<int>(std::min<size_t>(rows, INT_MAX));
}
} // namespace

int RomsListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant RomsListModel::data(const QModelIndex &index, int role) const {
  // rows_ can disagree with entries_ until the next notification, so both bounds are checked.
  if (!index.isValid() || index.row() >= rows_ || static_cast<size_t>(index.row()) >= entries_.size())
    return {};
  const RomListItem &item = entries_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
    return PathToQt(item.ShownText());
  return {};
}

void RomsListModel::Reset() {
  beginResetModel();
  rows_ = ClampRows(entries_.size());
  endResetModel();
}

void RomsListModel::Appended(size_t first, size_t count) {
  // The end is capped at the list's size: first 5, count 10 with 8 entries gives 8.
  const int end = ClampRows(std::min(first + count, entries_.size()));
  // Rows between what the view knows and `first` would be a gap: announce them too.
  if (static_cast<size_t>(rows_) > first) {
    // Rows from first on are already shown, so only a reset can announce them.
    Reset();
    return;
  }
  if (end <= rows_)
    return;
  // Inserting from rows_ covers any rows before first: rows_ 3, first 5, end 8 inserts rows 3 to
  // 7.
  beginInsertRows({}, rows_, end - 1);
  rows_ = end;
  endInsertRows();
}

} // namespace snipwell::app
