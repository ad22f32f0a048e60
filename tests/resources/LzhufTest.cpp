#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/Lzhuf.h"

namespace qm {
namespace {

using Bytes = std::vector<uint8_t>;

std::string VectorDir() {
  const char *env = std::getenv("QM_SOURCE_DIR");
  return std::string(env ? env : QM_SOURCE_DIR) + "/../shared/testdata/lzhuf/";
}

Bytes ReadVector(const std::string &name) {
  std::ifstream in(VectorDir() + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing test vector " << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string AsString(const Bytes &b) {
  return std::string(b.begin(), b.end());
}

// The stream form with a string source and a string destination.
struct StreamResult {
  bool ok;
  LzhufStatus status;
  Bytes output;
};
StreamResult DecodeStream(const Bytes &stored) {
  std::istringstream source(AsString(stored));
  std::ostringstream destination;
  LzhufJob job{&source, &destination};
  const bool ok = LzhufDecode(job);
  EXPECT_EQ(job.failed, false);
  EXPECT_EQ(ok, job.status == LzhufStatus::kOk);
  const std::string out = destination.str();
  return {ok, job.status, Bytes(out.begin(), out.end())};
}

Bytes Stored(uint32_t size, const Bytes &stream = {}) {
  Bytes b(kLzhufHeaderSize, 0xA5);
  for (int i = 0; i < 4; ++i) b[kLzhufSkippedBytes + i] = uint8_t(size >> (8 * i));
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

// Counts what is offered and stores none of it.
class RefusingBuffer : public std::streambuf {
 public:
  size_t offered = 0;

 protected:
  std::streamsize xsputn(const char *, std::streamsize n) override {
    offered += static_cast<size_t>(n);
    return 0;
  }
  int_type overflow(int_type) override {
    ++offered;
    return traits_type::eof();
  }
};

// ---- Published vectors ----

class LzhufVector : public ::testing::TestWithParam<const char *> {};

TEST_P(LzhufVector, BothFormsDecodeToTheOriginal) {
  const std::string name = GetParam();
  const Bytes stored = ReadVector(name + ".lzh");
  const Bytes original = ReadVector(name + ".bin");

  const auto bytes = LzhufDecodeBytes(stored);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(*bytes == original) << name << ": in-memory output differs (" << bytes->size() << " bytes)";

  const StreamResult stream = DecodeStream(stored);
  EXPECT_TRUE(stream.ok);
  EXPECT_TRUE(stream.output == original) << name << ": stream output differs";
}

// The encoder picks the published encoder's matches: the stream after the 10 free bytes is the
// same, so the compressed size is the same too.
TEST_P(LzhufVector, EncoderGivesThePublishedStream) {
  const std::string name = GetParam();
  const Bytes stored = ReadVector(name + ".lzh");
  const auto encoded = LzhufEncode(ReadVector(name + ".bin"));
  ASSERT_TRUE(encoded);
  EXPECT_LE(encoded->size(), stored.size()) << name;
  EXPECT_TRUE(std::equal(encoded->begin(), encoded->begin() + kLzhufSkippedBytes, Bytes(10, 0).begin()));
  EXPECT_TRUE(Bytes(encoded->begin() + kLzhufSkippedBytes, encoded->end()) ==
              Bytes(stored.begin() + kLzhufSkippedBytes, stored.end()))
      << name;
}

INSTANTIATE_TEST_SUITE_P(Vectors, LzhufVector, ::testing::Values("a", "b", "c", "d", "f", "g"));

// A stream that needs input beyond its end is cut off or no stream at all: both forms refuse it,
// whatever its size field says, and the stream form has written only bytes of whole symbols. A
// published stream decodes whole (above), so its last byte is where the boundary lies.
TEST(LzhufDecode, StreamThatRunsOutOfInputIsRefused) {
  const auto cut = [](const char *name, size_t keep) {
    Bytes b = ReadVector(std::string(name) + ".lzh");
    b.resize(keep ? keep : b.size() - 1);
    return b;
  };
  std::mt19937 random(17);
  const auto garbage = [&](size_t n) {
    Bytes b(n);
    for (auto &x : b) x = uint8_t(random());
    return b;
  };
  Bytes garbageHugeSize = garbage(3000);
  std::fill(garbageHugeSize.begin() + 10, garbageHugeSize.begin() + 14, 0xFF);
  const std::vector<std::pair<const char *, Bytes>> cases{
      {"no bit stream (c-truncated)", ReadVector("c-truncated.lzh")},
      {"c without its last byte", cut("c", 0)},
      {"f without its last byte", cut("f", 0)},
      {"g cut in the middle", cut("g", 200'000)},
      {"size 7, no bit stream", Stored(7)},
      {"3,000,017 bytes from 3 stream bytes", Stored(3'000'017, {0x9C, 0x31, 0xF0})},
      {"3,000 random bytes", garbage(3000)},
      {"16 random bytes", garbage(16)},
      {"3,000 random bytes, size 4 GiB - 1", garbageHugeSize},
  };
  for (const auto &[name, stored] : cases) {
    SCOPED_TRACE(name);
    LzhufStatus status = LzhufStatus::kOk;
    EXPECT_FALSE(LzhufDecodeBytes(stored, &status));
    EXPECT_EQ(status, LzhufStatus::kTruncated);
    const StreamResult stream = DecodeStream(stored);
    EXPECT_FALSE(stream.ok);
    EXPECT_EQ(stream.status, LzhufStatus::kTruncated);
    EXPECT_LT(stream.output.size(), *LzhufStoredSize(stored));
    // Input of n bytes yields at most 48 n bytes: the decoder stopped at the end of the input.
    EXPECT_LE(stream.output.size(), 48 * (stored.size() - kLzhufHeaderSize));
  }
  // What the stream form wrote of a cut stream is the start of the original.
  const Bytes original = ReadVector("g.bin");
  const Bytes written = DecodeStream(cut("g", 200'000)).output;
  EXPECT_GT(written.size(), 400'000u);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), original.begin()));
}

TEST(LzhufDecode, SizeZeroSucceedsWithoutOutputWhateverFollows) {
  for (const Bytes &stored : {Stored(0), Stored(0, {0xFF, 0x12, 0x34})}) {
    const auto bytes = LzhufDecodeBytes(stored);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());
    const StreamResult stream = DecodeStream(stored);
    EXPECT_TRUE(stream.ok);
    EXPECT_TRUE(stream.output.empty());
  }
}

TEST(LzhufDecode, SourceShorterThanHeaderFails) {
  const Bytes whole = Stored(7);
  for (size_t length : {0, 1, 10, 13}) {
    const Bytes stored(whole.begin(), whole.begin() + static_cast<long>(length));
    LzhufStatus status = LzhufStatus::kOk;
    EXPECT_FALSE(LzhufDecodeBytes(stored, &status)) << length;
    EXPECT_EQ(status, LzhufStatus::kNoHeader) << length;
    EXPECT_FALSE(LzhufStoredSize(stored)) << length;
    const StreamResult stream = DecodeStream(stored);
    EXPECT_FALSE(stream.ok) << length;
    EXPECT_EQ(stream.status, LzhufStatus::kNoHeader) << length;
    EXPECT_TRUE(stream.output.empty());
  }
  // Fourteen bytes hold a size (the missing bit stream is another failure, above).
  EXPECT_EQ(LzhufStoredSize(Stored(7)), 7u);
}

TEST(LzhufDecode, JobWithoutStreamsFails) {
  std::istringstream source(AsString(Stored(0)));
  std::ostringstream destination;
  LzhufJob noSource{nullptr, &destination};
  LzhufJob noDestination{&source, nullptr};
  EXPECT_FALSE(LzhufDecode(noSource));
  EXPECT_FALSE(LzhufDecode(noDestination));
}

// Every chunk is offered even after the first refusal, and the result is false.
TEST(LzhufDecode, DestinationThatTakesNothingFailsAfterAllBytesWereOffered) {
  for (const char *name : {"c", "d", "f"}) {
    const Bytes stored = ReadVector(std::string(name) + ".lzh");
    std::istringstream source(AsString(stored));
    RefusingBuffer refusing;
    std::ostream destination(&refusing);
    LzhufJob job{&source, &destination};
    EXPECT_FALSE(LzhufDecode(job)) << name;
    EXPECT_TRUE(job.failed) << name;
    EXPECT_EQ(job.status, LzhufStatus::kWriteFailed) << name;
    EXPECT_EQ(refusing.offered, *LzhufStoredSize(stored)) << name;
  }
}

// Corrupt streams: both forms reach the same result, and where the input lasts, the same S bytes.
TEST(LzhufDecode, FormsAgreeOnRandomStreams) {
  std::mt19937 random(738);
  int decoded = 0, refused = 0;
  for (int round = 0; round < 60; ++round) {
    Bytes stream(random() % 300);
    for (auto &b : stream) b = uint8_t(random());
    const Bytes stored = Stored(random() % 400, stream);
    LzhufStatus status = LzhufStatus::kOk;
    const auto bytes = LzhufDecodeBytes(stored, &status);
    const StreamResult streamed = DecodeStream(stored);
    EXPECT_EQ(streamed.status, status) << round;
    if (bytes) {
      ++decoded;
      EXPECT_EQ(bytes->size(), *LzhufStoredSize(stored));
      EXPECT_TRUE(streamed.output == *bytes) << round;
    } else {
      ++refused;
      EXPECT_EQ(status, LzhufStatus::kTruncated) << round;
    }
  }
  EXPECT_GT(decoded, 5);  // both outcomes are exercised
  EXPECT_GT(refused, 5);
}

// A destination whose first write starts a second decode: the outer decode resumes with its own
// model, window and bit buffer intact.
class NestingBuffer : public std::streambuf {
 public:
  explicit NestingBuffer(const Bytes &inner) : inner_(inner) {}
  Bytes received;
  Bytes innerOutput;

 protected:
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    if (innerOutput.empty()) innerOutput = *LzhufDecodeBytes(inner_);
    received.insert(received.end(), s, s + n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) received.push_back(uint8_t(c));
    return c;
  }

 private:
  const Bytes &inner_;
};

TEST(LzhufDecode, DecodesInterleavedAndInThreadsDoNotDisturbEachOther) {
  const Bytes dStored = ReadVector("d.lzh"), dOriginal = ReadVector("d.bin");
  const Bytes fStored = ReadVector("f.lzh"), fOriginal = ReadVector("f.bin");

  {
    std::istringstream source(AsString(fStored));
    NestingBuffer nesting(dStored);
    std::ostream destination(&nesting);
    LzhufJob job{&source, &destination};
    EXPECT_TRUE(LzhufDecode(job));
    EXPECT_TRUE(nesting.received == fOriginal);
    EXPECT_TRUE(nesting.innerOutput == dOriginal);
  }

  bool fGood = true, dGood = true;
  std::thread a([&] {
    for (int i = 0; i < 3; ++i) fGood = fGood && DecodeStream(fStored).output == fOriginal;
  });
  std::thread b([&] {
    for (int i = 0; i < 30; ++i) dGood = dGood && LzhufDecodeBytes(dStored) == dOriginal;
  });
  a.join();
  b.join();
  EXPECT_TRUE(fGood);
  EXPECT_TRUE(dGood);
}

// ---- Encoder round trips ----

Bytes RandomBytes(size_t n, uint32_t seed, unsigned alphabet = 256) {
  std::mt19937 random(seed);
  Bytes b(n);
  for (auto &x : b) x = uint8_t(random() % alphabet);
  return b;
}

TEST(LzhufEncode, RoundTripsThroughBothDecoderForms) {
  Bytes repetitive;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "line " + std::to_string(i % 17) + ": ======== \r\n";
    repetitive.insert(repetitive.end(), line.begin(), line.end());
  }
  Bytes blanksFirst(210, ' ');  // matches into the window's initial blanks
  blanksFirst[200] = 'x';
  std::fill(blanksFirst.begin() + 205, blanksFirst.end(), 0);
  Bytes runs(70000, 0);  // distance 1 over the whole input, beyond 64 KiB
  for (size_t i = 40000; i < runs.size(); ++i) runs[i] = uint8_t(i / 1000);
  Bytes periodic;  // matches at every short distance, of every length up to 60
  for (unsigned period = 1; period <= 17; ++period) {
    const Bytes unit = RandomBytes(period, period);
    for (unsigned length = period; length < period + 130; ++length) periodic.push_back(unit[length % period]);
    const Bytes gap = RandomBytes(5, 100 + period);
    periodic.insert(periodic.end(), gap.begin(), gap.end());
  }
  Bytes mixed = RandomBytes(150000, 2);  // literals only: the model rebuilds several times
  const Bytes text = RandomBytes(100000, 3, 5);
  mixed.insert(mixed.end(), text.begin(), text.end());
  // The other way round: a few symbols make a deep, lopsided tree, then every byte value comes in,
  // so that leaves and subtrees near the root trade places for a long while.
  Bytes lopsided = RandomBytes(30000, 4, 3);
  const Bytes spread = RandomBytes(60000, 5);
  lopsided.insert(lopsided.end(), spread.begin(), spread.end());

  const std::vector<std::pair<const char *, Bytes>> cases{
      {"empty", {}},
      {"one byte", {0x00}},
      {"three blanks", {' ', ' ', ' '}},
      {"random", RandomBytes(5000, 1)},
      {"repetitive", repetitive},
      {"blanks first", blanksFirst},
      {"runs", runs},
      {"periodic", periodic},
      {"mixed > 64 KiB", mixed},
      {"lopsided, then spread", lopsided},
  };
  for (const auto &[name, data] : cases) {
    const auto encoded = LzhufEncode(data);
    ASSERT_TRUE(encoded) << name;
    EXPECT_EQ(LzhufStoredSize(*encoded), data.size()) << name;
    const auto decoded = LzhufDecodeBytes(*encoded);
    ASSERT_TRUE(decoded) << name;
    EXPECT_TRUE(*decoded == data) << name;
    const StreamResult stream = DecodeStream(*encoded);
    EXPECT_TRUE(stream.ok) << name;
    EXPECT_TRUE(stream.output == data) << name;
  }
}

TEST(LzhufEncode, CompressesRepetitiveDataAndBarelyExpandsRandomData) {
  const auto zeros = LzhufEncode(Bytes(100000, 0));
  ASSERT_TRUE(zeros);
  EXPECT_LT(zeros->size(), 3000u);  // mostly 60-byte matches at distance 1
  const auto random = LzhufEncode(RandomBytes(100000, 4));
  ASSERT_TRUE(random);
  EXPECT_LT(random->size(), 100000u * 103 / 100);
}

}  // namespace
}  // namespace qm
