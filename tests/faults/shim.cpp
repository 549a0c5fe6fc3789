#include "faults/shim.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <string_view>

#include "support/run_program.h"
#include "support/test_folder.h"

namespace pol::testing {
namespace {

// LD_PRELOAD separates its entries by blanks and colons, and has no way to
// quote them.
bool fits_preload(std::string_view path) {
  return path.find_first_of(" \t\n:") == std::string_view::npos;
}

#ifdef POL_STOCK_FAULT_SHIM
// The fault shim under a name that LD_PRELOAD can hold: its own where that
// will do, else a link to it in a new folder under the temporary root or
// /tmp. The link and its folder go when the tests end. path() is empty when
// there is no such name.
class shim_link {
 public:
  shim_link() {
    if (fits_preload(POL_STOCK_FAULT_SHIM)) {
      path_ = POL_STOCK_FAULT_SHIM;
      return;
    }
    for (const std::string& root :
         {temporary_root().string(), std::string("/tmp")}) {
      std::string folder = root + "/pol-stock-shim-XXXXXX";
      if (!fits_preload(folder) || mkdtemp(folder.data()) == nullptr) {
        continue;
      }
      const std::string link = folder + "/fault_shim.so";
      if (symlink(POL_STOCK_FAULT_SHIM, link.c_str()) == 0) {
        folder_ = folder;
        path_ = link;
        return;
      }
      rmdir(folder.c_str());
    }
  }
  ~shim_link() {
    if (folder_.empty()) return;
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  shim_link(const shim_link&) = delete;
  shim_link& operator=(const shim_link&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string folder_;
};
#endif

}  // namespace

std::optional<std::string> preload_list(std::string* why) {
#ifndef POL_STOCK_FAULT_SHIM
  *why = "the fault shim is built only on Linux";
  return std::nullopt;
#else
  const program_under_test& program = tested_program();
  if (program.is_windows_build || !program.runner.empty()) {
    *why = "the fault shim goes only into a Linux program that runs itself: " +
           program.path;
    return std::nullopt;
  }
  if (access(POL_STOCK_FAULT_SHIM, R_OK) != 0) {
    *why = std::string("cannot read the fault shim ") + POL_STOCK_FAULT_SHIM;
    return std::nullopt;
  }
  static const shim_link link;
  if (link.path().empty()) {
    *why =
        "cannot name the fault shim without a blank or a colon, which "
        "LD_PRELOAD cannot hold";
    return std::nullopt;
  }
  std::string list = link.path();
  // The tests are built as the program is, so the program has the address
  // sanitizer's runtime exactly when this process has it.
  void* const asan = dlsym(RTLD_DEFAULT, "__asan_init");
  if (asan == nullptr) return list;
  Dl_info info{};
  if (dladdr(asan, &info) == 0 || info.dli_fname == nullptr) {
    *why = "cannot find the address sanitizer's runtime to preload";
    return std::nullopt;
  }
  const std::string runtime = info.dli_fname;
  // A runtime linked into the program itself comes first anyway.
  if (runtime.find(".so") == std::string::npos) return list;
  if (!fits_preload(runtime)) {
    *why = "the address sanitizer's runtime " + runtime +
           " has a name that LD_PRELOAD cannot hold";
    return std::nullopt;
  }
  return runtime + ":" + list;
#endif
}

}  // namespace pol::testing
