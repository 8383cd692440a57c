// The DLL's own versions of the C++ runtime's throw helpers, which the standard containers
// call when they cannot go on. The runtime's versions build std::logic_error and its kin,
// formatting their messages, and bring along a second string implementation and the
// random-device code with them (about a twentieth of the DLL). Nothing reads those messages:
// the export turns std::bad_alloc into E_OUTOFMEMORY and anything else into E_FAIL, which is
// what these throw.
#include <new>

namespace {
// A container was used outside its contract (a position past the end, a null string).
struct CContainerMisuse {};
}  // namespace

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
// More elements than the container can address: memory cannot be had for it.
void __throw_length_error(const char*) { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_logic_error(const char*) { throw CContainerMisuse(); }
void __throw_out_of_range_fmt(const char*, ...) { throw CContainerMisuse(); }
}  // namespace std
