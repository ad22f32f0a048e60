#pragma once
// The messages of the print layouts, as GBK bytes (what the core hands to the window, which shows
// them in its information box) and as UTF-8 (for the command line and for checking the bytes).
// The core carries GBK without converting, so both forms are spelt out here.

namespace qm {

// Reading the layouts from the instrument.
inline constexpr char kLayoutNotConnectedUtf8[] = "仪器未连接!";
inline constexpr char kLayoutNotConnectedGbk[] = "\xD2\xC7\xC6\xF7\xCE\xB4\xC1\xAC\xBD\xD3\x21";
inline constexpr char kLayoutReadFailedUtf8[] = "读取仪器设置失败!";
inline constexpr char kLayoutReadFailedGbk[] =
    "\xB6\xC1\xC8\xA1\xD2\xC7\xC6\xF7\xC9\xE8\xD6\xC3\xCA\xA7\xB0\xDC\x21";
// Sending the block to the instrument did not succeed.
inline constexpr char kLayoutDownloadFailedUtf8[] = "下载到设备失败";
inline constexpr char kLayoutDownloadFailedGbk[] = "\xCF\xC2\xD4\xD8\xB5\xBD\xC9\xE8\xB1\xB8\xCA\xA7\xB0\xDC";

// The range check of the bar code left margin.
inline constexpr char kBarcodeLeftMarginRangeUtf8[] = "条码左边距错误,请设成0-300。";
inline constexpr char kBarcodeLeftMarginRangeGbk[] =
    "\xCC\xF5\xC2\xEB\xD7\xF3\xB1\xDF\xBE\xE0\xB4\xED\xCE\xF3\x2C\xC7\xEB\xC9\xE8\xB3\xC9\x30\x2D\x33\x30\x30"
    "\xA1\xA3";
// A millimetre field whose text is not a number; %s stands for the field's text.
inline constexpr char kNotAFloatFormat[] = "'%s' is not a valid floating point value";

// Layout files. The wrong-kind message is followed directly by the FileType the file holds.
inline constexpr char kLayoutFileWrongTypeUtf8[] = "文件格式错误,这是";
inline constexpr char kLayoutFileWrongTypeGbk[] =
    "\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xB4\xED\xCE\xF3\x2C\xD5\xE2\xCA\xC7";
inline constexpr char kLayoutFileUnknownVersionUtf8[] = "文件版本未知。";
inline constexpr char kLayoutFileUnknownVersionGbk[] =
    "\xCE\xC4\xBC\xFE\xB0\xE6\xB1\xBE\xCE\xB4\xD6\xAA\xA1\xA3";
inline constexpr char kLayoutFileNewerVersionUtf8[] =
    "这个文件是新版本软件生成的，正尝试打开，如果有问题请下载最新版软件。";
inline constexpr char kLayoutFileNewerVersionGbk[] =
    "\xD5\xE2\xB8\xF6\xCE\xC4\xBC\xFE\xCA\xC7\xD0\xC2\xB0\xE6\xB1\xBE\xC8\xED\xBC\xFE\xC9\xFA\xB3\xC9\xB5\xC4"
    "\xA3\xAC\xD5\xFD\xB3\xA2\xCA\xD4\xB4\xF2\xBF\xAA\xA3\xAC\xC8\xE7\xB9\xFB\xD3\xD0\xCE\xCA\xCC\xE2\xC7\xEB"
    "\xCF\xC2\xD4\xD8\xD7\xEE\xD0\xC2\xB0\xE6\xC8\xED\xBC\xFE\xA1\xA3";
// Saving or exporting into a file that cannot be written; %s stands for the file name.
inline constexpr char kUnableToWriteFormat[] = "Unable to write to %s";

}  // namespace qm
