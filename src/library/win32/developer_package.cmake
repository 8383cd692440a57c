# The Windows developer package: import libraries for both linker families, the DLL's
# symbols kept in a file of their own, and the install layout scripts/package-windows.sh zips:
#   bin/PEMUUtil.dll, bin/PEMUUtil.dll.debug, lib/libPEMUUtil.dll.a, lib/PEMUUtil.lib,
#   include/pemuutil.h, lib/cmake/PEMUUtil/, README.txt
find_program(PEMU_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
  REQUIRED DOC "llvm-dlltool, which writes PEMUUtil.lib for MSVC-style linkers")

set(pemu_export_file "${CMAKE_CURRENT_SOURCE_DIR}/PEMUUtil.def")
set(pemu_msvc_import_lib "$<TARGET_FILE_DIR:pemuutil>/PEMUUtil.lib")
set(pemu_debug_file "$<TARGET_FILE:pemuutil>.debug")
set_target_properties(pemuutil PROPERTIES IMPORT_PREFIX lib)

add_custom_command(TARGET pemuutil POST_BUILD
  # The linker's own import library offers only the undecorated export, while a host that
  # includes pemuutil.h asks for _imp__IsApplicationUpdateAvailable@8. These two map that
  # decorated name to the export.
  COMMAND "${CMAKE_DLLTOOL}" --kill-at --input-def "${pemu_export_file}" --dllname PEMUUtil.dll
          --output-lib "$<TARGET_LINKER_FILE:pemuutil>"
  COMMAND "${PEMU_LLVM_DLLTOOL}" -m i386 -k -d "${pemu_export_file}" -D PEMUUtil.dll
          -l "${pemu_msvc_import_lib}"
  # The shipped DLL carries no symbols (a seventh of the size); they go to a file beside it
  # that debuggers find through the DLL's debug link, so a crash dump can be symbolised.
  COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:pemuutil>" "${pemu_debug_file}"
  COMMAND "${CMAKE_STRIP}" --strip-all "$<TARGET_FILE:pemuutil>"
  COMMAND "${CMAKE_OBJCOPY}" "--add-gnu-debuglink=${pemu_debug_file}" "$<TARGET_FILE:pemuutil>"
  VERBATIM)

install(TARGETS pemuutil EXPORT PEMUUtilTargets RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(FILES "${pemu_debug_file}" DESTINATION bin)
install(FILES "${pemu_msvc_import_lib}" DESTINATION lib)
install(FILES "${PROJECT_SOURCE_DIR}/include/pemuutil.h" DESTINATION include)
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/library/win32/README.txt" DESTINATION .)

# PEMUUtil::pemuutil for consumers that cross-build with find_package(PEMUUtil); the version
# file turns away a 64-bit consumer, which cannot load a 32-bit DLL.
include(CMakePackageConfigHelpers)
install(EXPORT PEMUUtilTargets NAMESPACE PEMUUtil:: DESTINATION lib/cmake/PEMUUtil)
configure_package_config_file("${CMAKE_CURRENT_SOURCE_DIR}/library/win32/PEMUUtilConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/win32/PEMUUtilConfig.cmake" INSTALL_DESTINATION lib/cmake/PEMUUtil)
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/win32/PEMUUtilConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/win32/PEMUUtilConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/win32/PEMUUtilConfigVersion.cmake"
  DESTINATION lib/cmake/PEMUUtil)
