// A host of qpz32d5.dll as a Windows program is one: it loads the DLL, finds
// every export of the module definition by its undecorated name through
// GetProcAddress and calls it with the __stdcall prototype of the public
// header, checking that the stack pointer is the same after each call (a
// callee that pops more or fewer argument bytes than the prototype pushes
// shows here). Last it unloads the DLL with the engine ready, which must
// end the engine (its worker too) and come back, also while it plays.
//   export_host DLL DEF        exit status 0 when every check holds
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "qpz32d5.h"

namespace {

// Calls `fn` with `words` 32-bit arguments (args[0] first, pushed last) and
// returns how far the stack pointer moved across the call. The call is made
// with the stack aligned to 4 bytes only, as an old host may leave it.
extern "C" int32_t CallMeasured(const void* fn, const uint32_t* args, uint32_t words);
asm(R"(
  .text
  .globl _CallMeasured
_CallMeasured:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  pushl %ebx
  movl 8(%ebp), %eax
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  andl $-16, %esp
  subl $4, %esp
  movl %esp, %edi
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  call *%eax
  movl %esp, %eax
  subl %edi, %eax
  leal -12(%ebp), %esp
  popl %ebx
  popl %edi
  popl %esi
  popl %ebp
  ret
)");

// Scratch memory every pointer argument points at: zero (an empty text, an
// empty request), large enough for any out-buffer of the interface.
alignas(16) char gScratch[1 << 16];

struct Export {
  std::vector<uint32_t> args;  // one benign value per 32-bit argument word
};

template <typename T>
void AddArgument(std::vector<uint32_t>& words) {
  static_assert(sizeof(T) <= 4, "every argument of the interface is one 32-bit word here");
  if constexpr (std::is_pointer_v<T>) {
    words.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gScratch)));
  } else {
    words.push_back(0);
  }
}

template <typename R, typename... A>
Export Describe(R(QPZ_CALL*)(A...)) {
  Export e;
  (AddArgument<A>(e.args), ...);
  return e;
}

#define QPZ_EXPORT_ROW(name) {#name, Describe(static_cast<decltype(&name)>(nullptr))}

// Every export in the order of the module definition; the engine's own
// (AInit first) so that the calls after it meet a ready engine, and AEnd
// last of all.
const std::vector<std::pair<std::string, Export>>& Exports() {
  static const std::vector<std::pair<std::string, Export>> rows = {
      QPZ_EXPORT_ROW(AInit),        QPZ_EXPORT_ROW(AExit),       QPZ_EXPORT_ROW(ATyp),
      QPZ_EXPORT_ROW(AFenster),     QPZ_EXPORT_ROW(AMemory),     QPZ_EXPORT_ROW(ANummer),
      QPZ_EXPORT_ROW(ATimer),       QPZ_EXPORT_ROW(Fade),        QPZ_EXPORT_ROW(ATest),
      QPZ_EXPORT_ROW(Debimem),      QPZ_EXPORT_ROW(PInit),       QPZ_EXPORT_ROW(PClose),
      QPZ_EXPORT_ROW(PStart),       QPZ_EXPORT_ROW(PStop),       QPZ_EXPORT_ROW(AStart),
      QPZ_EXPORT_ROW(AStop),        QPZ_EXPORT_ROW(APos),        QPZ_EXPORT_ROW(AGetTime),
      QPZ_EXPORT_ROW(RTimer),       QPZ_EXPORT_ROW(APlay),       QPZ_EXPORT_ROW(PPlay),
      QPZ_EXPORT_ROW(AMitte),       QPZ_EXPORT_ROW(ASetPfad),    QPZ_EXPORT_ROW(AGetFree),
      QPZ_EXPORT_ROW(AGetString),   QPZ_EXPORT_ROW(AExport),     QPZ_EXPORT_ROW(ABilder),
      QPZ_EXPORT_ROW(ABildpos),     QPZ_EXPORT_ROW(AWaveDauer),  QPZ_EXPORT_ROW(BWaveDauer),
      QPZ_EXPORT_ROW(W2P),          QPZ_EXPORT_ROW(DStart),      QPZ_EXPORT_ROW(DCloseAll),
      QPZ_EXPORT_ROW(ADSoff),       QPZ_EXPORT_ROW(ASetFader),   QPZ_EXPORT_ROW(ASetPitch),
      QPZ_EXPORT_ROW(DGetZeit),     QPZ_EXPORT_ROW(RWavePause1), QPZ_EXPORT_ROW(RWavePause2),
      QPZ_EXPORT_ROW(DPlayUpdate),  QPZ_EXPORT_ROW(RWaveLaden),  QPZ_EXPORT_ROW(RWaveStop),
      QPZ_EXPORT_ROW(RWaveParam),   QPZ_EXPORT_ROW(RGetParam),   QPZ_EXPORT_ROW(RWaveGetTime),
      QPZ_EXPORT_ROW(RWavePlay),    QPZ_EXPORT_ROW(RWaveRec),    QPZ_EXPORT_ROW(RWaveSave),
      QPZ_EXPORT_ROW(RWaveFilter),  QPZ_EXPORT_ROW(RWaveTakt),   QPZ_EXPORT_ROW(RWaveGetInfo),
      QPZ_EXPORT_ROW(RWaveSetInfo), QPZ_EXPORT_ROW(RWaveTransfer), QPZ_EXPORT_ROW(RRecoSave),
      QPZ_EXPORT_ROW(RMenu),        QPZ_EXPORT_ROW(AVbInfoCall), QPZ_EXPORT_ROW(RWavToTemp),
      QPZ_EXPORT_ROW(DPlayFile),    QPZ_EXPORT_ROW(DPlayFileCheck), QPZ_EXPORT_ROW(DPlayFileClose),
      QPZ_EXPORT_ROW(AWelle),       QPZ_EXPORT_ROW(AWellePos),   QPZ_EXPORT_ROW(REffekt),
      QPZ_EXPORT_ROW(RDrum),        QPZ_EXPORT_ROW(RpDrum),      QPZ_EXPORT_ROW(ARecTest),
      QPZ_EXPORT_ROW(ARecDuplex),   QPZ_EXPORT_ROW(ARecInit),    QPZ_EXPORT_ROW(ARecStart),
      QPZ_EXPORT_ROW(ARecPlay),     QPZ_EXPORT_ROW(ARecTimer),   QPZ_EXPORT_ROW(ARecStop),
      QPZ_EXPORT_ROW(ARecPegel),    QPZ_EXPORT_ROW(RGetName),    QPZ_EXPORT_ROW(ADevice),
      QPZ_EXPORT_ROW(ALautSet),     QPZ_EXPORT_ROW(ALautGet),    QPZ_EXPORT_ROW(AGetInput),
      QPZ_EXPORT_ROW(ARecInput),    QPZ_EXPORT_ROW(ASelectMic),  QPZ_EXPORT_ROW(Stretcher),
      QPZ_EXPORT_ROW(ALoad),        QPZ_EXPORT_ROW(AClose),      QPZ_EXPORT_ROW(ACloseAll),
      QPZ_EXPORT_ROW(Extra),        QPZ_EXPORT_ROW(ExtraAus),    QPZ_EXPORT_ROW(ASetCur),
      QPZ_EXPORT_ROW(ASortInit),    QPZ_EXPORT_ROW(ASortIn),     QPZ_EXPORT_ROW(ASortStart),
      QPZ_EXPORT_ROW(ASortStart2),  QPZ_EXPORT_ROW(ASortOut),    QPZ_EXPORT_ROW(ARegUnIn),
      QPZ_EXPORT_ROW(ARegDelete),   QPZ_EXPORT_ROW(AEnd),
  };
  return rows;
}

// Threads of this process now.
int ThreadCount() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

// The names of the module definition's EXPORTS section.
std::vector<std::string> DefinitionNames(const char* path) {
  std::vector<std::string> names;
  std::ifstream in(path);
  std::string word;
  bool exports = false;
  while (in >> word) {
    if (word == "EXPORTS") {
      exports = true;
    } else if (exports) {
      names.push_back(word);
    } else if (word == "LIBRARY") {
      in >> word;
    }
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: export_host DLL DEF\n");
    return 2;
  }
  int failures = 0;
  const std::vector<std::string> names = DefinitionNames(argv[2]);
  std::map<std::string, const Export*> rows;
  for (const auto& [name, row] : Exports()) rows[name] = &row;
  if (names.size() != rows.size()) {
    std::fprintf(stderr, "the module definition names %zu exports, the host knows %zu\n", names.size(), rows.size());
    ++failures;
  }

  HMODULE dll = ::LoadLibraryA(argv[1]);
  if (dll == nullptr) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", argv[1], ::GetLastError());
    return 1;
  }
  std::set<std::string> called;
  for (const auto& [name, row] : Exports()) {
    const FARPROC fn = ::GetProcAddress(dll, name.c_str());
    if (fn == nullptr) {
      std::fprintf(stderr, "%s: not exported under its plain name\n", name.c_str());
      ++failures;
      continue;
    }
    const std::string decorated = name + "@" + std::to_string(4 * row.args.size());
    if (::GetProcAddress(dll, decorated.c_str()) != nullptr) {
      std::fprintf(stderr, "%s: also exported decorated\n", decorated.c_str());
      ++failures;
    }
    std::vector<uint32_t> args = row.args;
    const int32_t moved = CallMeasured(reinterpret_cast<const void*>(fn), args.data(),
                                       static_cast<uint32_t>(args.size()));
    if (moved != 0) {
      std::fprintf(stderr, "%s: the stack pointer moved by %d bytes across the call\n", name.c_str(), moved);
      ++failures;
    }
    called.insert(name);
  }
  for (const std::string& name : names) {
    if (called.count(name) == 0) {
      std::fprintf(stderr, "%s: in the module definition but not called\n", name.c_str());
      ++failures;
    }
  }

  // An unload with the engine ready ends it, its worker included, and
  // returns: once right after AInit (the worker has not even begun: a new
  // thread starts under the loader lock, which the unload holds), once with
  // the worker running.
  const FARPROC init = ::GetProcAddress(dll, "AInit");
  if (init != nullptr) reinterpret_cast<decltype(&AInit)>(reinterpret_cast<void*>(init))(0);
  if (!::FreeLibrary(dll)) {
    std::fprintf(stderr, "FreeLibrary failed\n");
    ++failures;
  }
  dll = ::LoadLibraryA(argv[1]);
  const int threadsBefore = ThreadCount();
  const FARPROC init2 = dll != nullptr ? ::GetProcAddress(dll, "AInit") : nullptr;
  if (init2 == nullptr) {
    std::fprintf(stderr, "the second load failed\n");
    return 1;
  }
  reinterpret_cast<decltype(&AInit)>(reinterpret_cast<void*>(init2))(0);
  ::Sleep(200);
  if (ThreadCount() <= threadsBefore) {
    std::fprintf(stderr, "AInit started no worker thread\n");
    ++failures;
  }
  if (!::FreeLibrary(dll)) {
    std::fprintf(stderr, "FreeLibrary failed\n");
    ++failures;
  }
  if (ThreadCount() != threadsBefore) {
    std::fprintf(stderr, "%d threads after the unload, %d before AInit\n", ThreadCount(), threadsBefore);
    ++failures;
  }
  // And with the sound device playing (where the system has a sound
  // driver: under Wine, a PulseAudio server): the unload stops the voices
  // and returns, where releasing them would wait for the sound system's own
  // threads, which the loader lock holds.
  dll = ::LoadLibraryA(argv[1]);
  const auto call0 = [&](const char* name) {
    const FARPROC fn = dll != nullptr ? ::GetProcAddress(dll, name) : nullptr;
    return fn != nullptr ? reinterpret_cast<int32_t(QPZ_CALL*)()>(reinterpret_cast<void*>(fn))() : -1;
  };
  call0("PInit");
  const FARPROC dstart = dll != nullptr ? ::GetProcAddress(dll, "DStart") : nullptr;
  // DStart opens the device and the arrangement voice's buffer.
  const int32_t opened = dstart != nullptr ? reinterpret_cast<decltype(&DStart)>(reinterpret_cast<void*>(dstart))(1) : -1;
  const int32_t status = call0("PStart");
  ::Sleep(300);
  std::printf("unload while playing: DStart %d, status word %#x\n", opened, static_cast<unsigned>(status));
  if (!::FreeLibrary(dll)) {
    std::fprintf(stderr, "FreeLibrary failed\n");
    ++failures;
  }
  std::printf("%zu exports called, %d failures\n", called.size(), failures);
  return failures == 0 ? 0 : 1;
}
