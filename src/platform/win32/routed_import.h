// The symbol of a system import entry whose calls the link routes elsewhere (ld's --wrap of
// the entry, see pemu_route_imports in cmake/PemuDllRuntime.cmake): `kind` is "real" for the
// system's own entry, "wrap" for the one the calls now go through. 32-bit symbols carry a
// leading underscore and stdcall's argument bytes; x64 has one calling convention and neither.
#pragma once

#if defined(_WIN64)
#define PEMU_ROUTED_IMPORT(kind, name, argumentBytes) "__" kind "___imp_" name
#else
#define PEMU_ROUTED_IMPORT(kind, name, argumentBytes) "___" kind "__imp__" name "@" argumentBytes
#endif
