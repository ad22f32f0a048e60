#include "resources/ExecutablePath.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace qm {

std::filesystem::path RunningExecutablePath() {
#ifdef _WIN32
  // GetModuleFileNameW truncates silently when the buffer is too small: grow it until the name
  // fits (the limit for long paths is 32767 characters).
  std::vector<wchar_t> buffer(MAX_PATH);
  while (buffer.size() <= 32768) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
  return {};
#elif defined(__linux__)
  return "/proc/self/exe";
#else
  return {};
#endif
}

}  // namespace qm
