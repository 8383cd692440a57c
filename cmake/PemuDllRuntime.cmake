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
  # Import entries are named without their leading underscore here: the linker adds it.
  target_link_options(${target} PRIVATE
    "LINKER:--wrap=_imp__CreateSemaphoreW@16"
    "LINKER:--wrap=_imp__TlsAlloc@0"
    "LINKER:--wrap=_imp__CloseHandle@4"
    "LINKER:--wrap=_imp__TlsFree@4"
    "LINKER:--wrap=_imp__GetModuleHandleA@4"
    "LINKER:--entry=_PemuDllEntry@12")
endfunction()
