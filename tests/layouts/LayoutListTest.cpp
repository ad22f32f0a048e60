// The list editor's operations on a block.
#include <gtest/gtest.h>

#include "layouts/LayoutList.h"
#include "layouts/LayoutMessages.h"

namespace qm {
namespace {

// Slot n is filled with the byte n + 1 throughout, then named "L<n>" (so the name field still
// holds the fill byte after the name's NUL).
PrintLayoutBlock MarkedBlock(int32_t current = 0) {
  // Every byte of slot n is n + 1. Bytes 2 to 5 are then cleared and "L<n>" is copied in. The
  // longest name, "L29", has 3 bytes, so a NUL always follows the name, and from byte 6 on the
  // field keeps the fill byte.
  PrintLayoutBlock block;
  for (size_t n = 0; n < kPrintLayoutCount; ++n) {
    PrintLayout l;
    l.bytes.fill(static_cast<uint8_t>(n + 1));
    for (size_t i = 2; i < 6; ++i) l.bytes[i] = 0;
    const std::string name = "L" + std::to_string(n);
    std::copy(name.begin(), name.end(), l.bytes.begin() + 2);
    block.SetLayout(n, l);
  }
  block.SetCurrentLayout(current);
  return block;
}

// The fill byte of each slot: which former slot it holds.
std::vector<int> Origins(const PrintLayoutBlock &block) {
  std::vector<int> origins;
  // Byte 100 is never touched by a name change, so its fill byte minus 1 gives the slot the record
  // came from.
  for (size_t n = 0; n < kPrintLayoutCount; ++n) origins.push_back(block.Layout(n).bytes[100] - 1);
  return origins;
}

std::vector<int> Range(int from, int to) {  // from..to inclusive
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Rows are numbered from 1 with two digits, "01" to "30". Slot 4's cleared name shows as an empty
// column.
TEST(LayoutList, RowsAreNumberedAndNamed) {
  PrintLayoutBlock block = MarkedBlock();
  PrintLayout l = block.Layout(4);
  l.ClearName();
  block.SetLayout(4, l);
  const auto rows = LayoutListRows(block);
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[0].number, "01");
  EXPECT_EQ(rows[0].name, "L0");
  EXPECT_EQ(rows[29].number, "30");
  EXPECT_EQ(rows[29].name, "L29");
  EXPECT_EQ(rows[4].name, "") << "an empty name shows an empty column";
}

// Each operation sets CurrentLayout to the row it returns. Up and down swap a slot with its
// neighbour and follow the moved record; at the ends nothing moves. Insert shifts rows row to 28
// down by one and drops slot 29, then empties the name of the copy left at row; on row 29 it only
// empties that name. Delete shifts the following rows up and leaves a copy of slot 29 at the end
// with its name emptied.
TEST(LayoutList, MovesInsertsAndDeletes) {
  using Op = int (*)(PrintLayoutBlock &, int);
  struct Case {
    const char *what;
    Op op;
    int row;
    int selected;
    std::vector<int> origins;
    int emptiedSlot;  // -1: no name emptied
  } cases[] = {
      {"up on 5", MoveLayoutUp, 5, 4, Concat(Concat(Range(0, 3), {5, 4}), Range(6, 29)), -1},
      {"up on 29", MoveLayoutUp, 29, 28, Concat(Range(0, 27), {29, 28}), -1},
      {"up on 0 does nothing", MoveLayoutUp, 0, 0, Range(0, 29), -1},
      {"down on 0", MoveLayoutDown, 0, 1, Concat({1, 0}, Range(2, 29)), -1},
      {"down on 28", MoveLayoutDown, 28, 29, Concat(Range(0, 27), {29, 28}), -1},
      {"down on 29 does nothing", MoveLayoutDown, 29, 29, Range(0, 29), -1},
      {"insert on 3", InsertLayout, 3, 3, Concat(Concat(Range(0, 3), {3}), Range(4, 28)), 3},
      {"insert on 0", InsertLayout, 0, 0, Concat({0}, Range(0, 28)), 0},
      {"insert on 29", InsertLayout, 29, 29, Range(0, 29), 29},
      {"delete on 3", DeleteLayout, 3, 3, Concat(Concat(Range(0, 2), Range(4, 29)), {29}), 29},
      {"delete on 29", DeleteLayout, 29, 29, Range(0, 29), 29},
      {"delete on 0", DeleteLayout, 0, 0, Concat(Range(1, 29), {29}), 29},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PrintLayoutBlock block = MarkedBlock(c.row);
    const PrintLayoutBlock before = block;
    EXPECT_EQ(c.op(block, c.row), c.selected);
    EXPECT_EQ(block.CurrentLayout(), c.selected);
    EXPECT_EQ(Origins(block), c.origins);
    // Whole records are compared, so every byte must come from the expected slot. Where a name was
    // emptied, only the first byte of that name may differ.
    for (size_t n = 0; n < kPrintLayoutCount; ++n) {
      PrintLayout expected = before.Layout(static_cast<size_t>(c.origins[n]));
      if (static_cast<int>(n) == c.emptiedSlot) {
        EXPECT_EQ(block.Layout(n).Name(), "");
        expected.ClearName();  // only the first byte of the name changes
      }
      EXPECT_EQ(block.Layout(n), expected) << "slot " << n;
    }
  }
}

// Rows -1, 30 and 1000 leave the whole block unchanged, CurrentLayout included. Each operation
// returns the current row, 7.
TEST(LayoutList, RowsOutsideTheListChangeNothing) {
  for (int row : {-1, 30, 1000}) {
    PrintLayoutBlock block = MarkedBlock(7);
    const PrintLayoutBlock before = block;
    EXPECT_EQ(MoveLayoutUp(block, row), 7);
    EXPECT_EQ(MoveLayoutDown(block, row), 7);
    EXPECT_EQ(InsertLayout(block, row), 7);
    EXPECT_EQ(DeleteLayout(block, row), 7);
    PrepareDownload(block, row);
    EXPECT_EQ(block, before) << row;
  }
}

TEST(LayoutList, SelectingRows) {
  PrintLayoutBlock block = MarkedBlock(5);
  // SelectLayoutRow stores the clicked row in CurrentLayout and returns it.
  EXPECT_EQ(SelectLayoutRow(block, 12), 12);
  EXPECT_EQ(block.CurrentLayout(), 12);
  EXPECT_EQ(SelectLayoutRow(block, -1), 12) << "a click on no row selects the previous row again";
  EXPECT_EQ(block.CurrentLayout(), 12);

  // A CurrentLayout from the instrument outside 0..29 shows row 0 and is kept until a row is picked.
  block.SetCurrentLayout(57);
  // An out-of-range CurrentLayout shows as row 0. A click on no row then returns 0 but keeps the
  // stored 57.
  EXPECT_EQ(LayoutRowToShow(block), 0);
  EXPECT_EQ(SelectLayoutRow(block, -1), 0);
  EXPECT_EQ(block.CurrentLayout(), 57);
  block.SetCurrentLayout(-3);
  EXPECT_EQ(LayoutRowToShow(block), 0);

  // PrepareDownload writes the selected row into CurrentLayout before the block is sent.
  PrepareDownload(block, 7);
  EXPECT_EQ(block.CurrentLayout(), 7) << "the download carries the selected row";
}

// A commit checks the fields, collects them into a new record and stores it in the slot. The
// stored float keeps 1.26 while the window would show "1.3". Byte 0 held the fill byte 5 and comes
// back as zero.
TEST(LayoutList, CommitEdit) {
  PrintLayoutBlock block = MarkedBlock(4);
  LayoutFields f = ShowLayout(block.Layout(4));
  f.name = "new";
  f.barcodeLeftMargin = "1.26";
  f.barcodeNarrowDot = "3";
  std::string message;
  ASSERT_TRUE(CommitLayoutEdit(block, 4, f, message)) << message;
  EXPECT_EQ(message, "");
  const PrintLayout stored = block.Layout(4);
  EXPECT_EQ(stored.Name(), "new");
  EXPECT_EQ(stored.BarcodeLeftMargin(), 1.26f);
  EXPECT_EQ(stored.bytes[0], 0) << "the record is built from the fields alone";
  EXPECT_EQ(LayoutListRows(block)[4].name, "new");
  EXPECT_EQ(ShowLayout(stored).barcodeLeftMargin, "1.3");

  // A failing check or a margin that is not a number changes nothing.
  const PrintLayoutBlock before = block;
  // The range check, a margin that does not parse, and a slot outside 0 to 29 each return false.
  // The slot case leaves the message empty. None of them changes a byte of the block.
  f.barcodeLeftMargin = "301";
  EXPECT_FALSE(CommitLayoutEdit(block, 4, f, message));
  EXPECT_EQ(message, kBarcodeLeftMarginRangeGbk);
  f.barcodeLeftMargin = "2";
  f.stringTopMargin = "";
  EXPECT_FALSE(CommitLayoutEdit(block, 4, f, message));
  EXPECT_EQ(message, "'' is not a valid floating point value");
  f.stringTopMargin = "2";
  EXPECT_FALSE(CommitLayoutEdit(block, 30, f, message));
  EXPECT_EQ(message, "");
  EXPECT_EQ(block, before);
}

}  // namespace
}  // namespace qm
