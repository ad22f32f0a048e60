#pragma once
// Result files (".TRF738"): exactly the 1280 bytes of one ReadResult, no header or trailer.
#include <string>

#include "reading/ReadResult.h"

namespace qm {

// Writes the record to pathUtf8, replacing an existing file atomically. On failure returns false
// and sets errorText to a message for the user (GBK).
bool SaveResultFile(const std::string &pathUtf8, const ReadResult &record, std::string &errorText);

// Reads a result file. A file shorter than 1280 bytes is padded with zero bytes, a longer one is
// read for its first 1280; the bytes are not checked otherwise. On failure returns false, leaves
// the record unchanged and sets errorText to a message for the user (GBK).
bool OpenResultFile(const std::string &pathUtf8, ReadResult &record, std::string &errorText);

// OpenResultFile for showing a read: a file whose record does not start with the size of a read
// result (00 05) is refused too, as any other file would show as garbled fields.
bool OpenReadResultFile(const std::string &pathUtf8, ReadResult &record, std::string &errorText);

}  // namespace qm
