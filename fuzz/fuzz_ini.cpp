// Parses arbitrary bytes as an INI file, reads and writes a few keys and checks what must hold for
// any input: parsing alone reproduces the bytes, and a written value reads back after a round trip
// through the serialised text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  qm::IniFile ini = qm::IniFile::FromBytes(bytes);
  if (ini.Serialize() != bytes) std::abort();

  // Names taken from the input too, so that the fuzzer reaches matching sections and keys.
  const std::string_view section = bytes.substr(0, std::min<size_t>(size, 6));
  const std::string_view key = bytes.substr(std::min<size_t>(size, 6), 4);
  for (std::string_view s : {std::string_view("Print"), section})
    for (std::string_view k : {std::string_view("edText"), key}) {
      (void)ini.ReadString(s, k, "def");
      (void)ini.ReadInteger(s, k, 20);
      (void)ini.ReadBool(s, k, true);
      (void)ini.HasKey(s, k);
    }

  ini.WriteString("Print", "edText", bytes.substr(0, 32));
  ini.WriteInteger("Options", "SkinIndex", static_cast<int>(size));
  ini.WriteBool(section, key, true);
  ini.WriteString(section, "Memo", "\xD2\xC7\xC6\xF7");

  const std::string text = ini.Serialize();
  const qm::IniFile again = qm::IniFile::FromBytes(text);
  if (again.Serialize() != text) std::abort();
  if (again.ReadInteger("Options", "SkinIndex", -1) != static_cast<int>(size)) std::abort();
  if (ini.HasKey(section, "Memo") && again.ReadString(section, "Memo", "") != "\xD2\xC7\xC6\xF7")
    std::abort();
  return 0;
}
