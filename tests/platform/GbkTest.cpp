// GBK as code page 936 has it, through the system's converter (iconv on POSIX, the code page on
// Windows): both must give the same bytes.
#include "platform/Gbk.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/FileErrors.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(GbkTest, CodePage936BothWays) {
  ASSERT_TRUE(qm::GbkAvailable());
  const struct {
    std::string utf8;
    std::string gbk;
  } encode[] = {
      {"仪器已连接", Bytes({0xd2, 0xc7, 0xc6, 0xf7, 0xd2, 0xd1, 0xc1, 0xac, 0xbd, 0xd3})},
      {"中文", Bytes({0xd6, 0xd0, 0xce, 0xc4})},
      {"A€😀B", Bytes({0x41, 0x80, 0x3f, 0x42})},  // one '?' per unencodable code point
      {"A€ü😀한B", Bytes({0x41, 0x80, 0xa8, 0xb9, 0x3f, 0x3f, 0x42})},
      {"\xEF\xA3\xB5", "\xff"},  // U+F8F5 is the single byte 0xFF
      {"a\xC0\xAF"
       "b\xE4\xB8",
       "a?b?"},  // overlong and cut-off UTF-8: one '?' each
      {std::string("x\0y", 3), std::string("x\0y", 3)},
      {"", ""},
  };
  for (const auto &c : encode) EXPECT_EQ(qm::GbkFromUtf8(c.utf8), c.gbk) << c.utf8;
  EXPECT_EQ(qm::Utf8FromGbk(encode[0].gbk), encode[0].utf8);

  const struct {
    std::string gbk;
    std::string utf8;
  } decode[] = {
      {Bytes({0x81, 0x30, 0xff, 0x41}),
       "\xEF\xBF\xBD"
       "0\xEF\xA3\xB5"
       "A"},             // U+FFFD, '0', U+F8F5, 'A'
      {"AB\xd2", "AB"},  // a lone lead byte at the end is dropped
      {Bytes({0xd2, 0xc7, 0x00, 0xff}), std::string("仪\0\xEF\xA3\xB5", 7)},
      {"\x80", "€"},
      {"\xd2\x7f"
       "A",
       "\xEF\xBF\xBD\x7F"
       "A"},  // 0x7F is no trail byte: read again on its own
  };
  for (const auto &c : decode) EXPECT_EQ(qm::Utf8FromGbk(c.gbk), c.utf8) << c.utf8;
}

// The user-defined areas are the private use area, in the same order as Windows has them (glibc's
// GBK lacks them): a user-defined character read from a file is written back unchanged.
TEST(GbkTest, UserDefinedAreasArePrivateUseCharacters) {
  const struct {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"\xAA\xA1", "\xEE\x80\x80"},  // U+E000
      {"\xAF\xFE", "\xEE\x88\xB3"},  // U+E233
      {"\xF8\xA1", "\xEE\x88\xB4"},  // U+E234
      {"\xFE\xFE", "\xEE\x93\x85"},  // U+E4C5
      {"\xA1\x40", "\xEE\x93\x86"},  // U+E4C6
      {"\xA1\x80", "\xEE\x94\x85"},  // U+E505: 0x7F is skipped
      {"\xA7\xA0", "\xEE\x9D\xA5"},  // U+E765
  };
  for (const auto &c : cases) {
    EXPECT_EQ(qm::Utf8FromGbk(c.gbk), c.utf8);
    EXPECT_EQ(qm::GbkFromUtf8Strict(c.utf8), c.gbk);
  }
}

TEST(GbkTest, StrictFormRefusesWhatGbkCannotHold) {
  EXPECT_EQ(qm::GbkFromUtf8Strict("条码AB12"), qm::GbkFromUtf8("条码AB12"));
  EXPECT_EQ(qm::GbkFromUtf8Strict("A?"), "A?");  // a real question mark is fine
  EXPECT_EQ(qm::GbkFromUtf8Strict("A한"), std::nullopt);
  EXPECT_EQ(qm::GbkFromUtf8Strict("😀"), std::nullopt);
  EXPECT_EQ(qm::GbkFromUtf8Strict("A\xFF"), std::nullopt);  // broken UTF-8
}

// The program's own Chinese texts (messages, file headers, folder names) survive the round trip
// and never contain a '?' the text did not have.
TEST(GbkTest, TheProgramsTextsRoundTrip) {
  const std::string texts[] = {
      "无法显示结果,请更新固件,更新方法：重启软件,选择更新固件！",
      "字符串必须是数字或字母",
      "时间",
      "短序列号",
      "IC方案",
      "已打印",
      "今日记录“%1”写入失败，下次读码时重试",
      "条码按打印机点对齐",
      "打印前校验条码",
      "记录文件",
      "选择皮肤",
      "关于(&A)",
      "帮助(&H)",
      qm::FileErrorText(ENOENT),
      qm::FileErrorText(ENOSPC),
      qm::OpenFailureText("", 0),
  };
  for (const std::string &text : texts) {
    const std::optional<std::string> gbk = qm::GbkFromUtf8Strict(text);
    ASSERT_TRUE(gbk.has_value()) << text;
    EXPECT_EQ(gbk->find('?'), std::string::npos) << text;
    EXPECT_LT(gbk->size(), text.size()) << text;  // two bytes a character instead of three
    EXPECT_EQ(qm::Utf8FromGbk(*gbk), text);
  }
}

}  // namespace
