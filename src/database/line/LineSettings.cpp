/*
 * Reads and writes the [Database] keys of the options file, turning its GBK texts into UTF-8 on
 * load and back on save. Loading starts from a default LineSettings and overrides each field from
 * its key. A port or SSL mode read from the file that is not valid leaves the default in place.
 */
#include "database/line/LineSettings.h"

#include "platform/Gbk.h"
#include "platform/IniFile.h"

namespace qm::db {
namespace {

constexpr const char *kSection = "Database";

// The default is converted to GBK before the look-up so that a missing key, like a present one,
// comes back through the same GBK-to-UTF-8 conversion.
std::string Text(const IniFile &ini, const char *key, const std::string &def) {
  return Utf8FromGbk(ini.ReadString(kSection, key, GbkFromUtf8(def)));
}

}  // namespace

bool LineSettings::operator==(const LineSettings &other) const {
  return lineMode == other.lineMode && bench == other.bench && server.host == other.server.host &&
         server.port == other.server.port && server.database == other.server.database &&
         server.user == other.server.user && server.sslMode == other.server.sslMode &&
         server.sslRootCert == other.server.sslRootCert && server.service == other.server.service;
}

LineSettings LoadLineSettings(const std::string &optionsPath) {
  const IniFile ini(optionsPath);
  LineSettings settings;
  // Any Mode value other than exactly "Line", a missing key included, means local mode.
  settings.lineMode = ini.ReadString(kSection, "Mode", "Local") == "Line";
  settings.server.host = Text(ini, "Host", "");
  const int port = ini.ReadInteger(kSection, "Port", settings.server.port);
  // A port outside 1..65535 leaves the PgSettings default.
  if (port > 0 && port <= 65535) settings.server.port = port;
  settings.server.database = Text(ini, "Name", settings.server.database);
  settings.server.user = Text(ini, "User", "");
  const std::string mode = ini.ReadString(kSection, "SslMode", settings.server.sslMode);
  if (IsValidSslMode(mode)) settings.server.sslMode = mode;
  settings.server.sslRootCert = Text(ini, "SslRootCert", "");
  settings.server.service = Text(ini, "Service", "");
  settings.bench = Text(ini, "Bench", "");
  return settings;
}

bool SaveLineSettings(const std::string &optionsPath, const LineSettings &settings) {
  IniFile ini(optionsPath);
  // Returns false without writing anything when the IniFile reports that it was not loaded.
  if (!ini.Loaded()) return false;
  ini.WriteString(kSection, "Mode", settings.lineMode ? "Line" : "Local");
  ini.WriteString(kSection, "Host", GbkFromUtf8(settings.server.host));
  ini.WriteInteger(kSection, "Port", settings.server.port);
  ini.WriteString(kSection, "Name", GbkFromUtf8(settings.server.database));
  ini.WriteString(kSection, "User", GbkFromUtf8(settings.server.user));
  ini.WriteString(kSection, "SslMode", settings.server.sslMode);
  // Set by hand for a private CA or a service file; kept as they are.
  if (!settings.server.sslRootCert.empty() || ini.HasKey(kSection, "SslRootCert"))
    ini.WriteString(kSection, "SslRootCert", GbkFromUtf8(settings.server.sslRootCert));
  // As for SslRootCert: an empty value creates no Service key, but a key already in the file is
  // overwritten, with an empty value if need be.
  if (!settings.server.service.empty() || ini.HasKey(kSection, "Service"))
    ini.WriteString(kSection, "Service", GbkFromUtf8(settings.server.service));
  ini.WriteString(kSection, "Bench", GbkFromUtf8(settings.bench));
  return ini.Save();
}

}  // namespace qm::db
