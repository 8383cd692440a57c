/*
 * Makes an in-process MSXML 6 SAX reader, so COM must already be started on the calling thread.
 */
#include "support/com_apartment.h"

#include "platform/sax.h"

namespace pemu::test {

ISAXXMLReader* CreateXmlReader() noexcept {
  void* raw = nullptr;
  if (Failed(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ISAXXMLReader, &raw)))
    return nullptr;
  return static_cast<ISAXXMLReader*>(raw);
}

}  // namespace pemu::test
