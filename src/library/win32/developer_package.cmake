# The Windows developer package: import libraries for both linker families, the DLL's
# symbols kept in a file of their own, and the install layout scripts/package-windows.sh zips.
# Each build installs its own kind's folders (x86 for the 32-bit DLL, x64 for the 64-bit one),
# so the 32-bit and the 64-bit build installed into one folder make the whole package:
#   bin/<kind>/PEMUUtil.dll, bin/<kind>/PEMUUtil.dll.debug, lib/<kind>/libPEMUUtil.dll.a,
#   lib/<kind>/PEMUUtil.lib, include/pemuutil.h, lib/cmake/PEMUUtil/, README.txt, LICENSE.txt, NEWS.txt
# What both builds install in the same place (the header, the text files, the CMake package's
# config and version files) is the same from either.
find_program(PEMU_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
  REQUIRED DOC "llvm-dlltool, which writes PEMUUtil.lib for MSVC-style linkers")

set(pemu_export_file "${PEMU_EXPORT_FILE}")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(pemu_llvm_machine i386:x86-64)
  set(pemu_kind x64)
else()
  set(pemu_llvm_machine i386)
  set(pemu_kind x86)
endif()
set(pemu_msvc_import_lib "$<TARGET_FILE_DIR:pemuutil>/PEMUUtil.lib")
set(pemu_debug_file "$<TARGET_FILE:pemuutil>.debug")
set_target_properties(pemuutil PROPERTIES IMPORT_PREFIX lib)

add_custom_command(TARGET pemuutil POST_BUILD
  # The linker's own import library offers only the undecorated export, while a 32-bit host
  # that includes pemuutil.h asks for _imp__IsApplicationUpdateAvailable@8. These two map that
  # decorated name to the export (x64 names are undecorated on both sides). They run beside
  # the DLL and are given bare file names, since dlltool names the library's symbols after the
  # path it writes to.
  COMMAND "${CMAKE_DLLTOOL}" --kill-at --input-def "${pemu_export_file}" --dllname PEMUUtil.dll
          --output-lib "$<TARGET_LINKER_FILE_NAME:pemuutil>"
  COMMAND "${PEMU_LLVM_DLLTOOL}" -m ${pemu_llvm_machine} -k -d "${pemu_export_file}" -D PEMUUtil.dll
          -l PEMUUtil.lib
  # The shipped DLL carries no symbols (they are most of its size); they go to a file beside it
  # that debuggers find through the DLL's debug link, so a crash dump can be symbolised.
  COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:pemuutil>" "${pemu_debug_file}"
  COMMAND "${CMAKE_STRIP}" --strip-all "$<TARGET_FILE:pemuutil>"
  COMMAND "${CMAKE_OBJCOPY}" "--add-gnu-debuglink=${pemu_debug_file}" "$<TARGET_FILE:pemuutil>"
  WORKING_DIRECTORY "$<TARGET_FILE_DIR:pemuutil>"
  VERBATIM)

install(TARGETS pemuutil EXPORT PEMUUtilTargets
  RUNTIME DESTINATION bin/${pemu_kind} ARCHIVE DESTINATION lib/${pemu_kind})
install(FILES "${pemu_debug_file}" DESTINATION bin/${pemu_kind})
install(FILES "${pemu_msvc_import_lib}" DESTINATION lib/${pemu_kind})
install(FILES "${PROJECT_SOURCE_DIR}/include/pemuutil.h" DESTINATION include)

# README.txt names what this build was made with: its version, its sources and the service
# it asks. scripts/package-windows.sh gives the commit, marked "-modified" for a tree that
# differs from it.
set(PEMU_FILE_VERSION "${PROJECT_VERSION}.${PEMU_BUILD_NUMBER}")
set(PEMU_SOURCE_COMMIT "" CACHE STRING "The commit the package is built from (README.txt)")
if(PEMU_SOURCE_COMMIT MATCHES "^([0-9a-f]+)-modified$")
  set(PEMU_README_SOURCE "Built from commit ${CMAKE_MATCH_1} with uncommitted
changes: a developer's build, not a release.")
elseif(PEMU_SOURCE_COMMIT)
  set(PEMU_README_SOURCE "Built from commit ${PEMU_SOURCE_COMMIT}.")
else()
  set(PEMU_README_SOURCE "Built outside scripts/package-windows.sh: the commit is not recorded.")
endif()
set(PEMU_SERVICE_ENDPOINT "http://${PEMU_UPDATE_HOST}/Software_Update_Svc/pemu.asmx")
if(PEMU_UPDATE_HOST MATCHES "\\.(invalid|example|test|localhost)$")
  set(PEMU_README_HOST_NOTE
"  This build was made without the maker's service host: the name never
  resolves, so a call reaches a service only through the user's proxy
  setting (as tests do). A release build sets -DPEMU_UPDATE_HOST=<host>.")
else()
  set(PEMU_README_HOST_NOTE
"  Hosts that filter outgoing traffic must let the program reach this host
  on port 80 (or reach it through the user's proxy setting).")
endif()
# `text` written to `file` with CRLF on every line, rewritten only when it changes. The
# package's text files are read on Windows; configure_file's NEWLINE_STYLE would convert only
# a template's own line ends, not those of the values put in.
function(pemu_write_crlf file text)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  set(before "")
  if(EXISTS "${file}")
    file(READ "${file}" before)
  endif()
  if(NOT text STREQUAL before)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/library/win32/README.txt.in"
               "${CMAKE_CURRENT_BINARY_DIR}/win32/README.txt.lf" @ONLY NEWLINE_STYLE LF)
file(READ "${CMAKE_CURRENT_BINARY_DIR}/win32/README.txt.lf" pemu_text)
pemu_write_crlf("${CMAKE_CURRENT_BINARY_DIR}/win32/README.txt" "${pemu_text}")
# The licence and the history, as .txt files for Windows.
foreach(pemu_doc LICENSE NEWS)
  configure_file("${PROJECT_SOURCE_DIR}/${pemu_doc}" "${CMAKE_CURRENT_BINARY_DIR}/win32/${pemu_doc}.lf" COPYONLY)
  file(READ "${CMAKE_CURRENT_BINARY_DIR}/win32/${pemu_doc}.lf" pemu_text)
  pemu_write_crlf("${CMAKE_CURRENT_BINARY_DIR}/win32/${pemu_doc}.txt" "${pemu_text}")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/win32/${pemu_doc}.txt" DESTINATION .)
endforeach()
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/win32/README.txt" DESTINATION .)

# PEMUUtil::pemuutil for consumers that cross-build with find_package(PEMUUtil): one targets
# file per kind, and a config that includes the one of the consumer's pointer size. The
# version file is the same for both kinds, so it accepts consumers of either size.
include(CMakePackageConfigHelpers)
install(EXPORT PEMUUtilTargets NAMESPACE PEMUUtil:: FILE PEMUUtilTargets-${pemu_kind}.cmake
  DESTINATION lib/cmake/PEMUUtil)
configure_package_config_file("${CMAKE_CURRENT_SOURCE_DIR}/library/win32/PEMUUtilConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/win32/PEMUUtilConfig.cmake" INSTALL_DESTINATION lib/cmake/PEMUUtil)
block()
  # Without the pointer size the file is written alike by both kinds (ARCH_INDEPENDENT alone
  # still names it in a part it never runs).
  set(CMAKE_SIZEOF_VOID_P "")
  write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/win32/PEMUUtilConfigVersion.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
endblock()
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/win32/PEMUUtilConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/win32/PEMUUtilConfigVersion.cmake"
  DESTINATION lib/cmake/PEMUUtil)
