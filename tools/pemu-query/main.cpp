// pemu-query: asks the update service, through the library's export, whether a newer
// version of a product is available. It uses the library exactly as any host does.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "pemuutil.h"
#include "platform/hresult.h"
#include "platform/utf_text.h"

namespace {

constexpr char kUsage[] =
    "usage: pemu-query --product ID --version VERSION\n"
    "       pemu-query --application NAME\n"
    "\n"
    "Asks the update service whether a newer version of a product is available.\n"
    "\n"
    "  --product ID --version VERSION   ask for product ID at installed VERSION (e.g. 1.2.3)\n"
    "  --application NAME               take the product and version from the installed-software\n"
    "                                   record of application NAME in the registry\n"
    "  --help                           show this text\n"
    "\n"
    "Prints \"available\" or \"not available\" and exits 0 when the service answered.\n"
    "On failure prints the result code and its name on standard error (for example\n"
    "\"0x80004005 E_FAIL\") and exits 1. A usage error, an argument that is not UTF-8\n"
    "text among them, exits 2.\n"
    "\n"
    "Registry files: PEMUUTIL_HKLM_FILE (installed-software records) and PEMUUTIL_HKCU_FILE\n"
    "(the user's ProxyServer setting). Test mode: PEMUUtil.ini beside this program, [Mode] Test=1.\n";

bool Widen(const char* text, std::u16string& out) {
  return pemu::AppendUtf16FromUtf8(out, text, std::strlen(text), pemu::OnMalformed::kRefuse);
}

int UsageError(const char* message) {
  std::fprintf(stderr, "pemu-query: %s\n\n%s", message, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* product = nullptr;
  const char* version = nullptr;
  const char* application = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const char** target = arg == "--product" ? &product
                          : arg == "--version" ? &version
                          : arg == "--application" ? &application
                          : nullptr;
    if (target == nullptr) return UsageError(("unknown argument: " + std::string(arg)).c_str());
    if (i + 1 >= argc) return UsageError(("missing value after " + std::string(arg)).c_str());
    if (*target != nullptr) return UsageError(("repeated " + std::string(arg)).c_str());
    *target = argv[++i];
  }
  const bool direct = product != nullptr || version != nullptr;
  if (direct == (application != nullptr))
    return UsageError("give either --product and --version, or --application");
  if (direct && (product == nullptr || version == nullptr))
    return UsageError("--product and --version go together");

  // Arguments that are not well-formed UTF-8 are refused, not repaired: an overlong form of
  // U+0000 would otherwise cut the text the service is asked about.
  std::u16string productText, versionText, applicationText;
  APP_UPDATE_QUERY query{};
  if (direct) {
    if (!Widen(product, productText)) return UsageError("--product is not UTF-8 text");
    if (!Widen(version, versionText)) return UsageError("--version is not UTF-8 text");
    query.pszProductID = productText.c_str();
    query.pszVersion = versionText.c_str();
  } else {
    if (!Widen(application, applicationText)) return UsageError("--application is not UTF-8 text");
    query.pszApplication = applicationText.c_str();
  }

  unsigned char available = 0;
  const PEMU_HRESULT hr = IsApplicationUpdateAvailable(&query, &available);
  if (hr < 0) {
    const auto code = static_cast<std::uint32_t>(hr);
    const char* name = pemu::HResultName(static_cast<pemu::HRESULT>(code));
    std::fprintf(stderr, "0x%08X %s\n", static_cast<unsigned>(code), name != nullptr ? name : "unknown");
    return 1;
  }
  std::puts(available ? "available" : "not available");
  return 0;
}
