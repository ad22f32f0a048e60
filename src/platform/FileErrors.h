#pragma once
// Why a file could not be opened, read or written, in the program's own Chinese words (UTF-8),
// so that no message ends in the system's English text.
#include <string>

namespace qm {

// The reason for an errno value ("文件不存在", "没有访问权限", "磁盘空间不足", ...); a value without
// a text of its own gives "系统错误 N".
std::string FileErrorText(int errnoValue);

// The reason a file could not be opened for reading: a path that does not exist or names a folder
// is said as such; otherwise FileErrorText(errnoValue), or a general text for 0.
std::string OpenFailureText(const std::string &path, int errnoValue);

}  // namespace qm
