// The header the C++ runtime puts in front of every exception object, as the C++ ABI lays it
// out, with the reference count the runtime keeps before it: the room an allocation for an
// exception must leave ahead of the object. The layout test
// (tests/library/win32/exception_layout_test.cpp) checks it against the runtime's own
// exceptions.
#pragma once

#include <unwind.h>

#include <exception>
#include <typeinfo>

namespace pemu {

struct AbiException {
  std::type_info* exceptionType;
  void (*exceptionDestructor)(void*);
  std::terminate_handler unexpectedHandler;
  std::terminate_handler terminateHandler;
  AbiException* nextException;
  int handlerCount;
  int handlerSwitchValue;
  const unsigned char* actionRecord;
  const unsigned char* languageSpecificData;
  _Unwind_Ptr catchTemp;
  void* adjustedPtr;
  _Unwind_Exception unwindHeader;
};

struct RefcountedExceptionHeader {
  int referenceCount;
  AbiException exception;
};

}  // namespace pemu
