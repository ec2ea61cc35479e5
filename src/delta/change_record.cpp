// The change record's layout.
#include "delta/change_record.h"

#include <algorithm>

namespace {

// The layout of a record for rows of `row_bytes`, without its bits.
ChangedRows layout_for(std::int32_t row_bytes) {
  const auto columns = static_cast<std::size_t>(std::max(row_bytes, 0));
  ChangedRows layout;
  while ((columns >> layout.group_shift) > kMostGroups) ++layout.group_shift;
  layout.groups = (columns + (std::size_t{1} << layout.group_shift) - 1) >> layout.group_shift;
  layout.words_per_row = (layout.groups + 63) / 64;
  return layout;
}

}  // namespace

void clear_changed_rows(ChangedRows& changed, std::size_t rows, std::int32_t row_bytes) {
  const ChangedRows layout = layout_for(row_bytes);
  changed.group_shift = layout.group_shift;
  changed.groups = layout.groups;
  changed.words_per_row = layout.words_per_row;
  changed.bits.assign(rows * changed.words_per_row, 0);
}

bool changed_rows_fit(const ChangedRows& changed, std::size_t rows, std::int32_t row_bytes) {
  const ChangedRows layout = layout_for(row_bytes);
  return changed.group_shift == layout.group_shift && changed.groups == layout.groups &&
         changed.words_per_row == layout.words_per_row && changed.bits.size() == rows * layout.words_per_row;
}
