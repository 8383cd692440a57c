# The application's toolchain: clang-cl and lld-link for 64-bit Windows (see clang-cl.cmake).
set(CLANG_CL_TARGET x86_64-pc-windows-msvc)
include("${CMAKE_CURRENT_LIST_DIR}/clang-cl.cmake")
