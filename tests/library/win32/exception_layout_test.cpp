// The DLL allocates its exceptions itself (src/library/win32/exception_memory.cpp), leaving
// room for the header the C++ runtime puts in front of each. That header's layout is the
// runtime's: checked here against an exception the runtime of this program threw.
#include <cxxabi.h>

#include <gtest/gtest.h>

#include <typeinfo>

#include "library/win32/exception_header.h"

namespace pemu::test {
namespace {

struct Probe {
  int value;
};

TEST(ExceptionHeader, IsTheRuntimesLayout) {
  try {
    throw Probe{7};
  } catch (Probe& caught) {
    // The ABI's per-thread state begins with the most recently caught exception's header.
    void* const* globals = reinterpret_cast<void* const*>(abi::__cxa_get_globals());
    const auto* header = static_cast<const AbiException*>(globals[0]);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(reinterpret_cast<const char*>(&caught) - reinterpret_cast<const char*>(header),
              static_cast<std::ptrdiff_t>(sizeof(AbiException)))
        << "the object does not follow the header";
    EXPECT_EQ(header->handlerCount, 1);
    ASSERT_NE(header->exceptionType, nullptr);
    EXPECT_TRUE(*header->exceptionType == typeid(Probe));
    const auto* counted = reinterpret_cast<const RefcountedExceptionHeader*>(
        reinterpret_cast<const char*>(&caught) - sizeof(RefcountedExceptionHeader));
    EXPECT_EQ(&counted->exception, header);
    EXPECT_EQ(counted->referenceCount, 1);
  }
}

}  // namespace
}  // namespace pemu::test
