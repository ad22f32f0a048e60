#pragma once
// Helpers shared by the reading tests: GBK to UTF-8, file contents, small records, a recording view
// and a temporary folder.
#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Gbk.h"
#include "reading/EngineeringLog.h"
#include "reading/ReadResult.h"
#include "reading/ReadingView.h"

namespace qmtest {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("qm738-reading-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  // The folder as the program passes paths: UTF-8 with forward slashes.
  std::string path() const {
    const std::u8string s = path_.generic_u8string();
    return std::string(s.begin(), s.end());
  }

 private:
  std::filesystem::path path_;
};

inline std::string Utf8(const std::string &gbk) {
  return qm::Utf8FromGbk(gbk);
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A record with the right size field; Put and Text patch it.
struct RecordBuilder {
  qm::ReadResult record;

  RecordBuilder() { Put(0, {0x00, 0x05}); }
  RecordBuilder &Put(size_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) record.bytes.at(offset++) = b;
    return *this;
  }
  RecordBuilder &Text(size_t offset, std::string_view text) {
    for (char c : text) record.bytes.at(offset++) = static_cast<uint8_t>(c);
    return *this;
  }
  // answer7A as a reader writes it: "{" and the serial number.
  RecordBuilder &Asn(std::string_view asn) { return Put(105, {'{'}).Text(106, asn); }
  std::vector<uint8_t> Payload(size_t length = qm::kReadResultSize) const {
    std::vector<uint8_t> payload(length, 0);
    std::memcpy(payload.data(), record.bytes.data(), std::min(length, record.bytes.size()));
    return payload;
  }
};

// Records every call; the log follows the same length rule as the window's memo.
class RecordingView : public qm::ReadingView {
 public:
  void ShowFields(const qm::ResultFields &f) override {
    fields = f;
    ++showFieldsCalls;
  }
  void ClearFields() override {
    fields = {};
    ++clearFieldsCalls;
  }
  void AppendEngineeringLines(std::span<const std::string> lines) override {
    log.insert(log.end(), lines.begin(), lines.end());
  }
  void AddLogLine(const std::string &line) override {
    log.erase(log.begin(), log.begin() + static_cast<long>(qm::LinesToDropBeforeAppend(log.size())));
    log.push_back(line);
  }
  bool CopyAsnChecked() const override { return copyAsn; }
  void SetClipboardText(const std::string &text) override { clipboard.push_back(text); }
  void ShowInfoMessage(const std::string &text) override { messages.push_back(text); }
  void ShowRecordWriteStatus(bool ok, const std::string &detail) override {
    statuses.push_back({ok, detail});
  }
  void ShowDuplicateRead(const std::string &asn, const std::string &firstTimeText) override {
    duplicates.push_back({asn, firstTimeText});
  }
  void PrintAfterRead(const std::string &asn, const std::string &shortSerial) override {
    prints.push_back({asn, shortSerial});
    if (onPrint) onPrint();
  }

  bool copyAsn = false;
  qm::ResultFields fields;
  int showFieldsCalls = 0;
  int clearFieldsCalls = 0;
  std::deque<std::string> log;
  std::vector<std::string> clipboard;
  std::vector<std::string> messages;
  std::vector<std::pair<bool, std::string>> statuses;
  std::vector<std::pair<std::string, std::string>> duplicates;
  std::vector<std::pair<std::string, std::string>> prints;
  std::function<void()> onPrint;  // what the window does after printing (mark the read printed)
};

}  // namespace qmtest
