/*
 * Reads and writes a resource container at the end of a file: a trailer at F - 8 holds the record
 * count N, the masked directory of N 60-byte records sits just before it, and each record points
 * at one run of bytes. FindDirectory locates the directory from the trailer, ReadRecord unmasks a
 * single record, and ReadEntry checks that record's run before reading it. File and memory readers
 * share that path through ByteSource, so the file reader fetches only the trailer, one record and
 * one run. BuildResourceContainer writes the same layout that the readers expect.
 */
#include "resources/ResourceContainer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

#include "resources/ExecutablePath.h"

namespace qm {

namespace {

// Little-endian: p[0] is the lowest byte.
uint32_t LoadU32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreU32(uint8_t *p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Random access to the bytes of a file, either in memory or on disk. Read fails only when the
// bytes cannot be had; callers keep every request inside Size().
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  virtual bool Read(uint64_t position, std::span<uint8_t> out) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool Read(uint64_t position, std::span<uint8_t> out) override {
    // Position is tested first so that bytes_.size() - position cannot wrap around; a zero-length
    // read at the very end succeeds.
    if (position > bytes_.size() || out.size() > bytes_.size() - position) return false;
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + position, out.size());
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// Reads only the trailer, one directory record and the entry's run, so that a large executable
// is not copied into memory as a whole.
class FileSource : public ByteSource {
 public:
  // The size comes from seeking to the end. open_ stays false when the open or that seek fails,
  // and every later Read then fails.
  explicit FileSource(const std::filesystem::path &path) {
    if (path.empty()) return;
    file_.open(path, std::ios::binary);
    if (!file_) return;
    file_.seekg(0, std::ios::end);
    const std::streamoff end = file_.tellg();
    if (!file_ || end < 0) return;
    size_ = static_cast<uint64_t>(end);
    open_ = true;
  }
  bool IsOpen() const { return open_; }
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t position, std::span<uint8_t> out) override {
    if (!open_ || position > size_ || out.size() > size_ - position) return false;
    if (out.empty()) return true;
    // An earlier short read leaves eof or fail set, which would make this seek and read do
    // nothing, so the state is cleared first.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(position));
    file_.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(out.size()));
    // A read that stops early (the file shrank since it was opened) counts as a failure rather
    // than returning partial bytes.
    return file_ && static_cast<size_t>(file_.gcount()) == out.size();
  }

 private:
  std::ifstream file_;
  uint64_t size_ = 0;
  bool open_ = false;
};

// Where the directory of a sound container starts and how many records it has.
struct DirectoryPlace {
  uint64_t start = 0;
  uint32_t count = 0;
};

enum class Outcome { kOk, kNoContainer, kReadError };

// Failures give kNoContainer with a reason; only a failed trailer read gives kReadError, with no
// reason. Example: F = 1000 and N = 2 give a 120-byte directory starting at 1000 - 8 - 120 = 872.
Outcome FindDirectory(ByteSource &source, DirectoryPlace &place, std::string *reason) {
  const uint64_t fileSize = source.Size();
  if (fileSize < kResourceTrailerSize) {
    if (reason) *reason = "file shorter than the 8-byte trailer";
    return Outcome::kNoContainer;
  }
  uint8_t countBytes[4];
  if (!source.Read(fileSize - kResourceTrailerSize, countBytes)) return Outcome::kReadError;
  // N is read as signed, so a stored value of 2^31 or more is refused here rather than treated as
  // a huge count.
  const auto count = static_cast<int32_t>(LoadU32(countBytes));
  if (count < 0) {
    if (reason) *reason = "negative entry count";
    return Outcome::kNoContainer;
  }
  // At most (2^31 - 1) * 60 bytes, which fits easily in 64 bits, so the size test below cannot
  // overflow.
  const uint64_t directorySize = uint64_t(static_cast<uint32_t>(count)) * kResourceEntrySize;
  if (directorySize > fileSize - kResourceTrailerSize) {
    if (reason) *reason = "directory larger than the file";
    return Outcome::kNoContainer;
  }
  place.start = fileSize - kResourceTrailerSize - directorySize;
  place.count = static_cast<uint32_t>(count);
  return Outcome::kOk;
}

// Reads and unmasks record `index` of a directory found by FindDirectory.
bool ReadRecord(ByteSource &source, const DirectoryPlace &place, uint32_t index, ResourceEntry &entry) {
  std::array<uint8_t, kResourceEntrySize> bytes{};
  const uint64_t position = place.start + uint64_t(index) * kResourceEntrySize;
  if (!source.Read(position, bytes)) return false;
  // The mask runs over the whole directory from its first byte, so a single record starts at mask
  // position (index * 60) % 7. Example: record 1 starts at position 60 % 7 = 4, the same one that
  // MaskResourceDirectory used for directory byte 60.
  const size_t maskStart = (size_t(index) * kResourceEntrySize) % kResourceDirectoryMask.size();
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] ^= kResourceDirectoryMask[(maskStart + i) % kResourceDirectoryMask.size()];
  entry = ResourceEntry::FromBytes(bytes);
  return true;
}

bool RunInside(const ResourceEntry &entry, uint64_t fileSize) {
  // Compared by subtraction, which is valid once offset <= fileSize, so offset + size is never
  // formed and cannot wrap in 32 bits.
  return entry.offset <= fileSize && entry.size <= fileSize - entry.offset;
}

std::vector<uint8_t> ReadEntry(ByteSource &source, int32_t index, ResourceStatus *status) {
  // Sets *status, when given, and returns the bytes (empty by default) in one step, so every exit
  // reports a status.
  auto finish = [status](ResourceStatus s, std::vector<uint8_t> bytes = {}) {
    if (status) *status = s;
    return bytes;
  };
  DirectoryPlace place;
  switch (FindDirectory(source, place, nullptr)) {
    case Outcome::kOk:
      break;
    case Outcome::kNoContainer:
      return finish(ResourceStatus::kMissing);
    case Outcome::kReadError:
      return finish(ResourceStatus::kReadError);
  }
  // A negative index and an index of N or more are both kMissing, just like a container that is
  // not sound.
  if (index < 0 || static_cast<uint32_t>(index) >= place.count) return finish(ResourceStatus::kMissing);
  ResourceEntry entry;
  if (!ReadRecord(source, place, static_cast<uint32_t>(index), entry))
    return finish(ResourceStatus::kReadError);
  if (!RunInside(entry, source.Size())) return finish(ResourceStatus::kMissing);
  // A zero-size run yields an empty vector with kFound, so callers tell absence by the status, not
  // by emptiness.
  std::vector<uint8_t> bytes(entry.size);
  if (!source.Read(entry.offset, bytes)) return finish(ResourceStatus::kReadError);
  return finish(ResourceStatus::kFound, std::move(bytes));
}

}  // namespace

ResourceEntry ResourceEntry::FromBytes(std::span<const uint8_t, kResourceEntrySize> bytes) {
  ResourceEntry entry;
  std::copy_n(bytes.begin(), kResourceNameSize, entry.name.begin());
  entry.offset = LoadU32(bytes.data() + kResourceNameSize);
  entry.size = LoadU32(bytes.data() + kResourceNameSize + 4);
  return entry;
}

std::array<uint8_t, kResourceEntrySize> ResourceEntry::ToBytes() const {
  std::array<uint8_t, kResourceEntrySize> bytes{};
  std::copy(name.begin(), name.end(), bytes.begin());
  StoreU32(bytes.data() + kResourceNameSize, offset);
  StoreU32(bytes.data() + kResourceNameSize + 4, size);
  return bytes;
}

std::string ResourceEntry::Name() const {
  // Without a NUL, all 52 bytes are taken.
  const auto end = std::find(name.begin(), name.end(), uint8_t{0});
  return std::string(name.begin(), end);
}

void ResourceEntry::SetName(const std::string &text) {
  // At most 51 bytes, so at least one NUL always follows in the 52-byte field.
  size_t length = std::min(text.size(), kResourceNameSize - 1);
  // Step back over UTF-8 continuation bytes so that a cut name stays a whole sequence of characters.
  if (length < text.size())
    while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) --length;
  name.fill(0);
  std::copy_n(text.begin(), length, name.begin());
}

// XOR is its own inverse, so the same call masks and unmasks a whole directory.
void MaskResourceDirectory(std::span<uint8_t> directory) {
  for (size_t i = 0; i < directory.size(); ++i)
    directory[i] ^= kResourceDirectoryMask[i % kResourceDirectoryMask.size()];
}

std::vector<uint8_t> ReadResourceEntry(int32_t index, ResourceStatus *status) {
  return ReadResourceEntryFromFile(RunningExecutablePath(), index, status);
}

std::vector<uint8_t> ReadResourceEntryFromFile(const std::filesystem::path &path, int32_t index,
                                               ResourceStatus *status) {
  FileSource source(path);
  if (!source.IsOpen()) {
    // A file that cannot be opened is a read error, not a missing entry.
    if (status) *status = ResourceStatus::kReadError;
    return {};
  }
  return ReadEntry(source, index, status);
}

std::vector<uint8_t> ReadResourceEntryFromBytes(std::span<const uint8_t> file, int32_t index,
                                                ResourceStatus *status) {
  MemorySource source(file);
  return ReadEntry(source, index, status);
}

std::optional<std::vector<ResourceEntry>> ListResourceDirectory(std::span<const uint8_t> file,
                                                                std::string *reason) {
  MemorySource source(file);
  DirectoryPlace place;
  if (FindDirectory(source, place, reason) != Outcome::kOk) return std::nullopt;
  // N = 0 passes FindDirectory but is refused here for listing.
  if (place.count == 0) {
    if (reason) *reason = "no entries";
    return std::nullopt;
  }
  std::vector<ResourceEntry> entries(place.count);
  for (uint32_t i = 0; i < place.count; ++i) {
    if (!ReadRecord(source, place, i, entries[i])) return std::nullopt;  // cannot happen in memory
    if (!RunInside(entries[i], file.size())) {
      if (reason) *reason = "entry " + std::to_string(i) + " lies outside the file";
      return std::nullopt;
    }
  }
  return entries;
}

std::optional<std::vector<uint8_t>> BuildResourceContainer(uint64_t currentSize,
                                                           std::span<const ResourceInput> entries) {
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  // Keeps N * 60 within a signed 32-bit number, so N itself also fits the trailer's signed count.
  if (entries.size() > size_t(std::numeric_limits<int32_t>::max()) / kResourceEntrySize) return std::nullopt;
  std::vector<uint8_t> out;
  std::vector<uint8_t> directory;
  directory.reserve(entries.size() * kResourceEntrySize);
  uint64_t position = currentSize;
  for (const ResourceInput &input : entries) {
    // Checked before each entry, so every stored offset and size fits in 32 bits.
    if (position > kMax32 || input.bytes.size() > kMax32) return std::nullopt;
    ResourceEntry entry;
    entry.SetName(input.name);
    entry.offset = static_cast<uint32_t>(position);
    entry.size = static_cast<uint32_t>(input.bytes.size());
    const auto record = entry.ToBytes();
    directory.insert(directory.end(), record.begin(), record.end());
    out.insert(out.end(), input.bytes.begin(), input.bytes.end());
    position += input.bytes.size();
  }
  // The directory is masked as a whole after all records are built, matching the position-based
  // unmasking in ReadRecord.
  MaskResourceDirectory(directory);
  out.insert(out.end(), directory.begin(), directory.end());
  uint8_t trailer[kResourceTrailerSize];
  StoreU32(trailer, static_cast<uint32_t>(entries.size()));
  std::copy(kResourceTrailerTag.begin(), kResourceTrailerTag.end(), trailer + 4);
  out.insert(out.end(), trailer, trailer + kResourceTrailerSize);
  return out;
}

}  // namespace qm
