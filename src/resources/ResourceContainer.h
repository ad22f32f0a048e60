#pragma once
// The resource container appended to the program's own executable file.
//
// Layout at the end of the file (F = file size, numbers little-endian):
//   entries' data             anywhere before the directory, one contiguous run per entry
//   F - 8 - 60 * N            directory: N ResourceEntry records, masked
//   F - 8                     N, signed 32-bit
//   F - 4                     4 bytes the reader ignores (the writer puts kResourceTrailerTag there)
//
// Byte i of the directory is XOR-ed with kResourceDirectoryMask[i % 7]; unmasking is the same
// operation. Entries 3 and 4 hold the LZHUF-compressed Intel HEX texts of the firmware images.
//
// Every position read from the file is checked: a negative N, a directory that does not fit before
// the trailer, an index outside 0..N-1 and a run that leaves the file all give an empty result.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm {

inline constexpr size_t kResourceEntrySize = 60;
inline constexpr size_t kResourceNameSize = 52;  // free bytes; the packer puts the file name there
inline constexpr size_t kResourceTrailerSize = 8;
inline constexpr std::array<uint8_t, 7> kResourceDirectoryMask{0x5A, 0xC3, 0x17, 0x96, 0x3E, 0xE1, 0x4B};
inline constexpr std::array<uint8_t, 4> kResourceTrailerTag{'Q', 'M', 'R', 'C'};

inline constexpr int32_t kResourceArmFirmware = 3;
inline constexpr int32_t kResourceMiniMcuFirmware = 4;

// One directory record, unmasked.
struct ResourceEntry {
  std::array<uint8_t, kResourceNameSize> name{};  // NUL-terminated file name, or anything
  uint32_t offset = 0;                            // from the start of the file
  uint32_t size = 0;

  static ResourceEntry FromBytes(std::span<const uint8_t, kResourceEntrySize> bytes);
  std::array<uint8_t, kResourceEntrySize> ToBytes() const;
  // The bytes of `name` up to the first NUL (all 52 when there is none).
  std::string Name() const;
  // Stores text cut to 51 bytes (never inside a UTF-8 sequence) followed by zero bytes.
  void SetName(const std::string &text);
};

// XORs bytes with the directory mask, starting at mask position 0.
void MaskResourceDirectory(std::span<uint8_t> directory);

enum class ResourceStatus {
  kFound,     // the entry exists (its run may be empty)
  kMissing,   // no such entry, or the container is not sound
  kReadError  // the file could not be read
};

// The bytes of entry `index` of the running program's own file, which is read anew at every call.
std::vector<uint8_t> ReadResourceEntry(int32_t index, ResourceStatus *status = nullptr);
// The same for the container at the end of the file at `path`.
std::vector<uint8_t> ReadResourceEntryFromFile(const std::filesystem::path &path, int32_t index,
                                               ResourceStatus *status = nullptr);
// The same for the container at the end of `file` (the whole file's bytes).
std::vector<uint8_t> ReadResourceEntryFromBytes(std::span<const uint8_t> file, int32_t index,
                                                ResourceStatus *status = nullptr);

// The directory of a container for listing. nullopt, with a short English reason, when the file
// holds no sound container: fewer than 8 bytes, N not positive, the directory does not fit in the
// file, or an entry's run leaves the file.
std::optional<std::vector<ResourceEntry>> ListResourceDirectory(std::span<const uint8_t> file,
                                                                std::string *reason = nullptr);

// One entry to pack: its bytes and the name for its free bytes (may be empty).
struct ResourceInput {
  std::string name;
  std::vector<uint8_t> bytes;
};
// What to append to a file of currentSize bytes so that it carries these entries: their bytes one
// after the other, the masked directory and the trailer (N and kResourceTrailerTag). nullopt when
// an offset or size would not fit in 32 bits or N would not fit in a signed 32-bit number.
std::optional<std::vector<uint8_t>> BuildResourceContainer(uint64_t currentSize,
                                                           std::span<const ResourceInput> entries);

}  // namespace qm
