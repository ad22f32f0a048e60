/*
 * Implements the list editor's row operations by copying whole 284-byte records between slots
 * through Layout and SetLayout. Each operation first checks its row range and falls back to
 * Unchanged outside it, then swaps or shifts slots, and finally sets CurrentLayout to the row it
 * returns through Select.
 */
#include "layouts/LayoutList.h"

#include <cstdio>

namespace qm {

namespace {

constexpr int kLastRow = static_cast<int>(kPrintLayoutCount) - 1;

bool IsRow(int row) {
  return row >= 0 && row <= kLastRow;
}

size_t Slot(int row) {
  return static_cast<size_t>(row);
}

void SwapSlots(PrintLayoutBlock &block, int a, int b) {
  // The copy in first is needed because SetLayout overwrites slot a before slot b is written.
  const PrintLayout first = block.Layout(Slot(a));
  block.SetLayout(Slot(a), block.Layout(Slot(b)));
  block.SetLayout(Slot(b), first);
}

void ClearSlotName(PrintLayoutBlock &block, int row) {
  PrintLayout layout = block.Layout(Slot(row));
  layout.ClearName();
  block.SetLayout(Slot(row), layout);
}

int Unchanged(const PrintLayoutBlock &block, int row) {
  return IsRow(row) ? row : LayoutRowToShow(block);
}

int Select(PrintLayoutBlock &block, int row) {
  block.SetCurrentLayout(row);
  return row;
}

}  // namespace

std::array<LayoutListRow, kPrintLayoutCount> LayoutListRows(const PrintLayoutBlock &block) {
  std::array<LayoutListRow, kPrintLayoutCount> rows;
  for (size_t n = 0; n < kPrintLayoutCount; ++n) {
    char number[8];
    // n + 1 gives the one-based number and %02d pads it, so slot 0 shows "01" and slot 29 shows
    // "30".
    std::snprintf(number, sizeof number, "%02d", static_cast<int>(n + 1));
    rows[n] = {number, block.Layout(n).Name()};
  }
  return rows;
}

int LayoutRowToShow(const PrintLayoutBlock &block) {
  const int32_t current = block.CurrentLayout();
  return IsRow(current) ? current : 0;
}

int SelectLayoutRow(PrintLayoutBlock &block, int row) {
  return IsRow(row) ? Select(block, row) : LayoutRowToShow(block);
}

int MoveLayoutUp(PrintLayoutBlock &block, int row) {
  // Row 0 has no slot above it, so only rows 1..29 act; for example, row 5 swaps slots 4 and 5 and
  // returns 4.
  if (row < 1 || row > kLastRow) return Unchanged(block, row);
  SwapSlots(block, row - 1, row);
  return Select(block, row - 1);
}

int MoveLayoutDown(PrintLayoutBlock &block, int row) {
  if (row < 0 || row > kLastRow - 1) return Unchanged(block, row);
  SwapSlots(block, row, row + 1);
  return Select(block, row + 1);
}

int InsertLayout(PrintLayoutBlock &block, int row) {
  if (!IsRow(row)) return Unchanged(block, row);
  // The copy runs from the end downwards so that each slot is read before it is overwritten: for
  // row 3, slot 29 takes slot 28 first, and slot 4 takes slot 3 last, while slot 3 itself keeps
  // its bytes.
  for (int n = kLastRow; n > row; --n) block.SetLayout(Slot(n), block.Layout(Slot(n - 1)));
  ClearSlotName(block, row);
  return Select(block, row);
}

int DeleteLayout(PrintLayoutBlock &block, int row) {
  if (!IsRow(row)) return Unchanged(block, row);
  // The copy runs upwards for the same reason, so slot n + 1 is read before it is overwritten.
  for (int n = row; n < kLastRow; ++n) block.SetLayout(Slot(n), block.Layout(Slot(n + 1)));
  ClearSlotName(block, kLastRow);
  return Select(block, row);
}

bool CommitLayoutEdit(PrintLayoutBlock &block, int row, const LayoutFields &fields, std::string &message) {
  message.clear();
  if (!IsRow(row)) return false;
  PrintLayout editBuffer;
  // editBuffer starts as an all-zero record. CollectLayout is reached only when ValidateLayout
  // passes, and the slot is written only after both succeed.
  if (!ValidateLayout(fields, message) || !CollectLayout(fields, editBuffer, message)) return false;
  block.SetLayout(Slot(row), editBuffer);
  return true;
}

void PrepareDownload(PrintLayoutBlock &block, int row) {
  if (IsRow(row)) block.SetCurrentLayout(row);
}

}  // namespace qm
