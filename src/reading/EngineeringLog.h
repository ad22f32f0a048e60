#pragma once
// The engineering log's length rule. AddLogLine deletes the oldest lines while the log holds more
// than 500, then appends its line, so the log holds at most 501 lines after the call. The decoder's
// seventeen lines are appended without this rule and can make the log longer until the next call.
#include <cstddef>

namespace qm {

inline constexpr size_t kLogKeepLines = 500;

// How many lines AddLogLine deletes from the front of a log of lineCount lines before appending.
constexpr size_t LinesToDropBeforeAppend(size_t lineCount) {
  return lineCount > kLogKeepLines ? lineCount - kLogKeepLines : 0;
}

}  // namespace qm
