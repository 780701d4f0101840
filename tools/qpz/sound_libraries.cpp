#include "sound_libraries.h"

#include <stdexcept>

#include "os_calls.h"

#ifndef QPZ_SNDFILE_LIBRARY
#define QPZ_SNDFILE_LIBRARY "libsndfile.so.1"
#endif
#ifndef QPZ_SOXR_LIBRARY
#define QPZ_SOXR_LIBRARY "libsoxr.so.0"
#endif

namespace qpz::tool {
namespace {

// One library: the name the build linked against, the name the next load
// uses (empty: that one), and once loaded its functions.
template <typename Calls>
struct Library {
  const char* what;  // "libsndfile", for the messages
  const char* builtName;
  std::string name;
  bool loaded = false;
  Calls calls{};
};

// An opened library whose functions are looked up one by one.
class Binder {
 public:
  template <typename Calls>
  explicit Binder(const Library<Calls>& lib) : what_(lib.what), file_(lib.name.empty() ? lib.builtName : lib.name) {
    std::string reason;
    handle_ = OpenSharedLibrary(file_, reason);
    if (handle_ == nullptr) {
      throw std::runtime_error("this needs " + what_ + " (" + file_ + "), which could not be loaded: " + reason);
    }
  }
  template <typename Function>
  void Bind(Function& into, const char* name) const {
    void* found = SharedLibrarySymbol(handle_, name);
    if (found == nullptr) {
      throw std::runtime_error(what_ + " (" + file_ + ") has no function " + name + ": qpz cannot use this version");
    }
    into = reinterpret_cast<Function>(found);
  }

 private:
  std::string what_;
  std::string file_;
  void* handle_ = nullptr;
};

#ifdef QPZ_HAVE_SNDFILE
Library<SndfileCalls> gSndfile{"libsndfile", QPZ_SNDFILE_LIBRARY, {}, false, {}};
#endif
#ifdef QPZ_HAVE_SOXR
Library<SoxrCalls> gSoxr{"libsoxr", QPZ_SOXR_LIBRARY, {}, false, {}};
#endif

// Loads `lib` at the first call, `bindAll` filling its functions; it stays
// loaded for the rest of the process, as a linked library would.
template <typename Calls, typename BindAll>
const Calls& LoadOnce(Library<Calls>& lib, BindAll bindAll) {
  if (!lib.loaded) {
    bindAll(Binder(lib), lib.calls);
    lib.loaded = true;
  }
  return lib.calls;
}

}  // namespace

#ifdef QPZ_HAVE_SNDFILE
const SndfileCalls& Sndfile() {
  return LoadOnce(gSndfile, [](const Binder& lib, SndfileCalls& c) {
    lib.Bind(c.open, "sf_open");
    lib.Bind(c.close, "sf_close");
    lib.Bind(c.strerror, "sf_strerror");
    lib.Bind(c.error, "sf_error");
    lib.Bind(c.command, "sf_command");
    lib.Bind(c.readf_float, "sf_readf_float");
    lib.Bind(c.writef_float, "sf_writef_float");
  });
}
#endif

#ifdef QPZ_HAVE_SOXR
const SoxrCalls& Soxr() {
  return LoadOnce(gSoxr, [](const Binder& lib, SoxrCalls& c) {
    lib.Bind(c.io_spec, "soxr_io_spec");
    lib.Bind(c.quality_spec, "soxr_quality_spec");
    lib.Bind(c.create, "soxr_create");
    lib.Bind(c.process, "soxr_process");
    lib.Bind(c.destroy, "soxr_delete");
    lib.Bind(c.oneshot, "soxr_oneshot");
  });
}
#endif

void UseSoundLibraryNames(const std::string& sndfile, const std::string& soxr) {
#ifdef QPZ_HAVE_SNDFILE
  gSndfile.name = sndfile;
  gSndfile.loaded = false;
#else
  (void)sndfile;
#endif
#ifdef QPZ_HAVE_SOXR
  gSoxr.name = soxr;
  gSoxr.loaded = false;
#else
  (void)soxr;
#endif
}

}  // namespace qpz::tool
