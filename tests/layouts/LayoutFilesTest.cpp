// Single and batch layout files: the text written, reading with defaults, the header checks and
// key-by-key updates of existing files.
#include <gtest/gtest.h>

#include <functional>

#include "layouts/LayoutFiles.h"
#include "layouts/LayoutMessages.h"
#include "platform/TempDir.h"

namespace qm {
namespace {

// Every field is set through its setter. The values cover the cases that matter for writing: a
// negative GetCodeMode and WideDot, floats with no short exact decimal form (2.3f, 1.26f), and a
// name made of high bytes.
PrintLayout SampleLayout() {
  PrintLayout l;
  l.SetName("\xB1\xEA\xD7\xBC 40x15");  // 标准 40x15
  l.SetPrinter(1);
  l.SetGetCodeMode(-1);
  l.SetPrintBarcode(true);
  l.SetBarcodeLeftMargin(2.3f);
  l.SetBarcodeTopMargin(1.5f);
  l.SetBarcodeHeight(8.0f);
  l.SetBarcodeRotation(0);
  l.SetBarcodeNarrowDot(2);
  l.SetBarcodeWideDot(-4);
  l.SetPrintString(false);
  l.SetStringLeftMargin(1.26f);
  l.SetStringTopMargin(10.5f);
  l.SetFont(12);
  l.SetFontName("SIMHEI");
  l.SetStringRotation(3);
  l.SetHorizontalZoomIn(23);
  l.SetVerticalZoomIn(0);
  l.SetMemo("memo");
  return l;
}

constexpr char kSampleKeys[] =
    "Name=\xB1\xEA\xD7\xBC 40x15\r\n"
    "Printer=1\r\n"
    "GetCodeMode=-1\r\n"
    "PrintBarcode=1\r\n"
    "BarcodeLeftMargin=2.29999995231628\r\n"
    "BarcodeTopMargin=1.5\r\n"
    "BarcodeHeight=8\r\n"
    "BarcodeRotation=0\r\n"
    "BarcodeNarrowDot=2\r\n"
    "BarcodeWideDot=-4\r\n"
    "PrintString=0\r\n"
    "StringLeftMargin=1.25999999046326\r\n"
    "StringTopMargin=10.5\r\n"
    "Font=12\r\n"
    "FontName=SIMHEI\r\n"
    "StringRotation=3\r\n"
    "HorizontalZoomIn=23\r\n"
    "VerticalZoomIn=0\r\n"
    "Memo=memo\r\n";

// Builds the text of a single-layout file: the header lines go under [HEADER] and the keys under
// [PrintFile].
std::string SingleFileText(const std::string &header, const std::string &keys) {
  return "[HEADER]\r\n" + header + "[PrintFile]\r\n" + keys;
}

// Writing into an empty IniFile gives FileType, then Version=200, then every layout key in its
// fixed order.
TEST(LayoutFiles, SingleFileIsWrittenKeyByKeyInOrder) {
  IniFile ini = IniFile::FromBytes("");
  WriteSingleLayoutFile(ini, SampleLayout());
  EXPECT_EQ(ini.Serialize(),
            SingleFileText("FileType=QM-738SinglePrintFile\r\nVersion=200\r\n", kSampleKeys));
}

// The batch header holds PrintFileCount=30, and the sections are named PrintFile0 to PrintFile29
// with no leading zeros. Slot 0 writes SampleLayout's keys. The zero-filled slots write empty
// texts and zero numbers, such as "Name=" and "Printer=0".
TEST(LayoutFiles, BatchFileHasThirtySections) {
  PrintLayoutBlock block;
  block.SetCurrentLayout(9);
  block.SetLayout(0, SampleLayout());
  IniFile ini = IniFile::FromBytes("");
  WriteBatchLayoutFile(ini, block);
  const std::string text = ini.Serialize();
  EXPECT_TRUE(text.starts_with(
      "[HEADER]\r\nFileType=QM-738BatchPrintFile\r\nVersion=200\r\nPrintFileCount=30\r\n[PrintFile0]\r\n" +
      std::string(kSampleKeys) + "[PrintFile1]\r\nName=\r\nPrinter=0\r\n"));
  EXPECT_NE(text.find("[PrintFile29]\r\n"), std::string::npos);
  EXPECT_EQ(text.find("PrintFile30"), std::string::npos);
  EXPECT_EQ(text.find("PrintFile00"), std::string::npos);
  EXPECT_TRUE(text.ends_with("VerticalZoomIn=0\r\nMemo=\r\n"));
}

TEST(LayoutFiles, SavedAndOpenedAgainGivesTheSameRecord) {
  qmtest::TempDir dir;
  const std::string path = dir.File("one.SPF738");
  PrintLayout layout = SampleLayout();
  // A height below 1 and a negative zero go through the 15-digit float text and must read back as
  // the same record.
  layout.SetBarcodeHeight(0.1f);
  layout.SetStringTopMargin(-0.0f);
  ASSERT_TRUE(SaveSingleLayoutFile(path, layout));
  PrintLayout back;
  // The target starts filled with 0x77, so the reserved bytes must come back as zero from the
  // read.
  back.bytes.fill(0x77);
  std::string message;
  EXPECT_EQ(ReadSingleLayoutFile(IniFile(path), back, message), LayoutFileStatus::kRead);
  EXPECT_EQ(message, "");
  EXPECT_EQ(back, layout) << "every field back exactly, reserved bytes zero";

  // A whole block the same way (reserved bytes are not in the file).
  PrintLayoutBlock block;
  // Each slot gets its own name and its own margin (0.1f times n), so a mix-up of slots on import
  // would show.
  for (size_t n = 0; n < kPrintLayoutCount; ++n) {
    PrintLayout l = SampleLayout();
    l.SetName("L" + std::to_string(n));
    l.SetBarcodeLeftMargin(0.1f * static_cast<float>(n));
    block.SetLayout(n, l);
  }
  const std::string batch = dir.File("all.BPF738");
  ASSERT_TRUE(ExportBatchLayoutFile(batch, block));
  PrintLayoutBlock imported;
  // CurrentLayout is set before the import so the test can show that the import keeps it.
  imported.SetCurrentLayout(4);
  size_t count = 0;
  // count receives the number of slots replaced. It is 30 here because the exported header says
  // PrintFileCount=30.
  EXPECT_EQ(ImportBatchLayoutFile(IniFile(batch), imported, message, &count), LayoutFileStatus::kRead);
  EXPECT_EQ(count, 30u);
  EXPECT_EQ(imported.CurrentLayout(), 4) << "the file does not carry the layout in use";
  for (size_t n = 0; n < kPrintLayoutCount; ++n) EXPECT_EQ(imported.Layout(n), block.Layout(n)) << n;
}

// Each case reads one key line from a [PrintFile] section, and every other key takes its default.
// Integers accept hex ("0x10" gives 16). A value that does not parse falls back to the default:
// Printer to 0, an empty Font to 2. A one-byte field stores -1 as 0xFF, and 300 keeps its low 8
// bits (300 - 256 = 44). Floats accept a comma. Text that does not parse, and values beyond float,
// give the default 2.0. Names are cut to 50 bytes, the font name is trimmed, and key names ignore
// case.
TEST(LayoutFiles, ValuesAsTheyAreRead) {
  struct Case {
    std::string line;
    std::function<bool(const PrintLayout &)> holds;
  } cases[] = {
      {"Printer=abc", [](const PrintLayout &l) { return l.Printer() == 0; }},
      {"Printer=0x10", [](const PrintLayout &l) { return l.Printer() == 16; }},
      {"Printer=-1", [](const PrintLayout &l) { return l.bytes[53] == 0xFF; }},
      {"Font=300", [](const PrintLayout &l) { return l.bytes[92] == 44; }},  // low 8 bits
      {"Font=", [](const PrintLayout &l) { return l.Font() == 2; }},
      {"PrintBarcode=2", [](const PrintLayout &l) { return l.bytes[55] == 1; }},
      {"PrintBarcode=0", [](const PrintLayout &l) { return l.bytes[55] == 0; }},
      {"PrintBarcode=yes", [](const PrintLayout &l) { return l.bytes[55] == 1; }},
      {"PrintString=no", [](const PrintLayout &l) { return l.bytes[80] == 1; }},
      {"BarcodeLeftMargin=1,5", [](const PrintLayout &l) { return l.BarcodeLeftMargin() == 1.5f; }},
      {"BarcodeLeftMargin=1.5", [](const PrintLayout &l) { return l.BarcodeLeftMargin() == 1.5f; }},
      {"BarcodeLeftMargin=abc", [](const PrintLayout &l) { return l.BarcodeLeftMargin() == 2.0f; }},
      {"BarcodeLeftMargin=", [](const PrintLayout &l) { return l.BarcodeLeftMargin() == 2.0f; }},
      {"BarcodeLeftMargin=1e39", [](const PrintLayout &l) { return l.BarcodeLeftMargin() == 2.0f; }},
      {"StringTopMargin=-0.5", [](const PrintLayout &l) { return l.StringTopMargin() == -0.5f; }},
      {"BarcodeNarrowDot=x", [](const PrintLayout &l) { return l.BarcodeNarrowDot() == 1; }},
      {"BarcodeWideDot=-2147483648", [](const PrintLayout &l) { return l.BarcodeWideDot() == INT32_MIN; }},
      {"Name=" + std::string(60, 'n'),
       [](const PrintLayout &l) { return l.Name() == std::string(50, 'n') && l.bytes[52] == 0; }},
      {"FontName=  SIMHEI  ", [](const PrintLayout &l) { return l.FontName() == "SIMHEI"; }},
      {"Memo=\xB1\xB8\xD7\xA2", [](const PrintLayout &l) { return l.Memo() == "\xB1\xB8\xD7\xA2"; }},
      {"name=lower-case key", [](const PrintLayout &l) { return l.Name() == "lower-case key"; }},
  };
  for (const Case &c : cases) {
    const IniFile ini = IniFile::FromBytes("[PrintFile]\r\n" + c.line + "\r\n");
    EXPECT_TRUE(c.holds(ReadLayoutSection(ini, "PrintFile"))) << c.line;
  }

  // A memo of 150 bytes is cut to the 100 bytes of its field.
  const IniFile memo = IniFile::FromBytes("[PrintFile]\r\nMemo=" + std::string(150, 'm') + "\r\n");
  EXPECT_EQ(ReadLayoutSection(memo, "PrintFile").Memo(), std::string(100, 'm'));
}

// The file defaults are a zero record with only these fields set. The name, printer, GetCodeMode,
// rotations, zooms, font name and memo all stay zero.
TEST(LayoutFiles, AMissingSectionGivesTheDefaults) {
  PrintLayout defaults;
  defaults.SetPrintBarcode(true);
  defaults.SetBarcodeLeftMargin(2.0f);
  defaults.SetBarcodeTopMargin(2.0f);
  defaults.SetBarcodeHeight(4.0f);
  defaults.SetBarcodeNarrowDot(1);
  defaults.SetBarcodeWideDot(1);
  defaults.SetPrintString(true);
  defaults.SetStringLeftMargin(2.0f);
  defaults.SetStringTopMargin(7.0f);
  defaults.SetFont(2);
  EXPECT_EQ(DefaultFileLayout(), defaults);

  // A batch file without the section of slot 7.
  PrintLayoutBlock source;
  for (size_t n = 0; n < kPrintLayoutCount; ++n) source.SetLayout(n, SampleLayout());
  IniFile written = IniFile::FromBytes("");
  WriteBatchLayoutFile(written, source);
  std::string text = written.Serialize();
  // Removes the whole section of slot 7, from its header up to [PrintFile8]. Slot 7 then reads as
  // the defaults while its neighbours keep the values from the file. A missing section does not
  // fail the import.
  const size_t from = text.find("[PrintFile7]");
  text.erase(from, text.find("[PrintFile8]") - from);
  PrintLayoutBlock block;
  std::string message;
  ASSERT_EQ(ImportBatchLayoutFile(IniFile::FromBytes(text), block, message), LayoutFileStatus::kRead);
  EXPECT_EQ(block.Layout(7), defaults);
  EXPECT_EQ(block.Layout(6), SampleLayout());
  EXPECT_EQ(block.Layout(8), SampleLayout());
}

// PrintFileCount decides how many leading slots the import overwrites. 5 replaces slots 0 to 4,
// and 40 is held to 30. A count that is missing, negative, zero or not a number replaces none, yet
// the import still returns kRead. Slots beyond the count keep their 0x33 bytes, and CurrentLayout
// stays at 12 every time.
TEST(LayoutFiles, PrintFileCountDecidesWhichSlotsAreReplaced) {
  PrintLayoutBlock source;
  for (size_t n = 0; n < kPrintLayoutCount; ++n) source.SetLayout(n, SampleLayout());
  IniFile written = IniFile::FromBytes("");
  WriteBatchLayoutFile(written, source);

  PrintLayout old;
  old.bytes.fill(0x33);
  struct Case {
    const char *count;  // nullptr: key removed
    size_t replaced;
  } cases[] = {{"5", 5}, {"40", 30}, {nullptr, 0}, {"-3", 0}, {"0", 0}, {"30", 30}, {"x", 0}};
  for (const Case &c : cases) {
    std::string text = written.Serialize();
    const std::string line = "PrintFileCount=30\r\n";
    text.replace(text.find(line), line.size(),
                 c.count ? "PrintFileCount=" + std::string(c.count) + "\r\n" : "");
    PrintLayoutBlock block;
    for (size_t n = 0; n < kPrintLayoutCount; ++n) block.SetLayout(n, old);
    block.SetCurrentLayout(12);
    std::string message;
    // replaced starts at 99, so each case also shows that the import writes the count, 0 included.
    size_t replaced = 99;
    EXPECT_EQ(ImportBatchLayoutFile(IniFile::FromBytes(text), block, message, &replaced),
              LayoutFileStatus::kRead);
    EXPECT_EQ(replaced, c.replaced);
    for (size_t n = 0; n < kPrintLayoutCount; ++n)
      EXPECT_EQ(block.Layout(n), n < c.replaced ? SampleLayout() : old)
          << (c.count ? c.count : "missing") << n;
    EXPECT_EQ(block.CurrentLayout(), 12);
  }
}

// FileType must match the expected kind exactly, case included. A wrong or missing type gives
// kWrongType, with the type found added to the message. Version must be an integer: 0 and 200 read
// plainly and 201 reads with a warning. A missing, non-integer or negative version gives
// kUnknownVersion. The target changes only for the statuses that read.
TEST(LayoutFiles, HeaderChecks) {
  struct Case {
    const char *header;
    LayoutFileKind kind;
    LayoutFileStatus status;
    std::string message;
  } cases[] = {
      {"FileType=QM-738SinglePrintFile\r\nVersion=200\r\n", LayoutFileKind::kSingle, LayoutFileStatus::kRead,
       ""},
      {"FileType=QM-738SinglePrintFile\r\nVersion=0\r\n", LayoutFileKind::kSingle, LayoutFileStatus::kRead,
       ""},
      {"FileType=QM-738BatchPrintFile\r\nVersion=200\r\n", LayoutFileKind::kSingle,
       LayoutFileStatus::kWrongType, std::string(kLayoutFileWrongTypeGbk) + "QM-738BatchPrintFile"},
      {"FileType=QM-738SinglePrintFile\r\nVersion=200\r\n", LayoutFileKind::kBatch,
       LayoutFileStatus::kWrongType, std::string(kLayoutFileWrongTypeGbk) + "QM-738SinglePrintFile"},
      {"Version=200\r\n", LayoutFileKind::kSingle, LayoutFileStatus::kWrongType, kLayoutFileWrongTypeGbk},
      {"FileType=qm-738SinglePrintFile\r\nVersion=200\r\n", LayoutFileKind::kSingle,
       LayoutFileStatus::kWrongType, std::string(kLayoutFileWrongTypeGbk) + "qm-738SinglePrintFile"},
      {"FileType=QM-738SinglePrintFile\r\n", LayoutFileKind::kSingle, LayoutFileStatus::kUnknownVersion,
       kLayoutFileUnknownVersionGbk},
      {"FileType=QM-738SinglePrintFile\r\nVersion=2.0\r\n", LayoutFileKind::kSingle,
       LayoutFileStatus::kUnknownVersion, kLayoutFileUnknownVersionGbk},
      {"FileType=QM-738BatchPrintFile\r\nVersion=-1\r\n", LayoutFileKind::kBatch,
       LayoutFileStatus::kUnknownVersion, kLayoutFileUnknownVersionGbk},
      {"FileType=QM-738SinglePrintFile\r\nVersion=201\r\n", LayoutFileKind::kSingle,
       LayoutFileStatus::kReadNewerVersion, kLayoutFileNewerVersionGbk},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.header);
    // One text serves both kinds of file. A single read takes its [PrintFile] section, and a batch
    // import takes PrintFileCount=1 and [PrintFile0].
    const IniFile ini = IniFile::FromBytes(SingleFileText(c.header, kSampleKeys) +
                                           "PrintFileCount=1\r\n[PrintFile0]\r\n" + kSampleKeys);
    const bool reads = c.status == LayoutFileStatus::kRead || c.status == LayoutFileStatus::kReadNewerVersion;
    std::string message = "old";
    if (c.kind == LayoutFileKind::kSingle) {
      PrintLayout layout;
      layout.bytes.fill(0x44);
      const PrintLayout before = layout;
      EXPECT_EQ(ReadSingleLayoutFile(ini, layout, message), c.status);
      EXPECT_EQ(layout, reads ? SampleLayout() : before);
    } else {
      PrintLayoutBlock block;
      block.bytes.fill(0x44);
      const PrintLayoutBlock before = block;
      // count starts at 99 to show that a rejected header sets it to 0 and a read sets it to 1.
      size_t count = 99;
      EXPECT_EQ(ImportBatchLayoutFile(ini, block, message, &count), c.status);
      EXPECT_EQ(count, reads ? 1u : 0u);
      EXPECT_EQ(block.Layout(0), reads ? SampleLayout() : before.Layout(0));
    }
    EXPECT_EQ(message, c.message);
  }
}

// Only the first line of the memo is written. The later lines, including "Name=third", therefore
// cannot turn into keys. Reading back gives "first" and the real name.
TEST(LayoutFiles, MultiLineMemoComesBackAsItsFirstLine) {
  PrintLayout layout = SampleLayout();
  layout.SetMemo("first\r\nsecond\r\nName=third");
  IniFile ini = IniFile::FromBytes("");
  WriteSingleLayoutFile(ini, layout);
  EXPECT_NE(ini.Serialize().find("Memo=first\r\n"), std::string::npos);
  EXPECT_EQ(ini.Serialize().find("third"), std::string::npos) << "no memo line becomes a key";
  PrintLayout back;
  std::string message;
  ASSERT_EQ(ReadSingleLayoutFile(IniFile::FromBytes(ini.Serialize()), back, message),
            LayoutFileStatus::kRead);
  EXPECT_EQ(back.Memo(), "first");
  EXPECT_EQ(back.Name(), layout.Name());

  // A file holding the following lines as they stand reads the first line too.
  const IniFile raw = IniFile::FromBytes(SingleFileText("FileType=QM-738SinglePrintFile\r\nVersion=200\r\n",
                                                        "Memo=first\r\nsecond\r\nthird\r\n"));
  // A file that already has lines after Memo= still gives only "first"; the lines that follow do
  // not join the memo.
  ASSERT_EQ(ReadSingleLayoutFile(raw, back, message), LayoutFileStatus::kRead);
  EXPECT_EQ(back.Memo(), "first");
}

// Exporting into an existing file changes keys where they stand. The comment, the [Extra] section,
// unknown keys and their LF line ends are kept, and FileType is replaced in place. Keys that are
// new to a section are added after its last line with CR LF. [PrintFile30] lies outside the 30
// slots and keeps its old name.
TEST(LayoutFiles, SavingIntoAnExistingFileKeepsItsOtherContent) {
  qmtest::TempDir dir;
  const std::string path = dir.File("old.BPF738");
  qmtest::WriteBytes(path,
                     "; made by hand\n"
                     "[Extra]\n"
                     "Keep=this\n"
                     "[HEADER]\n"
                     "FileType=something else\n"
                     "Comment=kept\n"
                     "[PrintFile3]\n"
                     "Name=old name\n"
                     "Private=kept too\n"
                     "[PrintFile30]\n"
                     "Name=beyond the count\n");
  PrintLayoutBlock block;
  block.SetLayout(3, SampleLayout());
  ASSERT_TRUE(ExportBatchLayoutFile(path, block));
  const std::string text = qmtest::ReadBytes(path);
  EXPECT_TRUE(
      text.starts_with("; made by hand\n[Extra]\nKeep=this\n[HEADER]\nFileType=QM-738BatchPrintFile\n"
                       "Comment=kept\nVersion=200\r\nPrintFileCount=30\r\n"))
      << text.substr(0, 200);
  EXPECT_NE(text.find("[PrintFile3]\nName=\xB1\xEA\xD7\xBC 40x15\nPrivate=kept too\nPrinter=1\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("[PrintFile30]\nName=beyond the count\n"), std::string::npos);

  // Read back, the file gives the block.
  PrintLayoutBlock back;
  std::string message;
  // Reading the mixed file accepts the LF lines and the extra keys and gives back exactly the
  // block that was exported.
  ASSERT_EQ(ImportBatchLayoutFile(IniFile(path), back, message), LayoutFileStatus::kRead);
  EXPECT_EQ(back, block);
}

// A save into a folder that does not exist, or onto a path that is itself a folder, returns false
// and throws nothing.
TEST(LayoutFiles, AFileThatCannotBeWrittenIsReported) {
  qmtest::TempDir dir;
  EXPECT_FALSE(SaveSingleLayoutFile(dir.File("missing/folder/x.SPF738"), SampleLayout()));
  EXPECT_FALSE(ExportBatchLayoutFile(dir.Path().string(), PrintLayoutBlock{}));  // a folder
}

}  // namespace
}  // namespace qm
