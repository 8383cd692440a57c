# The shipped library: libpemuutil.so on Linux, PEMUUtil.dll on Windows. It holds the
# export file (and DllMain on Windows) and links every area of the core statically.
file(GLOB PEMU_LIBRARY_SOURCES CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/library/*.cpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/library/${PEMU_PLATFORM}/*.cpp")
add_library(pemuutil SHARED ${PEMU_LIBRARY_SOURCES})
target_include_directories(pemuutil PUBLIC
  "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>"
  "$<INSTALL_INTERFACE:include>")
target_link_libraries(pemuutil PRIVATE pemu_query pemu_service pemu_http pemu_platform pemu_build_flags)
set_target_properties(pemuutil PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

if(WIN32)
  # PEMUUtil.dll, exporting IsApplicationUpdateAvailable undecorated and as ordinal 1. The
  # 32-bit export file names the stdcall function as hosts ask for it (decorated); x64 has
  # no decoration to remove.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PEMU_EXPORT_FILE "${CMAKE_CURRENT_SOURCE_DIR}/PEMUUtil.x64.def")
  else()
    set(PEMU_EXPORT_FILE "${CMAKE_CURRENT_SOURCE_DIR}/PEMUUtil.def")
    target_link_options(pemuutil PRIVATE -Wl,--kill-at)
  endif()
  set_target_properties(pemuutil PROPERTIES OUTPUT_NAME PEMUUtil PREFIX "" IMPORT_PREFIX "")
  configure_file(library/win32/version.rc.in "${CMAKE_CURRENT_BINARY_DIR}/version.rc" @ONLY)
  target_sources(pemuutil PRIVATE "${PEMU_EXPORT_FILE}" "${CMAKE_CURRENT_BINARY_DIR}/version.rc")
  # developer_package.cmake keeps the symbols in a file beside the DLL and strips the DLL
  # itself.
  # The PE header names the oldest Windows the DLL runs on: Vista (6.0), not the linker's 4.0.
  target_link_options(pemuutil PRIVATE -Wl,--major-os-version,6,--minor-os-version,0
                      -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)
  include("${CMAKE_CURRENT_LIST_DIR}/library/win32/developer_package.cmake")
  include(PemuDllRuntime)
  pemu_dll_runtime_cleanup(pemuutil)
else()
  # Only the export is visible, also of what the static core libraries bring along.
  target_link_options(pemuutil PRIVATE "LINKER:--exclude-libs,ALL")
  include(GNUInstallDirs)
  include(CMakePackageConfigHelpers)
  install(TARGETS pemuutil EXPORT PEMUUtilTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${PROJECT_SOURCE_DIR}/include/pemuutil.h" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/NEWS"
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pemuutil)
  install(EXPORT PEMUUtilTargets NAMESPACE PEMUUtil:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/PEMUUtil)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/PEMUUtilConfig.cmake"
    "include(\"\${CMAKE_CURRENT_LIST_DIR}/PEMUUtilTargets.cmake\")\n")
  write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/PEMUUtilConfigVersion.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/PEMUUtilConfig.cmake"
                "${CMAKE_CURRENT_BINARY_DIR}/PEMUUtilConfigVersion.cmake"
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/PEMUUtil)
  # The .pc file finds the prefix by climbing from its own folder as many levels as the
  # library folder has (lib, or lib/x86_64-linux-gnu on a multiarch system). An install
  # folder given as an absolute path is written as it is.
  set(PEMU_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  if(IS_ABSOLUTE "${PEMU_PC_DIR}")
    set(PEMU_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH PEMU_PC_UP "/${PEMU_PC_DIR}" "/")
    string(REGEX REPLACE "/$" "" PEMU_PC_UP "${PEMU_PC_UP}")
    set(PEMU_PC_PREFIX "\${pcfiledir}/${PEMU_PC_UP}")
  endif()
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(PEMU_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(PEMU_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  configure_file("${CMAKE_CURRENT_SOURCE_DIR}/library/pemuutil.pc.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/pemuutil.pc" @ONLY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/pemuutil.pc" DESTINATION ${PEMU_PC_DIR})
endif()
