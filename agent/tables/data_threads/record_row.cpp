/*
 * Lays one record's values into a blank-filled row, the next value going to the next column, and
 * returns the row with flags for missing values and a bad offset. Each copy is limited by the
 * column's length and by the end of the row.
 */
#include "record_row.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dch_message_parser.h"
#include "trc1.h"

TRC_UNIT();

namespace {

constexpr char kNoValueMark = '^';

}  // namespace

recordRow fillRecordRow(DataFieldReader& values, const rowLayout& layout, int rowSize, const char* tableName) {
  recordRow filled;
  filled.row.reset(new (std::nothrow) char[rowSize]);
  if (filled.row == nullptr) {
    TRC(TRC_ERROR, "Error: allocating %d bytes for userData", rowSize);
    return filled;
  }
  char* row = filled.row.get();
  std::memset(row, ' ', rowSize);
  const int columns = static_cast<int>(layout.columns.size());
  DCHview value;
  int column = 1;
  for (; DCH_NextRowValue(values, &value); ++column) {
    // Entry 0 of the layout takes no value: with 4 entries, three values are placed and a fourth
    // is surplus.
    if (column >= columns) {
      // Starts at 1 for the value the loop condition has already read.
      int ignored = 1;
      while (DCH_NextRowValue(values, &value)) ++ignored;
      TRC(TRC_ERROR, "Warning: %d value(s) beyond the %d column(s) of table <%s> ignored.", ignored, columns - 1,
          tableName);
      return filled;
    }
    const rowColumn& span = layout.columns[column];
    if (span.offset < 0 || span.offset > rowSize) {
      TRC(TRC_ERROR, "Error: offset=%d > %d", span.offset, rowSize);
      filled.offsetError = true;
      return filled;
    }
    int room = std::min(span.length, rowSize - span.offset);
    if (value.length == 0) {
      // In a column of 8 bytes this gives the mark and seven zeros.
      if (room > 0) {
        row[span.offset] = kNoValueMark;
        std::memset(row + span.offset + 1, 0, room - 1);
      }
      filled.noValueFlag = 1;
      continue;
    }
    // A 3-byte value in an 8-byte column leaves five blanks behind it, and a 10-byte one is cut to
    // 8. The max keeps a negative room from turning into a huge unsigned number.
    int copied = static_cast<int>(std::min<uint32_t>(value.length, static_cast<uint32_t>(std::max(room, 0))));
    if (copied < static_cast<int>(value.length))
      TRC(TRC_ERROR, "Warning: value of %u bytes for column %d of table <%s> cut to %d bytes.", value.length,
          column, tableName, copied);
    std::memcpy(row + span.offset, value.data, copied);
  }
  TRC(TRC_DETAIL, "No more attrValues to process.");
  return filled;
}
