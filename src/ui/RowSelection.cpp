#include "ui/RowSelection.h"

#include <algorithm>

#include "store/MessageStore.h"

namespace vellumor {

RowSelection::RowSelection(MessageStore& store) : store_(store) {
  const int count = store.Count();
  selected_ = count;
  previous_ = std::max(count - 1, 0);
  observer_ = store.AddListObserver([this](const ListChange& change) { Follow(change); });
}

RowSelection::~RowSelection() { store_.RemoveListObserver(observer_); }

void RowSelection::Select(int row) {
  if (row < 0 || row > store_.Count()) return;
  previous_ = selected_;
  selected_ = row;
}

int RowSelection::SwapWithSelected(int row) {
  const int former = selected_;
  const int previous = previous_;
  if (former == 0 || !store_.SwapRows(former, row)) return 0;
  // The selection went with the message (Follow); a drag leaves the previous row as it was.
  previous_ = previous;
  return former;
}

void RowSelection::Follow(const ListChange& change) {
  switch (change.kind) {
    case ListChange::Kind::Added:
      std::fill(std::begin(changedRows_), std::end(changedRows_), 0);
      changedRows_[change.row - 1] = 1;
      previous_ = selected_;
      selected_ = change.row;
      break;
    case ListChange::Kind::Removed:
      std::fill(std::begin(changedRows_), std::end(changedRows_), 0);
      for (int k = change.row; k <= change.count + 1; ++k) changedRows_[k - 1] = 1;
      previous_ = selected_;
      selected_ = 0;
      if (held_ == change.row) {
        held_ = 0;
      } else if (held_ > change.row) {
        --held_;
      }
      break;
    case ListChange::Kind::Swapped:
      // The moved message is selected where it went to.
      previous_ = selected_;
      selected_ = change.other;
      if (held_ == change.row) {
        held_ = change.other;
      } else if (held_ == change.other) {
        held_ = change.row;
      }
      break;
  }
}

}  // namespace vellumor
