#pragma once
// The list editor's operations on the window's layout block: the thirty rows, selecting a row,
// moving, inserting and deleting layouts, and committing an edit. Each takes the selected row and
// returns the row to select afterwards, so the window only refills its list and shows that row.
//
// CurrentLayout doubles as the editor's current slot; the operations keep it equal to the row
// they return whenever they act. A block whose CurrentLayout lies outside 0..29 (as the instrument
// may send it) shows row 0 until the user picks a row.
#include <array>
#include <string>

#include "layouts/LayoutFields.h"
#include "layouts/PrintLayout.h"

namespace qm {

// One row of the list: the number "01" to "30" and the slot's name (GBK). The third column
// ("类型") stays empty.
struct LayoutListRow {
  std::string number;
  std::string name;
};
std::array<LayoutListRow, kPrintLayoutCount> LayoutListRows(const PrintLayoutBlock &block);

// The row the list selects and the fields show after a refill: CurrentLayout when it lies in
// 0..29, otherwise 0. The block itself is not changed.
int LayoutRowToShow(const PrintLayoutBlock &block);

// A click on the list: for a row in 0..29 CurrentLayout becomes that row, which is returned; a
// click that left no row selected (any other value) returns the row shown before, so a row is
// always selected.
int SelectLayoutRow(PrintLayoutBlock &block, int row);

// "上移" (1 <= row <= 29): slots row - 1 and row swap; returns row - 1.
// "下移" (0 <= row <= 28): slots row and row + 1 swap; returns row + 1.
// "插入" (0 <= row <= 29): slots row..28 move to row + 1..29 (the old slot 29 is lost); slot row
//        keeps its content but its name is emptied; returns row.
// "删除" (0 <= row <= 29): slots row + 1..29 move to row..28; slot 29 keeps its content (now also in
//        slot 28) but its name is emptied; returns row.
// Emptying a name clears only its first byte. CurrentLayout becomes the returned row. Outside its
// range an operation changes nothing and returns row (or LayoutRowToShow for a row outside 0..29).
int MoveLayoutUp(PrintLayoutBlock &block, int row);
int MoveLayoutDown(PrintLayoutBlock &block, int row);
int InsertLayout(PrintLayoutBlock &block, int row);
int DeleteLayout(PrintLayoutBlock &block, int row);

// "确定" while editing: ValidateLayout, then CollectLayout, then the record replaces slot row. On
// a failing check or a millimetre text that is not a number returns false with the message to
// show (GBK) and changes nothing; the window stays in edit mode. A row outside 0..29 changes
// nothing and returns false with an empty message.
bool CommitLayoutEdit(PrintLayoutBlock &block, int row, const LayoutFields &fields, std::string &message);

// "下载到设备": CurrentLayout becomes the selected row before the block is sent (a row outside
// 0..29 leaves it as it is).
void PrepareDownload(PrintLayoutBlock &block, int row);

}  // namespace qm
