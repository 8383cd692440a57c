# Warning and sanitizer flags for the project's own targets (not for third-party code).
add_library(pemu_build_flags INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(pemu_build_flags INTERFACE -Wall -Wextra
                         $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(pemu_build_flags INTERFACE -Wshadow=local)
    # gcc 12 reports a false -Wrestrict inside libstdc++'s string concatenation at -O3
    # (the release preset); the warning is right on no code of ours.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(pemu_build_flags INTERFACE $<$<CONFIG:Release>:-Wno-restrict>)
    endif()
  else()
    target_compile_options(pemu_build_flags INTERFACE -Wshadow-uncaptured-local)
  endif()
  if(PEMU_WERROR)
    target_compile_options(pemu_build_flags INTERFACE -Werror)
  endif()
endif()

if(PEMU_SANITIZE)
  # Applied globally so that GoogleTest and every test are instrumented alike.
  add_compile_options(-fsanitize=${PEMU_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${PEMU_SANITIZE} -fno-sanitize-recover=all)
endif()

if(WIN32)
  # The DLL and every test program carry their C++ runtime inside them: a Windows host
  # must need nothing beyond the system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # No link time in the PE header: two builds of one commit give the same bytes, and an
  # installer orders builds by the file version, not by a time stamp.
  add_link_options(LINKER:--no-insert-timestamp)
endif()

# A release package is built reproducibly: the folders it was built in appear nowhere in it.
# Debug information and __FILE__ name the sources as /PEMUUtil/... (the build folder as
# /PEMUUtil/build); a debugger maps that prefix to a checkout of the same commit. Off for
# everyday builds, where a debugger should find the sources where they are.
option(PEMU_REPRODUCIBLE "Map the source and build folders to fixed names in what is built" OFF)
if(PEMU_REPRODUCIBLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The build folder may lie inside the source folder; the later map is tried first.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/PEMUUtil>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=/PEMUUtil/build>")
endif()
