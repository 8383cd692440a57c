// The two addresses of the update web service and the SOAPAction line, all built from the
// build-time update service host. The host is a plain DNS name, so none of these needs
// escaping in XML or in a URL.
#pragma once

#include <cstddef>

#include "service_host.h"

#define PEMU_WIDEN_(text) u##text
#define PEMU_WIDEN(text) PEMU_WIDEN_(text)

// "http://<host>/Software_Update_Svc/" — the namespace of the operation elements.
#define PEMU_SERVICE_NAMESPACE_TEXT "http://" PEMU_UPDATE_HOST_TEXT "/Software_Update_Svc/"

namespace pemu {

inline constexpr char SERVICE_NAMESPACE_A[] = PEMU_SERVICE_NAMESPACE_TEXT;
inline constexpr char16_t SERVICE_NAMESPACE_W[] = PEMU_WIDEN(PEMU_SERVICE_NAMESPACE_TEXT);
inline constexpr std::size_t SERVICE_NAMESPACE_LEN = sizeof(SERVICE_NAMESPACE_A) - 1;

// Every request is posted here: port 80, path "/Software_Update_Svc/pemu.asmx".
inline constexpr char16_t SERVICE_ENDPOINT_URL_W[] =
    PEMU_WIDEN("http://" PEMU_UPDATE_HOST_TEXT "/Software_Update_Svc/pemu.asmx");

// The whole SOAPAction header line of GetProductUpdate, CR LF included.
inline constexpr char16_t SOAPACTION_GETPRODUCTUPDATE_W[] =
    PEMU_WIDEN("SOAPAction: \"" PEMU_SERVICE_NAMESPACE_TEXT "GetProductUpdate\"\r\n");
inline constexpr char SOAPACTION_GETPRODUCTUPDATE_A[] =
    "SOAPAction: \"" PEMU_SERVICE_NAMESPACE_TEXT "GetProductUpdate\"\r\n";

static_assert(sizeof(SERVICE_NAMESPACE_W) / sizeof(char16_t) == sizeof(SERVICE_NAMESPACE_A),
              "both forms of the namespace hold the same characters");

}  // namespace pemu
