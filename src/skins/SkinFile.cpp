/*
 * Reads skin files into Skin values and writes skins back out as file bytes. LoadSkinFile picks
 * the kind by extension and reads at most one byte past the limit with ReadFileBytes. A compressed
 * file goes through ParseCompressedSkin, which decompresses it and checks the mark's CRC before
 * passing the text on. ParseSkinText decodes the text with DecodeText, splits off the style sheet
 * with FindStyleSheet, reads the rest as INI and builds the palette with ReadPalette; `skin` is
 * assigned only after every check passes. Writing runs the other way: SkinFileText builds the GBK
 * text, and CompressedSkinFile encodes it and stamps the mark and check into the free bytes.
 */
#include "skins/SkinFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/FileErrors.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/qt/QtGbk.h"
#include "resources/Lzhuf.h"
#include "skins/SkinColours.h"

namespace qm {

namespace {

constexpr char kSkinSection[] = "Skin";
constexpr char kPaletteSection[] = "Palette";
constexpr char kDisabledPrefix[] = "Disabled.";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The length of kSknMark without its terminating null; the two check bytes follow at offsets 8 and
// 9.
constexpr size_t kMarkSize = 8;

std::string Utf8(const QString &text) {
  return text.toUtf8().toStdString();
}

QString Latin1(const char *text) {
  return QString::fromLatin1(text);
}

// "#rgb" or "#rrggbb"; nothing else (no colour names, no alpha).
std::optional<QColor> ParseColour(const std::string &text) {
  // Lengths 4 and 7 are "#rgb" and "#rrggbb"; the digit loop then refuses anything fromString
  // would take that is not plain hex.
  if (text.size() != 4 && text.size() != 7) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  for (size_t i = 1; i < text.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  const QColor colour =
      QColor::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
  if (!colour.isValid()) return std::nullopt;
  return colour;
}

// The text of a skin file as characters: GBK, or UTF-8 after a byte-order mark. nullopt and a
// reason when a byte sequence is not text.
std::optional<QString> DecodeText(std::string_view bytes, std::string &reasonUtf8) {
  const bool utf8 = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  if (utf8) bytes.remove_prefix(kUtf8Bom.size());
  // GBK goes through the platform's converter (code page 936 on Windows, where Qt itself may have
  // no GBK: it has one only when built with ICU).
  if (!utf8 && !GbkAvailable()) {
    reasonUtf8 = "本机无法转换 GBK 文字";
    return std::nullopt;
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8 ? decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))
                      : FromGbk(bytes);
  // A GBK lead byte (0x81 to 0xFE) skips its trail byte, so cutOff ends true only when the last
  // lead byte has no partner. For example, "A\xB0": the lead at index 1 moves i to 2, which is not
  // below the size of 2.
  bool cutOff = false;
  if (!utf8) {  // a lead byte without its second byte at the very end
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b >= 0x81 && b <= 0xFE) cutOff = ++i >= bytes.size();
    }
  }
  // Lines are counted so the reason names the line of the first control or unreadable character;
  // this is reported before any cut-off ending.
  int line = 1;
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c == u'\n') ++line;
    const bool control = (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0x7F;
    // Byte sequences the decoder could not read come out as U+FFFD; GBK's user-defined codes,
    // which no skin text needs, come out in the private use area.
    const bool notText = c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF);
    if (control || notText) {
      reasonUtf8 = "文件第 " + std::to_string(line) + " 行有不是文字的字节";
      return std::nullopt;
    }
  }
  // The decoder is used only for UTF-8, so hasError stays false for GBK and cutOff covers that
  // case.
  if (cutOff || decoder.hasError()) {  // a character cut off at the end
    reasonUtf8 = "文件末尾有不完整的字符";
    return std::nullopt;
  }
  return text;
}

// Index of the line "[StyleSheet]" and of the first character after it, or -1.
struct SheetSplit {
  qsizetype headerStart = -1;
  qsizetype sheetStart = -1;
};

// Each line is trimmed, so a "\r" or spaces around the header still match. When the header is the
// last line with no line end, sheetStart equals text.size() and the sheet is empty. Empty text
// matches nothing and returns -1 for both.
SheetSplit FindStyleSheet(const QString &text) {
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    const qsizetype next = end < 0 ? text.size() : end + 1;
    if (end < 0) end = text.size();
    QStringView line = QStringView(text).mid(start, end - start);
    line = line.trimmed();
    if (line.compare(u"[StyleSheet]", Qt::CaseInsensitive) == 0) return {start, next};
    if (next >= text.size()) break;
    start = next;
  }
  return {};
}

// Text and PlaceholderText both fall to Base.
QPalette::ColorRole BackgroundOf(QPalette::ColorRole textRole) {
  switch (textRole) {
    case QPalette::WindowText:
      return QPalette::Window;
    case QPalette::ButtonText:
      return QPalette::Button;
    default:
      return QPalette::Base;
  }
}

bool IsTextRole(QPalette::ColorRole role) {
  return role == QPalette::WindowText || role == QPalette::Text || role == QPalette::ButtonText ||
         role == QPalette::PlaceholderText;
}

struct ColourKey {
  QPalette::ColorRole role;
  bool disabled;
  QColor colour;
};

// Works in passes, and the order matters. First, every key present is validated, and one bad
// colour fails the whole palette. Next, the given roles are set over a palette derived from Button
// and Window. Then the disabled text roles are mixed from the final active background. Last,
// explicit Disabled keys are applied, so they override both. For example, Text #000000 on Base
// #ffffff gets a disabled Text of #808080.
bool ReadPalette(const IniFile &ini, QPalette &palette, std::string &reasonUtf8) {
  std::vector<ColourKey> keys;
  for (const PaletteRoleName &r : kPaletteRoleNames) {
    for (const bool disabled : {false, true}) {
      const std::string key = (disabled ? std::string(kDisabledPrefix) : std::string()) + r.name;
      if (!ini.HasKey(kPaletteSection, key)) continue;
      const std::string value = ini.ReadString(kPaletteSection, key, "");
      const std::optional<QColor> colour = ParseColour(value);
      if (!colour) {
        // The INI holds GBK bytes, because the head was re-encoded with ToGbk, so the bad value is
        // decoded back for the message.
        reasonUtf8 = "[Palette] 中 " + key + " 的颜色“" + Utf8(FromGbk(value)) + "”无效（应为 #rrggbb）";
        return false;
      }
      keys.push_back({r.role, disabled, *colour});
    }
  }
  const auto given = [&keys](QPalette::ColorRole role) -> std::optional<QColor> {
    for (const ColourKey &k : keys) {
      if (k.role == role && !k.disabled) return k.colour;
    }
    return std::nullopt;
  };
  const QColor window = given(QPalette::Window).value_or(QColor(0xf0, 0xf0, 0xf0));
  const QColor button = given(QPalette::Button).value_or(QColor(0xf0, 0xf0, 0xf0));
  // Qt derives every role not set below from these two colours.
  QPalette p(button, window);
  for (const ColourKey &k : keys) {
    if (k.disabled) continue;
    p.setColor(QPalette::Active, k.role, k.colour);
    p.setColor(QPalette::Inactive, k.role, k.colour);
    if (!IsTextRole(k.role)) p.setColor(QPalette::Disabled, k.role, k.colour);
  }
  // This runs after all active colours are set, so a given Window, Base or Button is the one mixed
  // with.
  for (const ColourKey &k : keys) {
    if (k.disabled || !IsTextRole(k.role)) continue;
    p.setColor(QPalette::Disabled, k.role,
               Mix(k.colour, p.color(QPalette::Active, BackgroundOf(k.role)), 0.5));
  }
  for (const ColourKey &k : keys) {
    if (k.disabled) p.setColor(QPalette::Disabled, k.role, k.colour);
  }
  palette = p;
  return true;
}

// errno is cleared before each call so that a failure reports that call's error, not a stale one.
bool ReadFileBytes(const QString &path, QByteArray &bytes, std::string &reasonUtf8) {
  QFile file(path);
  errno = 0;
  if (!file.open(QIODevice::ReadOnly)) {
    reasonUtf8 = OpenFailureText(path.toUtf8().toStdString(), errno);
    return false;
  }
  const auto tooLarge = [&reasonUtf8](qint64 size) {
    reasonUtf8 = "文件过大（" + std::to_string(size) + " 字节；皮肤文件最多 " +
                 std::to_string(kMaxSkinFileBytes) + " 字节）";
  };
  // The reported size is checked first, so an oversized file is refused without being read.
  if (file.size() > static_cast<qint64>(kMaxSkinFileBytes)) {
    tooLarge(file.size());
    return false;
  }
  // One byte more than the limit tells a file that grew, or a device without a size, apart.
  errno = 0;
  bytes = file.read(static_cast<qint64>(kMaxSkinFileBytes) + 1);
  if (file.error() != QFileDevice::NoError) {
    // EIO stands in when Qt fails without setting errno.
    reasonUtf8 = FileErrorText(errno != 0 ? errno : EIO);
    return false;
  }
  if (bytes.size() > static_cast<qsizetype>(kMaxSkinFileBytes)) {
    reasonUtf8 = "文件过大（超过 " + std::to_string(kMaxSkinFileBytes) + " 字节）";
    return false;
  }
  return true;
}

}  // namespace

SkinFileKind SkinFileKindOf(const QString &path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("ini")) return SkinFileKind::kPlain;
  if (suffix == QLatin1String("skn")) return SkinFileKind::kCompressed;
  return SkinFileKind::kOther;
}

bool ParseSkinText(std::string_view bytes, const QString &fallbackName, Skin &skin, std::string &reasonUtf8) {
  // The limit is checked here too, so it holds for every caller, including decompressed text.
  if (bytes.size() > kMaxSkinFileBytes) {
    reasonUtf8 = "皮肤文字过长（" + std::to_string(bytes.size()) + " 字节；最多 " +
                 std::to_string(kMaxSkinFileBytes) + " 字节）";
    return false;
  }
  const std::optional<QString> text = DecodeText(bytes, reasonUtf8);
  if (!text) return false;
  const SheetSplit split = FindStyleSheet(*text);
  const QString head = split.headerStart < 0 ? *text : text->left(split.headerStart);
  // Only the part before "[StyleSheet]" is read as INI. The sheet's text never goes through the
  // INI reader or GBK.
  const IniFile ini = IniFile::FromBytes(ToGbk(head));

  // A missing Format reads as 0, which gives the "not a skin file" message rather than the "newer
  // format" one.
  const int version = ini.ReadInteger(kSkinSection, "Format", 0);
  if (version != kSkinFormat) {
    if (version > kSkinFormat) {
      reasonUtf8 = "皮肤文件格式 " + std::to_string(version) + " 是较新的格式，本程序只能读格式 " +
                   std::to_string(kSkinFormat);
    } else {
      reasonUtf8 = "这不是本程序的皮肤文件（[Skin] 一节中没有 Format=1）";
    }
    return false;
  }
  QPalette palette;
  if (!ReadPalette(ini, palette, reasonUtf8)) return false;

  QString sheet = split.sheetStart < 0 ? QString() : text->mid(split.sheetStart);
  // CRLF becomes LF, so the sheet is the same whether the file was saved with CRLF or LF line
  // ends.
  sheet.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QString name = FromGbk(ini.ReadString(kSkinSection, "Name", "")).trimmed();
  if (name.isEmpty()) name = fallbackName;
  skin = Skin{name, palette, sheet};
  return true;
}

bool ParseCompressedSkin(std::span<const uint8_t> stored, const QString &fallbackName, Skin &skin,
                         std::string &reasonUtf8) {
  // This fails when the input is shorter than the header. The declared size is refused before
  // decoding, so an absurd size never reaches the decoder.
  const std::optional<uint32_t> size = LzhufStoredSize(stored);
  if (!size) {
    reasonUtf8 = "压缩数据不完整（只有 " + std::to_string(stored.size()) + " 字节，不足 " +
                 std::to_string(kLzhufHeaderSize) + " 字节的头部）";
    return false;
  }
  if (*size > kMaxSkinFileBytes) {
    reasonUtf8 = "压缩数据声明的大小 " + std::to_string(*size) + " 字节不合理（皮肤最多 " +
                 std::to_string(kMaxSkinFileBytes) + " 字节）";
    return false;
  }
  LzhufStatus status = LzhufStatus::kOk;
  const std::optional<std::vector<uint8_t>> text = LzhufDecodeBytes(stored, &status);
  if (!text) {
    reasonUtf8 = status == LzhufStatus::kTruncated ? "压缩数据不完整（在解压出 " + std::to_string(*size) +
                                                         " 字节之前就已结束），或不是压缩数据"
                                                   : "压缩数据无法解压";
    return false;
  }
  const std::string_view textBytes(reinterpret_cast<const char *>(text->data()), text->size());
  // The check applies only to files carrying the mark; files from a plain encoder, with zero free
  // bytes, skip it. The check is little-endian: 0x34 at offset 8 and 0x12 at offset 9 give 0x1234.
  // LzhufStoredSize has already confirmed that the header bytes exist.
  if (std::memcmp(stored.data(), kSknMark, kMarkSize) == 0) {
    const uint16_t expected = static_cast<uint16_t>(stored[kMarkSize] | (stored[kMarkSize + 1] << 8));
    const uint16_t actual =
        qChecksum(QByteArrayView(textBytes.data(), static_cast<qsizetype>(textBytes.size())));
    if (expected != actual) {
      reasonUtf8 = "压缩数据已损坏（解压结果与文件中的校验值不符）";
      return false;
    }
  }
  if (!ParseSkinText(textBytes, fallbackName, skin, reasonUtf8)) {
    // The inner reason is kept, prefixed so the user knows it concerns the decompressed text.
    reasonUtf8 = "解压后的内容不对：" + reasonUtf8;
    return false;
  }
  return true;
}

bool LoadSkinFile(const QString &path, Skin &skin, std::string &reasonUtf8) {
  const SkinFileKind kind = SkinFileKindOf(path);
  if (kind == SkinFileKind::kOther) {
    reasonUtf8 = "只能打开 .skn（压缩）和 .ini（不压缩）皮肤文件";
    return false;
  }
  QByteArray bytes;
  if (!ReadFileBytes(path, bytes, reasonUtf8)) return false;
  // completeBaseName drops only the last suffix, so "deep.sea.skn" names the skin "deep.sea".
  const QString name = QFileInfo(path).completeBaseName();
  if (kind == SkinFileKind::kPlain)
    return ParseSkinText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), name, skin,
                         reasonUtf8);
  return ParseCompressedSkin(
      std::span(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size())),
      name, skin, reasonUtf8);
}

std::string SkinFileText(const Skin &skin) {
  QString text;
  // Every line ends in CR LF, matching the GBK INI files the program writes.
  const auto line = [&text](const QString &s) { text += s + QLatin1String("\r\n"); };
  line(QStringLiteral("; QM-738 skin"));
  line(QStringLiteral("[Skin]"));
  line(QStringLiteral("Format=%1").arg(kSkinFormat));
  QString name = skin.name;
  // Line breaks in the name become spaces so that Name stays one INI line.
  name.replace(u'\r', u' ').replace(u'\n', u' ');
  line(QStringLiteral("Name=") + name);
  line(QString());
  line(QStringLiteral("[Palette]"));
  // Only the Active and Disabled groups are written; reading sets Inactive from the same keys as
  // Active.
  for (const bool disabled : {false, true}) {
    const QPalette::ColorGroup group = disabled ? QPalette::Disabled : QPalette::Active;
    for (const PaletteRoleName &r : kPaletteRoleNames) {
      const QColor colour = skin.palette.color(group, r.role);
      // A see-through colour is one the palette derived (placeholder text from the text colour):
      // #rrggbb would make it opaque, and reading the file derives it again.
      if (colour.alpha() < 255) continue;
      line((disabled ? Latin1(kDisabledPrefix) : QString()) + Latin1(r.name) + u'=' + HexColour(colour));
    }
  }
  line(QString());
  line(QStringLiteral("[StyleSheet]"));
  QString sheet = skin.styleSheet;
  // The sheet is normalised to LF first, so existing CR LF pairs do not turn into CR CR LF.
  sheet.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  sheet.replace(QLatin1String("\n"), QLatin1String("\r\n"));
  text += sheet;
  return ToGbk(text);
}

std::vector<uint8_t> CompressedSkinFile(const Skin &skin) {
  const std::string text = SkinFileText(skin);
  std::optional<std::vector<uint8_t>> stored =
      LzhufEncode(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
  // An empty vector is the failure result. The output must be at least a header long before the
  // mark is written over its free bytes.
  if (!stored || stored->size() < kLzhufHeaderSize) return {};
  const uint16_t check = qChecksum(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  std::memcpy(stored->data(), kSknMark, kMarkSize);
  (*stored)[kMarkSize] = static_cast<uint8_t>(check & 0xFF);
  (*stored)[kMarkSize + 1] = static_cast<uint8_t>(check >> 8);
  return std::move(*stored);
}

}  // namespace qm
