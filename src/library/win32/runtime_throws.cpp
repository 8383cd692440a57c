// The DLL's own versions of the C++ runtime's throw helpers, which the standard containers
// call when they cannot go on. The runtime's versions build std::logic_error and its kin,
// formatting their messages, and bring along a second string implementation and the
// random-device code with them (a third of the DLL). Nothing reads those messages: the
// export turns std::bad_alloc (std::bad_array_new_length among them) into E_OUTOFMEMORY and
// anything else into E_FAIL, so each of these throws what gives the result the runtime's own
// exception would.
#include <new>

namespace {
// A container was used outside its contract (a position past the end, a null string) or
// asked for more elements than it can address.
struct CContainerMisuse {};
}  // namespace

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_length_error(const char*) { throw CContainerMisuse(); }
void __throw_logic_error(const char*) { throw CContainerMisuse(); }
void __throw_out_of_range_fmt(const char*, ...) { throw CContainerMisuse(); }
}  // namespace std
