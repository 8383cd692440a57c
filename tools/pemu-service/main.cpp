// pemu-service: the local reference update service. It answers GetProductUpdate from a
// catalog file, so the library can be tried without the maker's service.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "catalog.h"
#include "connection.h"
#include "server.h"
#include "service/service_addresses.h"
#include "update_answer.h"

namespace {

constexpr int EXIT_USAGE = 2;

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
      "usage: pemu-service --catalog FILE [--listen HOST:PORT]\n"
      "\n"
      "Local reference update service: answers GetProductUpdate (SOAP 1.1,\n"
      "document/literal) at http://HOST:PORT%.*s from a catalog file.\n"
      "\n"
      "  --catalog FILE      products to answer for (required)\n"
      "  --listen HOST:PORT  address to listen on (default 127.0.0.1:0; port 0 picks a\n"
      "                      free port; an IPv6 address goes in brackets)\n"
      "  --help              this text\n"
      "\n"
      "The first line on standard output is \"listening on ADDRESS:PORT\". Requests may use\n"
      "the origin form or the absolute form (as sent through a proxy server), so the\n"
      "service can stand in as the proxy server of the library's user.\n"
      "Service namespace: %s\n"
      "\n"
      "Catalog: one product per line, five fields separated by blanks:\n"
      "  product-id  latest-version  test-latest-version  primary-url  secondary-url\n"
      "\"-\" for a URL the product does not have; lines starting with # are comments.\n"
      "Available is true when the version asked about is lower than the latest version\n"
      "(the test-latest one when TestMode is 1), comparing dotted numbers piece by piece.\n"
      "\n"
      "Unknown products and values that cannot be answered get status 500 with a SOAP\n"
      "fault (faultcode soap:Client); requests that are no GetProductUpdate message get 400.\n"
      "SIGINT or SIGTERM stops the service (exit 0). Exit 1: the catalog cannot be read or\n"
      "the address cannot be listened on. Exit 2: usage error.\n",
      static_cast<int>(pemu::service::SERVICE_PATH.size()), pemu::service::SERVICE_PATH.data(),
      pemu::SERVICE_NAMESPACE_A);
}

int UsageError(const char* message) {
  std::fprintf(stderr, "pemu-service: %s\nTry 'pemu-service --help'.\n", message);
  return EXIT_USAGE;
}

int g_stopWrite = -1;

void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 0;
  if (write(g_stopWrite, &byte, 1) < 0) {
    // The pipe is full, so a stop is already pending.
  }
  errno = saved;
}

// Takes "--name VALUE" or "--name=VALUE".
bool TakeOption(std::string_view name, int argc, char** argv, int& i, std::string& value,
                bool& missing) {
  const std::string_view arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) {
      missing = true;
      return true;
    }
    value = argv[++i];
    return true;
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1:0";
  std::string catalogPath;
  bool haveCatalog = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    bool missing = false;
    if (arg == "--help" || arg == "-h") {
      PrintHelp(stdout);
      return 0;
    }
    if (TakeOption("--listen", argc, argv, i, listen, missing)) {
      if (missing) return UsageError("--listen needs HOST:PORT");
    } else if (TakeOption("--catalog", argc, argv, i, catalogPath, missing)) {
      if (missing) return UsageError("--catalog needs a file");
      haveCatalog = true;
    } else {
      const std::string message = "unknown argument '" + std::string(arg) + "'";
      return UsageError(message.c_str());
    }
  }
  if (!haveCatalog || catalogPath.empty()) return UsageError("--catalog FILE is required");
  if (!pemu::service::CUpdateServer::IsListenAddress(listen)) {
    return UsageError("--listen takes HOST:PORT, an IPv6 HOST in brackets");
  }

  pemu::service::CCatalog catalog;
  std::string error;
  if (!catalog.LoadFile(catalogPath, error)) {
    std::fprintf(stderr, "pemu-service: %s\n", error.c_str());
    return 1;
  }

  int stopPipe[2];
  if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "pemu-service: pipe: %s\n", std::strerror(errno));
    return 1;
  }
  g_stopWrite = stopPipe[1];
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  pemu::service::CUpdateServer server(catalog, stopPipe[0], stopPipe[1],
                                      pemu::service::REQUEST_TIMEOUT_MS);
  if (!server.Listen(listen, error)) {
    std::fprintf(stderr, "pemu-service: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening on %s\n", server.BoundAddress().c_str());
  std::fflush(stdout);

  if (!server.Run(error)) {
    std::fprintf(stderr, "pemu-service: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
