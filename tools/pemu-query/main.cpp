// pemu-query: asks the update service, through the library's export, whether a newer
// version of a product is available. It uses the library exactly as any host does; with
// --verbose it runs the same query one layer below the export, to say why it failed.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "failure_text.h"
#include "option_error.h"
#include "pemuutil.h"
#include "platform/utf_text.h"
#include "standard_output.h"
#include "verbose_query.h"

namespace {

constexpr char kProgram[] = "pemu-query";

constexpr char kHelp[] =
    "Usage: pemu-query [-v] --product ID --version VERSION\n"
    "  or:  pemu-query [-v] --application NAME\n"
    "\n"
    "Asks the update service whether a newer version of a product is available.\n"
    "\n"
    "  --product ID --version VERSION\n"
    "                      ask for product ID at installed VERSION (e.g. 1.2.3)\n"
    "  --application NAME  take the product and version from the installed-software\n"
    "                      record of application NAME in the registry\n"
    "  -v, --verbose       say on standard error which route the question took (the\n"
    "                      proxy server or the host, each redirect), the answer's\n"
    "                      status and the failure by name\n"
    "  -h, --help          show this text and exit\n"
    "      --version       with no VERSION after it: show the version of pemu-query\n"
    "                      and exit\n"
    "Values go after the option or after '=': --product ID or --product=ID. The\n"
    "argument after --version is its VERSION unless it starts with '-' and is no\n"
    "negative number (an option), or there is none; --version=VERSION always gives\n"
    "one.\n"
    "\n"
    "Prints \"available\" or \"not available\" and exits 0 when the service answered.\n"
    "On failure prints a line on standard error with the result code, its name and\n"
    "what it means (for example \"pemu-query: 0x80004005 E_FAIL: the service could\n"
    "not be asked ...\") and exits 1; so does a failure to write the answer. A usage\n"
    "error, an argument that is not UTF-8 text among them, exits 2.\n"
    "\n"
    "Registry files: PEMUUTIL_HKLM_FILE (installed-software records) and\n"
    "PEMUUTIL_HKCU_FILE (the user's ProxyServer setting). Test mode: PEMUUtil.ini\n"
    "beside this program, [Mode] Test=1.\n";

bool Widen(const char* text, std::u16string& out) {
  return pemu::AppendUtf16FromUtf8(out, text, std::strlen(text), pemu::OnMalformed::kRefuse);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "pemu-query: %s\nTry 'pemu-query --help'.\n", message.c_str());
  return 2;
}

int Written(const std::string& text) { return pemu::tool::WriteOut(kProgram, text) ? 0 : 1; }

// Whether the argument after a bare --version is its value: anything but an option. A
// version may start with '-' as a negative number ("-1.2.3").
bool IsVersionValue(const char* next) {
  return next[0] != '-' || (next[1] >= '0' && next[1] <= '9');
}

enum OPTION { OPTION_PRODUCT = 256, OPTION_VERSION, OPTION_APPLICATION };

}  // namespace

int main(int argc, char** argv) {
  pemu::tool::KeepStandardDescriptors();
  static const option options[] = {
      {"product", required_argument, nullptr, OPTION_PRODUCT},
      {"version", optional_argument, nullptr, OPTION_VERSION},
      {"application", required_argument, nullptr, OPTION_APPLICATION},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  const char* product = nullptr;
  const char* version = nullptr;
  const char* application = nullptr;
  bool bareVersion = false;
  bool verbose = false;
  opterr = 0;  // the messages below name the program as it is known, not as it was started
  // '+': options end at the first other argument, so the one after --version is still
  // the next one in argv when it is looked at.
  for (int index = 0, c; (c = getopt_long(argc, argv, "+:hv", options, &index)) != -1;) {
    const char** target = nullptr;
    switch (c) {
      case 'h': return Written(kHelp);
      case 'v': verbose = true; continue;
      case OPTION_PRODUCT: target = &product; break;
      case OPTION_APPLICATION: target = &application; break;
      case OPTION_VERSION:
        if (optarg == nullptr && optind < argc && IsVersionValue(argv[optind])) optarg = argv[optind++];
        if (optarg == nullptr) {
          bareVersion = true;
          continue;
        }
        target = &version;
        break;
      default: return UsageError(pemu::tool::OptionError(c, argv, options));
    }
    if (*target != nullptr) {
      return UsageError(std::string("option '--") + options[index].name + "' given twice");
    }
    *target = optarg;
  }
  if (optind < argc) return UsageError(std::string("unexpected argument '") + argv[optind] + "'");
  if (bareVersion) {
    if (product != nullptr || version != nullptr || application != nullptr) {
      return UsageError("--version needs a VERSION here (alone it shows pemu-query's version)");
    }
    return Written(std::string(kProgram) + " " + PEMU_TOOL_VERSION + "\n");
  }
  const bool direct = product != nullptr || version != nullptr;
  if (direct == (application != nullptr)) {
    return UsageError("give either --product and --version, or --application");
  }
  if (direct && (product == nullptr || version == nullptr)) {
    return UsageError("--product and --version go together");
  }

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
  const PEMU_HRESULT hr = verbose ? pemu::query_tool::AskVerbosely(kProgram, query, &available)
                                  : IsApplicationUpdateAvailable(&query, &available);
  if (hr < 0) {
    using pemu::query_tool::ROUTE;
    const std::string line = pemu::query_tool::DescribeFailure(
        static_cast<std::uint32_t>(hr), direct ? ROUTE::Direct : ROUTE::Application);
    std::fprintf(stderr, "pemu-query: %s\n", line.c_str());
    return 1;
  }
  return Written(available ? "available\n" : "not available\n");
}
