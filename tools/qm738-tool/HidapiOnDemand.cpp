// The hidapi functions the HID backend calls, loading the library at the first call instead of at
// every start of the tool: libhidapi-hidraw and the libudev it needs cost a command that never
// touches an instrument (lzhuf, layout, frame, --help) a fifth of its start. Linked into the tool
// ahead of the library, these definitions take the calls, and --as-needed leaves the library out of
// the tool's dependencies. Without the library no instrument is found (hid_init fails, hid_enumerate
// lists nothing), which the instrument commands report as "no instrument".
#include <hidapi.h>

#include "OnDemandLibrary.h"

namespace {

const qmtool::OnDemandLibrary &Library() {
  static const qmtool::OnDemandLibrary library("libhidapi-hidraw.so.0");
  return library;
}

template <typename Function>
Function Find(const char *name) {
  return Library().Find<Function>(name);
}

}  // namespace

extern "C" {

int hid_init(void) {
  static const auto f = Find<int (*)(void)>("hid_init");
  return f ? f() : -1;
}

int hid_exit(void) {
  static const auto f = Find<int (*)(void)>("hid_exit");
  return f ? f() : 0;
}

hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  static const auto f = Find<hid_device_info *(*)(unsigned short, unsigned short)>("hid_enumerate");
  return f ? f(vendor_id, product_id) : nullptr;
}

void hid_free_enumeration(hid_device_info *devs) {
  static const auto f = Find<void (*)(hid_device_info *)>("hid_free_enumeration");
  if (f) f(devs);
}

hid_device *hid_open_path(const char *path) {
  static const auto f = Find<hid_device *(*)(const char *)>("hid_open_path");
  return f ? f(path) : nullptr;
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length) {
  static const auto f = Find<int (*)(hid_device *, const unsigned char *, size_t)>("hid_write");
  return f ? f(dev, data, length) : -1;
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds) {
  static const auto f = Find<int (*)(hid_device *, unsigned char *, size_t, int)>("hid_read_timeout");
  return f ? f(dev, data, length, milliseconds) : -1;
}

void hid_close(hid_device *dev) {
  static const auto f = Find<void (*)(hid_device *)>("hid_close");
  if (f) f(dev);
}

}  // extern "C"
