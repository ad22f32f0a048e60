#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// Paths go in and out as UTF-8, as the program passes them, also on Windows.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace qmtest {

inline std::filesystem::path U8Path(const std::string &utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8(const std::filesystem::path &path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("qm738-platform-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // The UTF-8 path of a file in the folder (name in UTF-8).
  std::string File(const std::string &name) const { return Utf8(path_ / U8Path(name)); }
  const std::filesystem::path &Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string &path) {
  std::ifstream in(U8Path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(U8Path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace qmtest
