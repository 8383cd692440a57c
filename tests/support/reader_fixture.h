// A test with COM started on its thread and a new XML reader, let go of at the end.
#pragma once

#include <gtest/gtest.h>

#include "support/com_apartment.h"

namespace pemu::test {

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(apartment.Result()));
    reader = CreateXmlReader();
    ASSERT_NE(reader, nullptr);
  }
  void TearDown() override {
    if (reader != nullptr) {
      reader->putContentHandler(nullptr);
      reader->Release();
    }
  }
  CComApartment apartment;
  ISAXXMLReader* reader = nullptr;
};

}  // namespace pemu::test
