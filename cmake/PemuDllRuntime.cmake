# pemu_route_imports(<target> <Function@ArgumentBytes>...): the link sends the target's calls
# of these system functions through its own entries (src/platform/win32/routed_import.h
# names both sides). The argument bytes are stdcall's decoration of the 32-bit import; x64
# has one calling convention and no decoration.
function(pemu_route_imports target)
  foreach(import IN LISTS ARGN)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      string(REGEX REPLACE "@[0-9]+$" "" import "${import}")
      target_link_options(${target} PRIVATE "LINKER:--wrap=__imp_${import}")
    else()
      # Import entries are named without their leading underscore here: the linker adds it.
      target_link_options(${target} PRIVATE "LINKER:--wrap=_imp__${import}")
    endif()
  endforeach()
endfunction()

# pemu_dll_runtime_cleanup(<dll target>): lets the DLL give back at FreeLibrary what the
# statically linked C++ runtime makes from the system and never releases. The link routes
# the DLL's own calls of these four system functions (the runtime's among them) through
# src/library/win32/runtime_leftovers.cpp, which notes what is still outstanding, and makes
# the DLL's entry point the one of src/library/win32/dllmain.cpp, which releases it after
# the runtime's own detach has run. On 32-bit Windows the DLL's calls of GetModuleHandleA
# (the runtime start-up's) are routed through runtime_frame_registry.cpp as well, so the
# DLL's unwind tables are registered with its own unwinder, never with a module of the host's.
function(pemu_dll_runtime_cleanup target)
  # The export sets up each query's exception state for the DLL's runtime
  # (thread_exception_state.h); programs that compile the export into themselves keep theirs.
  target_compile_definitions(${target} PRIVATE PEMU_DLL_OWN_RUNTIME=1)
  pemu_route_imports(${target} CreateSemaphoreW@16 TlsAlloc@0 CloseHandle@4 TlsFree@4)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE "LINKER:--entry=PemuDllEntry")
  else()
    # 64-bit Windows unwinds with tables in the image: only the 32-bit start-up registers.
    pemu_route_imports(${target} GetModuleHandleA@4)
    target_link_options(${target} PRIVATE "LINKER:--entry=_PemuDllEntry@12")
  endif()
endfunction()
