# The application's toolchain: clang-cl and lld-link for 32-bit Windows (clang-cl-x64.cmake
# sets CLANG_CL_TARGET for 64-bit Windows), as on a Windows build machine. There is no
# Windows SDK here: the import libraries check-package.sh makes for the few system functions
# the host calls stand in for it, found through LIB as the SDK's are, and the compiler
# checks build a static library instead of a program.
set(CMAKE_SYSTEM_NAME Windows)
if(CLANG_CL_TARGET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CLANG_CL_TARGET i686-pc-windows-msvc)
  set(CMAKE_SYSTEM_PROCESSOR X86)
endif()
find_program(CMAKE_C_COMPILER NAMES clang-cl clang-cl-16 clang-cl-15 clang-cl-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${CLANG_CL_TARGET})
find_program(CMAKE_LINKER NAMES lld-link REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib llvm-lib-16 llvm-lib-15 llvm-lib-14 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt llvm-mt-16 llvm-mt-15 llvm-mt-14)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "kernel32.lib shell32.lib" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
