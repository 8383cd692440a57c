// pemu-service: the local reference update service. It answers GetProductUpdate from a
// catalog file, so the library can be tried without the maker's service.
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "catalog.h"
#include "listen_socket.h"
#include "option_error.h"
#include "service/service_addresses.h"
#include "standard_output.h"
#include "update_answer.h"
#include "update_server.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr char kProgram[] = "pemu-service";

std::string HelpText() {
  char text[4096];
  std::snprintf(text, sizeof text,
      "Usage: pemu-service --catalog FILE [--listen HOST:PORT]\n"
      "\n"
      "Local reference update service: answers GetProductUpdate (SOAP 1.1,\n"
      "document/literal) at http://HOST:PORT%.*s\n"
      "from a catalog file.\n"
      "\n"
      "  --catalog FILE      products to answer for (required)\n"
      "  --listen HOST:PORT  address to listen on (default 127.0.0.1:0; port 0 picks a\n"
      "                      free port; an IPv6 address goes in brackets)\n"
      "  -h, --help          show this text and exit\n"
      "      --version       show the version of pemu-service and exit\n"
      "Values go after the option or after '=': --catalog FILE or --catalog=FILE.\n"
      "\n"
      "The first line on standard output is \"listening on ADDRESS:PORT\". Requests\n"
      "may use the origin form or the absolute form (as sent through a proxy server),\n"
      "so the service can stand in as the proxy server of the library's user.\n"
      "Service namespace: %s\n"
      "\n"
      "Catalog: one product per line, five fields separated by blanks:\n"
      "  product-id  latest-version  test-latest-version  primary-url  secondary-url\n"
      "\"-\" for a URL the product does not have; lines starting with # are comments.\n"
      "Available is true when the version asked about is lower than the latest\n"
      "version (the test-latest one when TestMode is 1), comparing dotted numbers\n"
      "piece by piece.\n"
      "\n"
      "Unknown products and values that cannot be answered get status 500 with a SOAP\n"
      "fault (faultcode soap:Client); requests that are no GetProductUpdate message\n"
      "get 400. Requests are bounded: head %zu KiB, body %zu KiB, %lld s each (from\n"
      "the connection opening or the previous answer); at most %zu connections are\n"
      "served at once, and further ones wait until one ends.\n"
      "\n"
      "SIGINT or SIGTERM stops the service (exit 0). Exit 1: the catalog cannot be\n"
      "read, the address cannot be listened on, or the first line cannot be written.\n"
      "Exit 2: usage error.\n",
      static_cast<int>(pemu::service::SERVICE_PATH.size()), pemu::service::SERVICE_PATH.data(),
      pemu::SERVICE_NAMESPACE_A, pemu::service::MAX_REQUEST_HEAD / 1024,
      pemu::service::MAX_REQUEST_BODY / 1024,
      static_cast<long long>(pemu::service::REQUEST_TIMEOUT.count()),
      pemu::service::MAX_CONNECTIONS);
  return text;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "pemu-service: %s\nTry 'pemu-service --help'.\n", message.c_str());
  return EXIT_USAGE;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "pemu-service: %s\n", message.c_str());
  return 1;
}

// Starts above every single-character value, so no long option can be mistaken for 'h', ':' or '?'
// in the switch.
enum OPTION { OPTION_CATALOG = 256, OPTION_LISTEN, OPTION_VERSION };

}  // namespace

int Written(const std::string& text) { return pemu::tool::WriteOut(kProgram, text) ? 0 : 1; }

int main(int argc, char** argv) {
  pemu::tool::KeepStandardDescriptors();
  static const option options[] = {
      {"catalog", required_argument, nullptr, OPTION_CATALOG},
      {"listen", required_argument, nullptr, OPTION_LISTEN},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, OPTION_VERSION},
      {nullptr, 0, nullptr, 0},
  };
  std::string listen = "127.0.0.1:0";
  std::string catalogPath;
  bool haveCatalog = false;
  bool haveListen = false;
  opterr = 0;  // the messages below name the program as it is known, not as it was started
  for (int index = 0, c; (c = getopt_long(argc, argv, ":h", options, &index)) != -1;) {
    bool* given = nullptr;
    switch (c) {
      case 'h': return Written(HelpText());
      case OPTION_VERSION: return Written(std::string(kProgram) + " " + PEMU_TOOL_VERSION + "\n");
      case OPTION_CATALOG: given = &haveCatalog; catalogPath = optarg; break;
      case OPTION_LISTEN: given = &haveListen; listen = optarg; break;
      default: return UsageError(pemu::tool::OptionError(c, argv, options));
    }
    if (*given) return UsageError(std::string("option '--") + options[index].name + "' given twice");
    *given = true;
  }
  if (optind < argc) return UsageError(std::string("unexpected argument '") + argv[optind] + "'");
  if (!haveCatalog || catalogPath.empty()) return UsageError("--catalog FILE is required");
  if (!pemu::service::IsListenAddress(listen)) {
    return UsageError("--listen takes HOST:PORT, an IPv6 HOST in brackets");
  }

  pemu::service::CCatalog catalog;
  std::string error;
  if (!catalog.LoadFile(catalogPath, error)) return Failure(error);

  // The stop signals are taken by sigwait below: blocked first, so that the server's
  // threads, which inherit the mask, never run a handler.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string bound;
  const int listenSocket = pemu::service::OpenListenSocket(listen, bound, error);
  if (listenSocket < 0) return Failure(error);
  // The address is told before the server starts: a reader that never learns it could not
  // reach the service, which then ends at once (connections made in between are refused).
  if (Written("listening on " + bound + "\n") != 0) {
    close(listenSocket);
    return 1;
  }
  pemu::service::CUpdateServer server(catalog);
  if (!server.Start(listenSocket, error)) return Failure(error);

  int received = 0;
  while (sigwait(&stops, &received) != 0) {
  }
  return 0;  // the server stops as it goes out of scope, closing every connection
}
