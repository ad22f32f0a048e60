// The scrambled captions: descrambling inverts scrambling for every stored length, and the stored
// captions give the program's three captions.
#include <gtest/gtest.h>

#include "resources/Captions.h"

namespace qm {
namespace {

TEST(Captions, DescrambleInvertsScrambleForEachStoredLength) {
  const std::string texts[] = {"", "QM-738", "\xC5\xE4\xBC\xFE\xCA\xB6\xB1\xF0 mixed \x01\xFF",
                               std::string(120, 'x')};
  for (const size_t length : kCaptionLengths) {
    for (const std::string &text : texts) {
      const std::vector<uint8_t> stored = ScrambleText(text, length);
      ASSERT_EQ(stored.size(), length);
      EXPECT_EQ(DescrambleText(stored), text.substr(0, length)) << length << " " << text;
    }
  }
  // The chain carries every byte into the next: one changed stored byte changes what follows.
  std::vector<uint8_t> stored = ScrambleText("ABCDEFGH", 77);
  stored[2] ^= 1;
  EXPECT_NE(DescrambleText(stored).substr(3, 5), "DEFGH");
}

TEST(Captions, StoredCaptionsAreTheProgramsThreeCaptions) {
  EXPECT_EQ(DescrambleText(StoredCaption(0)),
            "QM-738 \xC5\xE4\xBC\xFE\xCA\xB6\xB1\xF0\xD2\xC7");  // 配件识别仪
  EXPECT_EQ(DescrambleText(StoredCaption(1)),
            "QM-738 \xC5\xE4\xBC\xFE\xD7R\x84"
            "e\x83x");  // 配件識別儀
  EXPECT_EQ(DescrambleText(StoredCaption(2)), "QM-738 Accessory Identifier");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StoredCaption(i).size(), kCaptionLengths[static_cast<size_t>(i)]);
  EXPECT_TRUE(StoredCaption(3).empty());
  EXPECT_TRUE(StoredCaption(-1).empty());
}

}  // namespace
}  // namespace qm
