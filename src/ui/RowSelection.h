// RowSelection: which message row the editor has selected, and what it repaints after a change
// of the list.
//
// The selection is the editor's own (the store keeps none, and the headless program has none).
// It follows the list through the store's list observers, so it is where it should be after an
// add, a removal or a swap whichever way in made it (the editor, the socket, MQTT, HTTP):
// - an added message is selected;
// - a removal leaves nothing selected (the rows after it moved up, so no row number would still
//   name the message that was selected);
// - a swap selects the row the message of its first row went to: the editor's drag moves the
//   selected message to the row dropped on, and the control layer's `swap` moves `row` to `with`.
// Built over a store that has loaded its messages, it starts as the load leaves the editor: the
// last message selected (each loaded message was added in turn), nothing when there is none.
//
// The previous row is the row selected before the last selection change, kept for the row
// strips: the strip that lost the selection repaints itself when it learns of it, and clears it.
//
// The held row is what Remove took at its press (the selection, which that press then clears as
// every press outside the rows does) and removes at its release. Until then it follows its
// message, so a change by another way in between never makes the release take another message;
// it is 0 once that message is gone.
//
// Everything here runs on the GUI thread. The store must outlive the selection.
#pragma once

#include <cstdint>

#include "model/MessageRecord.h"

namespace vellumor {

class MessageStore;
struct ListChange;

class RowSelection {
 public:
  explicit RowSelection(MessageStore& store);
  ~RowSelection();  // stops following the store
  RowSelection(const RowSelection&) = delete;
  RowSelection& operator=(const RowSelection&) = delete;

  // The selected row, 0 when none; the row selected before it (see above).
  int Selected() const { return selected_; }
  int Previous() const { return previous_; }
  // Selects 0..count (0: nothing); a row above the count is refused and changes nothing.
  void Select(int row);
  void ClearPrevious() { previous_ = 0; }
  // Moves the selected message to `row` by trading it with the message there (the store's
  // SwapRows); the selection follows it. The row selected before, or 0 when nothing was done
  // (nothing selected, `row` is the selected one or no message).
  int SwapWithSelected(int row);
  // See above: the row Remove holds, 0 for none.
  void Hold(int row) { held_ = row; }
  int Held() const { return held_; }

  // The rows the last add or removal changed (changedRows[row - 1] is 1): the added row, or the
  // removed one and every row after it that moved up or emptied. A swap leaves them as they were
  // (whoever swaps repaints both rows).
  const uint8_t (&ChangedRows() const)[kMaxMessages] { return changedRows_; }

 private:
  void Follow(const ListChange& change);

  MessageStore& store_;
  int observer_ = 0;
  int selected_ = 0;
  int previous_ = 0;
  int held_ = 0;
  uint8_t changedRows_[kMaxMessages] = {};
};

}  // namespace vellumor
