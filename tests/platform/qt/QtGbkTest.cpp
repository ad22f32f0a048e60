// GBK to and from QString: the windows' view of the core's GBK texts.
#include "platform/qt/QtGbk.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(QtGbkTest, CodePage936BothWays) {
  const struct {
    QString text;
    std::string gbk;
  } encode[] = {
      {QStringLiteral("仪器已连接"), Bytes({0xd2, 0xc7, 0xc6, 0xf7, 0xd2, 0xd1, 0xc1, 0xac, 0xbd, 0xd3})},
      {QStringLiteral("A€😀B"), Bytes({0x41, 0x80, 0x3f, 0x42})},  // one '?' per unencodable code point
      {QStringLiteral("A€ü😀한B"), Bytes({0x41, 0x80, 0xa8, 0xb9, 0x3f, 0x3f, 0x42})},
      {QString(), std::string()},
  };
  for (const auto &c : encode) EXPECT_EQ(qm::ToGbk(c.text), c.gbk) << c.text.toStdString();
  EXPECT_EQ(qm::FromGbk(encode[0].gbk), encode[0].text);

  const struct {
    std::string gbk;
    QString text;
  } decode[] = {
      {Bytes({0x81, 0x30, 0xff, 0x41}), QString(QChar(0xFFFD)) + u'0' + QChar(0xF8F5) + u'A'},
      {"AB\xd2", "AB"},  // a lone lead byte at the end is dropped
      {Bytes({0xd2, 0xc7, 0x00, 0xff}), QStringLiteral("仪") + QChar(0) + QChar(0xF8F5)},
      {"\x80", QStringLiteral("€")},
      {"\xff", QString(QChar(0xF8F5))},
  };
  for (const auto &c : decode) EXPECT_EQ(qm::FromGbk(c.gbk), c.text);
}

}  // namespace
