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
endif()
