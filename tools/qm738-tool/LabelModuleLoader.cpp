// Loads the label module on first use and calls it (LabelModule.h).
#include <filesystem>
#include <vector>

#include "LabelModule.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace qmtool {

namespace {

#ifdef _WIN32
// The file name looked for in both candidate folders; the module's exported symbols must match the
// names used in the calls below.
constexpr char kModuleFile[] = "qm738-tool-labels.dll";
#else
constexpr char kModuleFile[] = "qm738-tool-labels.so";
#endif

// A null handle means no usable module; `problem` then holds the reason every call reports.
struct Module {
  void *handle = nullptr;
  std::string problem;  // why it could not be loaded
};

void *Symbol(void *handle, const char *name) {
#ifdef _WIN32
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
  return dlsym(handle, name);
#endif
}

// The module, loaded once and kept until the process ends (Qt does not like to be unloaded).
const Module &LoadedModule() {
  // Built once per process, on the first call. Candidates are tried in order: beside the tool,
  // then ../lib/qm738.
  static const Module module = [] {
    Module m;
    const std::filesystem::path folder = ToolFolder();
    std::vector<std::filesystem::path> candidates{folder / kModuleFile,
                                                  folder.parent_path() / "lib" / "qm738" / kModuleFile};
    for (const auto &path : candidates) {
      std::error_code ec;
      // The first candidate that exists as a regular file decides the outcome: if it fails to load
      // or has the wrong ABI, the second is not tried.
      if (!std::filesystem::is_regular_file(path, ec)) continue;
#ifdef _WIN32
      m.handle = LoadLibraryW(path.wstring().c_str());
      if (!m.handle)
        m.problem = "cannot load " + path.string() + " (error " + std::to_string(GetLastError()) + ")";
#else
      m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!m.handle) m.problem = std::string("cannot load the label module: ") + dlerror();
#endif
      if (!m.handle) return m;
      const auto abi = reinterpret_cast<QmToolAbiFn>(Symbol(m.handle, "qmtool_labels_abi"));
      // A module without qmtool_labels_abi, or reporting a different number, is treated as
      // unusable by clearing the handle.
      if (!abi || abi() != QMTOOL_LABELS_ABI) {
        m.handle = nullptr;
        m.problem = "the label module " + path.string() + " belongs to another version of qm738-tool";
      }
      return m;
    }
    // Reached only when neither candidate file exists.
    m.problem = std::string("not available: this build has no label module (") + kModuleFile +
                ", which needs Qt) beside qm738-tool";
    return m;
  }();
  return module;
}

// The context handed through the C interface, so that Deliver can reach the tool's output stream
// and the command name for errors.
struct Route {
  ToolIo &io;
  std::string_view command;
};

// Kind 0 becomes one output line; any other kind is reported as an error. Null texts and files
// become empty strings.
void Deliver(void *context, int kind, const char *text, const char *file) {
  Route &route = *static_cast<Route *>(context);
  if (kind == 0)
    route.io.out << (text ? text : "") << '\n';
  else
    ReportError(route.io, route.command, text ? text : "", file ? file : "");
}

// Looks up `name` and calls it with the request; kExitUsage (with the reason) without a module.
template <typename Fn, typename Request>
int Call(ToolIo &io, std::string_view command, const char *name, const Request &request) {
  const Module &m = LoadedModule();
  const auto fn = m.handle ? reinterpret_cast<Fn>(Symbol(m.handle, name)) : nullptr;
  if (!fn) {
    ReportError(io, command, m.handle ? std::string("the label module lacks ") + name : m.problem);
    // No module gives kExitUsage (this build cannot do it); a loaded module lacking the function
    // gives kExitFailed.
    return m.handle ? kExitFailed : kExitUsage;
  }
  Route route{io, command};
  // `route` lives on this frame, so it is valid only for the duration of the call.
  const int code = fn(request, Deliver, &route);
  io.out.flush();
  return code;
}

}  // namespace

int PrintLabel(ToolIo &io, std::string_view command, const LabelPrintRequest &request) {
  // The pointers borrow from `request` for the call. An empty options path becomes null, which
  // selects the program's own options file.
  const QmToolLabelPrint print{request.printer.c_str(), request.asnGbk.c_str(),
                               request.shortSerialGbk.c_str(),
                               request.optionsPath.empty() ? nullptr : request.optionsPath.c_str()};
  return Call<QmToolPrintLabelFn>(io, command, "qmtool_print_label", &print);
}

int RenderLabelPage(ToolIo &io, std::string_view command, const QmToolLabelPage &page) {
  return Call<QmToolRenderLabelFn>(io, command, "qmtool_render_label", &page);
}

int WriteBarcodeImage(ToolIo &io, std::string_view command, const QmToolBarcodeImage &image) {
  return Call<QmToolBarcodeImageFn>(io, command, "qmtool_barcode_image", &image);
}

int SerialTestLabel(ToolIo &io, std::string_view command, const std::string &port) {
  return Call<QmToolSerialTestFn>(io, command, "qmtool_serial_test_label", port.c_str());
}

}  // namespace qmtool
