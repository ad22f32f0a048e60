/*
 * Maps errno values to fixed Chinese reasons for messages. For open failures it first looks at the
 * path itself, so a missing file or a folder is named as such whatever errno was passed in.
 */
#include "platform/FileErrors.h"

#include <cerrno>
#include <filesystem>

namespace qm {

std::string FileErrorText(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
      return "文件或文件夹不存在";
    case EACCES:
    case EPERM:
      return "没有访问权限";
    case EROFS:
      return "磁盘是只读的";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return "磁盘空间不足";
    case EISDIR:
      return "这是一个文件夹，不是文件";
    case ENOTDIR:
      return "路径中的文件夹不存在";
    case ENAMETOOLONG:
      return "文件名太长";
    case EEXIST:
      return "文件已存在";
    case EBUSY:
    case ETXTBSY:
      return "文件正被其他程序使用";
    case EMFILE:
    case ENFILE:
      return "打开的文件太多";
    case EIO:
      return "磁盘读写出错";
    case EFBIG:
      return "文件太大";
    case 0:
      return "未知错误";
    default:
      return "系统错误 " + std::to_string(errnoValue);
  }
}

std::string OpenFailureText(const std::string &path, int errnoValue) {
  std::error_code ec;
  const std::filesystem::path p(std::filesystem::u8path(path));
  // With the error_code form, status does not throw; a path that does not exist gives not_found,
  // and other failures give file_type::none, which falls through to the errno text.
  const auto status = std::filesystem::status(p, ec);
  if (status.type() == std::filesystem::file_type::not_found) return "文件不存在";
  if (status.type() == std::filesystem::file_type::directory) return FileErrorText(EISDIR);
  if (errnoValue == 0) return "文件无法读取";
  return FileErrorText(errnoValue);
}

}  // namespace qm
