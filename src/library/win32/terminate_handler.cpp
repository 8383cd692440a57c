// The DLL's own terminate handler, in place of the C++ runtime's default. The default
// writes the escaping exception's demangled type to the host's standard error, which brings
// the name demangler and the printf family into the DLL (a sixth of its size) and writes
// text into another program's process. No exception of the library reaches terminate (the
// export catches everything); should the runtime ever get there, the process stops at once,
// at the place it failed, where the host's crash reporting sees it.
#include <exception>

namespace __gnu_cxx {
void __verbose_terminate_handler() { __builtin_trap(); }
}  // namespace __gnu_cxx
