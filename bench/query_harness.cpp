// The side-by-side query benchmarks behind scripts/bench.sh. Every figure is measured in one
// process against the same loopback AnswerServer, with the clients interleaved in each
// repetition so that a noisy machine slows them alike. Prints markdown table rows.
//
//   query_harness e2e --rounds R --block N          export vs libcurl+expat vs the two floors,
//                                                   N queries each per round, paired rounds
//   query_harness concurrency --per-thread N --reps R --threads 1,4,16
//   query_harness memory --host PEMU_QUERY --sizes 1,8,15 --reps R   (MiB of ProductVersion)
//   query_harness shapes --host PEMU_QUERY --reps R                    (answers that amplify)
//   query_harness serve                             an answer server; prints its port, runs until killed
//   query_harness once --port P [--route direct|record]
//                                                   one warm query after a warm-up, for callgrind
//                                                   and strace; prints its heap allocations
#include <arpa/inet.h>
#include <curl/curl.h>
#include <expat.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#endif

#include "answer_server.h"
#include "counting_malloc.h"
#include "paired_rounds.h"
#include "http/sync_socket.h"
#include "pemuutil.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using pemu::bench::AnswerServer;
using pemu::bench::Median;
using pemu::bench::Spread;

// ---------------------------------------------------------------------------------------------
// Set-up shared by the modes

struct Options {
  int rounds = 151;
  int block = 40;
  int reps = 5;
  int perThread = 200;
  int port = 0;
  std::vector<int> threads{1, 4, 16};
  std::vector<int> sizes{1, 8, 15};  // within the 16 MiB body cap
  std::string host;
  bool viaRecord = false;
};

std::vector<int> ParseList(const char* text) {
  std::vector<int> out;
  for (const char* p = text; *p != 0;) {
    out.push_back(std::atoi(p));
    while (*p != 0 && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return out;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--rounds") o.rounds = std::atoi(value);
    else if (name == "--block") o.block = std::atoi(value);
    else if (name == "--reps") o.reps = std::atoi(value);
    else if (name == "--per-thread") o.perThread = std::atoi(value);
    else if (name == "--port") o.port = std::atoi(value);
    else if (name == "--threads") o.threads = ParseList(value);
    else if (name == "--sizes") o.sizes = ParseList(value);
    else if (name == "--host") o.host = value;
    else if (name == "--route") o.viaRecord = std::strcmp(value, "record") == 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return o;
}

// The registry files the library reads on Linux, in a folder removed at exit: the user's
// proxy server setting points at the local server, and the installed-software record names
// "Sample Editor".
class RegistryFiles {
 public:
  explicit RegistryFiles(int port) {
    char pattern[] = "/tmp/pemu-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::exit(1);
    folder_ = pattern;
    const std::string hkcu = folder_ + "/hkcu.reg";
    std::ofstream(hkcu) << "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                           "Internet Settings]\r\n\"ProxyServer\"=\"127.0.0.1:"
                        << port << "\"\r\n";
    std::ofstream(folder_ + "/hklm.reg")
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell Tech\\Software Installed\\Sample Editor\\1033]\r\n"
           "\"SoftwareID\"=\"ABC-123\"\r\n\"Version\"=\"1.4.0\"\r\n";
    setenv("PEMUUTIL_HKCU_FILE", hkcu.c_str(), 1);
    setenv("PEMUUTIL_HKLM_FILE", (folder_ + "/hklm.reg").c_str(), 1);
  }
  ~RegistryFiles() {
    std::remove((folder_ + "/hkcu.reg").c_str());
    std::remove((folder_ + "/hklm.reg").c_str());
    rmdir(folder_.c_str());
  }
  std::string UserFile() const { return folder_ + "/hkcu.reg"; }

 private:
  std::string folder_;
};

// One query through the export, by the direct route or through the installed-software
// record. True when the service answered "available".
bool ExportQuery(bool viaRecord = false) {
  const APP_UPDATE_QUERY direct{0, u"ABC-123", u"1.4.0", nullptr};
  const APP_UPDATE_QUERY record{0, nullptr, nullptr, u"Sample Editor"};
  unsigned char available = 0xFF;
  return IsApplicationUpdateAvailable(viaRecord ? &record : &direct, &available) == 0 &&
         available == 1;
}

int Workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 4u, 16u));
}

// ---------------------------------------------------------------------------------------------
// (b) libcurl posting the same body with the same headers, then expat over the whole answer

struct CurlClient {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  std::string answer;

  static size_t Collect(char* data, size_t size, size_t count, void* self) {
    static_cast<CurlClient*>(self)->answer.append(data, size * count);
    return size * count;
  }
  static void XMLCALL Start(void*, const XML_Char*, const XML_Char**) {}
  static void XMLCALL End(void*, const XML_Char*) {}
  static void XMLCALL Text(void*, const XML_Char*, int) {}

  // Takes the URL, body and headers from the export's own request as the server saw it.
  CurlClient(const std::string& request, int port) {
    const std::size_t headEnd = request.find("\r\n\r\n");
    body = request.substr(headEnd + 4);
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::string url = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    for (std::size_t at = lineEnd + 2; at < headEnd;) {
      std::size_t next = request.find("\r\n", at);
      const std::string header = request.substr(at, next - at);
      // Host and Content-Length are curl's to write; every other line goes as it is.
      if (header.rfind("Host:", 0) != 0 && header.rfind("Content-Length:", 0) != 0)
        headers = curl_slist_append(headers, header.c_str());
      at = next + 2;
    }
    headers = curl_slist_append(headers, "Expect:");
    curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    const std::string proxy = "127.0.0.1:" + std::to_string(port);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlClient::Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);  // a fresh connection per query,
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);   // as the export makes
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  }
  ~CurlClient() {
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }

  bool Query() {
    answer.clear();
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK) return false;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetElementHandler(p, Start, End);
    XML_SetCharacterDataHandler(p, Text);
    const bool parsed =
        XML_Parse(p, answer.data(), static_cast<int>(answer.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    return status == 200 && parsed;
  }
};

// ---------------------------------------------------------------------------------------------
// (c) the floor: prebuilt request bytes out, the answer read to the end, nothing parsed

// Connects to the loopback answer server, sends `request` whole and hands every block read
// to `take` until the server closes. False when any step fails.
template <typename Take>
bool RawExchange(const std::string& request, int port, std::vector<char>& block, Take take) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                 static_cast<ssize_t>(request.size());
  while (ok) {
    const ssize_t got = ::recv(fd, block.data(), block.size(), 0);
    if (got < 0) ok = false;
    if (got <= 0) break;
    take(block.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok;
}

bool RawQuery(const std::string& request, int port, std::vector<char>& buffer) {
  std::size_t total = 0;
  const bool ok = RawExchange(request, port, buffer,
                              [&](const char*, std::size_t n) { total += n; });
  return ok && total > 0;
}

// ---------------------------------------------------------------------------------------------
// (d) the floor for the work a query is asked to do: what the export must read of its
// surroundings (the host's path, the settings file beside it, which is absent here, and the
// user's registry file), the raw-socket exchange, and a fresh expat parse of the answer body
// with handlers that do nothing. What the export spends beyond this is its own.

struct DescribedWorkFloor {
  std::string userFile;
  std::string settingsFile;
  std::string request;
  int port = 0;
  std::string answer;
  std::vector<char> block = std::vector<char>(64 * 1024);

  DescribedWorkFloor(std::string user, std::string sent, int to)
      : userFile(std::move(user)), request(std::move(sent)), port(to) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
    const std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    settingsFile = path.substr(0, path.rfind('/') + 1) + "PEMUUtil.ini";
  }

  // Appends the whole file to `out`; false when it cannot be read.
  static bool ReadFile(const char* path, std::string& out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    for (char chunk[4096]; ok;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      out.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
  }

  bool Query() {
    char self[4096];
    if (::readlink("/proc/self/exe", self, sizeof self) <= 0) return false;
    std::string settings;
    ReadFile(settingsFile.c_str(), settings);  // absent: normal mode
    std::string registry;
    if (!ReadFile(userFile.c_str(), registry)) return false;

    answer.clear();
    const bool ok = RawExchange(request, port, block, [&](const char* data, std::size_t n) {
      answer.append(data, n);
    });
    const std::size_t body = answer.find("\r\n\r\n");
    if (!ok || body == std::string::npos) return false;
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetElementHandler(p, CurlClient::Start, CurlClient::End);
    XML_SetCharacterDataHandler(p, CurlClient::Text);
    const bool parsed = XML_Parse(p, answer.data() + body + 4,
                                  static_cast<int>(answer.size() - body - 4), XML_TRUE) ==
                        XML_STATUS_OK;
    XML_ParserFree(p);
    return parsed;
  }
};

// ---------------------------------------------------------------------------------------------
// Modes

double TimeQueries(int count, const std::function<bool()>& query, int* failures) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (!query()) ++*failures;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int RunEndToEnd(const Options& o) {
  AnswerServer server(pemu::bench::HttpAnswerFor(pemu::bench::ProductUpdateDocument(8)), Workers());
  RegistryFiles registry(server.Port());
  if (!ExportQuery()) {
    std::fprintf(stderr, "the export's first query failed\n");
    return 1;
  }
  const std::string request = server.FirstRequest();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CurlClient curl(request, server.Port());
  DescribedWorkFloor described(registry.UserFile(), request, server.Port());
  std::vector<char> buffer(64 * 1024);
  constexpr int kClients = 4;
  const std::function<bool()> clients[kClients] = {
      [] { return ExportQuery(); },
      [&] { return curl.Query(); },
      [&] { return RawQuery(request, server.Port(), buffer); },
      [&] { return described.Query(); },
  };
  int failures[kClients] = {0, 0, 0, 0};
  for (int k = 0; k < kClients; ++k) TimeQueries(o.block, clients[k], &failures[k]);  // warm-up
  for (int& f : failures) f = 0;

  // A round is one block of queries by each client; the ratios are taken round by round.
  const auto seconds = pemu::bench::PairedRounds(kClients, o.rounds, [&](int k) {
    return TimeQueries(o.block, clients[k], &failures[k]);
  });
  curl_global_cleanup();

  std::printf("| client (fresh connection per query) | queries/s, median (min–max) | failed |\n");
  std::printf("|---|---|---|\n");
  const char* names[kClients] = {
      "(a) the export, direct route via the proxy setting",
      "(b) libcurl POST, same bytes and headers, answer through expat",
      "(c) floor: raw socket, prebuilt request, read to the end",
      "(d) floor for the described work: (c) plus the same file reads and an expat parse"};
  for (int k = 0; k < kClients; ++k) {
    std::vector<double> rate;
    for (double s : seconds[static_cast<std::size_t>(k)]) rate.push_back(o.block / s);
    std::printf("| %s | %s | %d |\n", names[k], Spread(rate, "%.0f").c_str(), failures[k]);
  }
  struct Goal {
    int against;
    double target;  // 0: shown without a target
  };
  // Against libcurl no target is set: the floor for the described work (d) itself takes
  // about 0.85 of libcurl's time, so no client doing that work could meet one below it.
  const Goal goals[] = {{3, 1.05}, {1, 0}, {2, 0}};
  bool met = true;
  std::printf("\n| cost ratio (time per query, per round) | median (min–max) | target | met |\n");
  std::printf("|---|---|---|---|\n");
  for (const Goal& g : goals) {
    const std::vector<double> ratio =
        pemu::bench::RoundRatios(seconds[0], seconds[static_cast<std::size_t>(g.against)]);
    const double m = Median(ratio);
    if (g.target > 0) {
      std::printf("| a/%c | %s | ≤ %.2f | %s |\n", 'a' + g.against, Spread(ratio, "%.2f").c_str(),
                  g.target, m <= g.target ? "yes" : "no");
      met = met && m <= g.target;
    } else {
      std::printf("| a/%c | %s | – | – |\n", 'a' + g.against, Spread(ratio, "%.2f").c_str());
    }
  }
  std::printf("\n%d rounds; in each, %d queries by each client, one client after another, the "
              "order turned by one each round. Server threads: %d.\n",
              o.rounds, o.block, Workers());
  int failed = 0;
  for (int f : failures) failed += f;
  return failed != 0 ? 1 : met ? 0 : 3;
}

int RunConcurrency(const Options& o) {
  AnswerServer server(pemu::bench::HttpAnswerFor(pemu::bench::ProductUpdateDocument(8)), 16);
  RegistryFiles registry(server.Port());
  std::printf("| threads × queries | total queries/s, median (min–max) | succeeded |\n");
  std::printf("|---|---|---|\n");
  bool allGood = true;
  for (int threads : o.threads) {
    std::vector<double> rates;
    long succeeded = 0;
    long asked = 0;
    for (int r = 0; r < o.reps; ++r) {
      std::atomic<int> ready{0};
      std::atomic<bool> go{false};
      std::atomic<long> good{0};
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
          ++ready;
          while (!go) std::this_thread::yield();
          long mine = 0;
          for (int q = 0; q < o.perThread; ++q) mine += ExportQuery() ? 1 : 0;
          good += mine;
        });
      }
      while (ready < threads) std::this_thread::yield();
      const Clock::time_point start = Clock::now();
      go = true;
      for (std::thread& t : pool) t.join();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      rates.push_back(static_cast<double>(threads) * o.perThread / seconds);
      succeeded += good;
      asked += static_cast<long>(threads) * o.perThread;
    }
    allGood = allGood && succeeded == asked;
    std::printf("| %d × %d | %s | %ld / %ld |\n", threads, o.perThread,
                Spread(rates, "%.0f").c_str(), succeeded, asked);
  }
  std::printf("\n%d repetitions.\n", o.reps);
  return allGood ? 0 : 1;
}

// Peak resident memory of one run of the host, in KiB; -1 when it did not answer.
// Measured by /usr/bin/time, which forks the host from its own small image: a host spawned
// straight from this harness shares the harness's memory until it execs, and the kernel
// then counts the harness's peak, with its copies of the answer, as the host's.
long PeakOfHost(const std::string& host, bool mustAnswer = true, int* exitCode = nullptr) {
  const char* tmp = std::getenv("TMPDIR");
  std::string report = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pemu-peak-XXXXXX";
  const int fd = mkstemp(report.data());
  if (fd < 0) return -1;
  close(fd);
  const char* args[] = {"/usr/bin/time", "-f", "%M", "-o", report.c_str(), host.c_str(),
                        "--product", "ABC-123", "--version", "1.4.0", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // A host that is expected to fail says so on its error output; the table does not need it.
  if (!mustAnswer) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr,
                                  const_cast<char* const*>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  long kib = -1;
  int status = 0;
  if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
      (WEXITSTATUS(status) == 0 || !mustAnswer)) {
    if (exitCode != nullptr) *exitCode = WEXITSTATUS(status);
    // After a failing host the report starts with a line about its exit status; the figure
    // is the last line.
    std::ifstream in(report);
    std::string line, last;
    while (std::getline(in, line)) {
      if (!line.empty()) last = line;
    }
    char* end = nullptr;
    kib = std::strtol(last.c_str(), &end, 10);
    if (last.empty() || *end != '\0') kib = -1;
  }
  std::remove(report.c_str());
  return kib;
}

int RunMemory(const Options& o) {
  if (o.host.empty()) {
    std::fprintf(stderr, "memory needs --host path/to/pemu-query\n");
    return 2;
  }
  std::printf("| ProductVersion | answer body | peak RSS of pemu-query, median (min–max) | "
              "peak ÷ answer | limit 3.5 × answer + 8 MiB | met |\n");
  std::printf("|---|---|---|---|---|---|\n");
  bool met = true;
  std::vector<double> x, y;
  for (int mib : o.sizes) {
    const std::string document = pemu::bench::ProductUpdateDocument(static_cast<std::size_t>(mib) << 20);
    const double answerMiB = static_cast<double>(document.size()) / (1 << 20);
    std::vector<double> peaks;
    {
      AnswerServer server(pemu::bench::HttpAnswerFor(document), 2);
      RegistryFiles registry(server.Port());
      for (int r = 0; r < o.reps; ++r) {
        const long kib = PeakOfHost(o.host);
        if (kib < 0) {
          std::fprintf(stderr, "pemu-query failed for %d MiB\n", mib);
          return 1;
        }
        peaks.push_back(kib / 1024.0);
      }
    }
    const double peak = Median(peaks);
    const double limit = 3.5 * answerMiB + 8;
    met = met && peak <= limit;
    x.push_back(answerMiB);
    y.push_back(peak);
    std::printf("| %d MiB | %.2f MiB | %s MiB | %.2f | %.1f MiB | %s |\n", mib, answerMiB,
                Spread(peaks, "%.1f").c_str(), peak / answerMiB, limit, peak <= limit ? "yes" : "no");
  }
  // Least-squares line through the points: the slope is the memory per answer byte.
  if (x.size() >= 2) {
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) mx += x[i] / x.size(), my += y[i] / x.size();
    double sxy = 0, sxx = 0, worst = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx);
    const double slope = sxy / sxx;
    const double constant = my - slope * mx;
    for (std::size_t i = 0; i < x.size(); ++i)
      worst = std::max(worst, std::abs(y[i] - (constant + slope * x[i])));
    std::printf("\nFitted line: peak = %.2f × answer + %.1f MiB (largest deviation from the line "
                "%.1f MiB). %d runs per size.\n", slope, constant, worst, o.reps);
  }
  return met ? 0 : 3;
}

// Answers shaped to make the reading cost many times their size, each under the body cap
// (the last one above it): the peak of pemu-query must stay within the same line.
std::string ShortName(std::size_t n) {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name(1, kDigits[n % 52]);  // a name starts with a letter
  for (n /= 52; n > 0; n /= 62) name.push_back(kDigits[n % 62]);
  return name;
}

struct Shape {
  std::string label;
  std::string answer;  // the whole HTTP answer
};

std::vector<Shape> AmplifyingShapes() {
  const std::string envelope = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">";
  const std::string open = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"";
  const std::string result =
      "<GetProductUpdateResult><Available>true</Available></GetProductUpdateResult>";
  const std::string end = "</soap:Body></soap:Envelope>";
  const std::string field =
      "<soap:Body><r><GetProductUpdateResult><Available>true</Available><ProductVersion>";
  const std::string fieldEnd = "</ProductVersion></GetProductUpdateResult></r>";
  auto answer = [](const std::string& document, const char* status = "200 OK") {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(document.size()) + "\r\nConnection: close\r\n\r\n" + document;
  };
  auto empties = [](std::size_t bytes) {
    std::string out;
    out.reserve(bytes);
    while (out.size() + 4 <= bytes) out += "<a/>";
    return out;
  };
  auto numbered = [](std::size_t count, const char* before, const char* middle, const char* after) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string n = ShortName(i);
      out += before + n + middle + (after != nullptr ? n + after : std::string());
    }
    return out;
  };
  std::string nested;
  for (int i = 0; i < 1000000; ++i) nested += "<a>";
  for (int i = 0; i < 1000000; ++i) nested += "</a>";
  std::vector<Shape> shapes = {
      {"10^6 nested elements", answer(envelope + "<soap:Header><e>" + nested + "</e></soap:Header><soap:Body><r>" + result + "</r>" + end)},
      {"10^6 attributes", answer(envelope + "<soap:Body><r" + numbered(1000000, " ", "=\"v\"", nullptr) + ">" + result + "</r>" + end)},
      {"10^6 namespace declarations", answer(envelope + "<soap:Body><r" + numbered(1000000, " xmlns:", "=\"u\"", nullptr) + ">" + result + "</r>" + end)},
      // Small answers that cost the parser many times their size, at their real sizes.
      {"10^5 attributes on the Envelope", answer(open + numbered(100000, " ", "=\"v\"", nullptr) + "><soap:Body><r>" + result + "</r>" + end)},
      {"10^5 namespace declarations on the Envelope", answer(open + numbered(100000, " xmlns:", "=\"u\"", nullptr) + "><soap:Body><r>" + result + "</r>" + end)},
      {"30,000 header entries, each declaring its own prefix", answer(envelope + "<soap:Header>" + numbered(30000, "<", ":e xmlns:", "=\"urn:x\"/>") + "</soap:Header><soap:Body><r>" + result + "</r>" + end)},
      {"a fault declaring 10^5 prefixes, with 5 MiB of faultstring (status 500)", answer(envelope + "<soap:Body><soap:Fault" + numbered(100000, " xmlns:", "=\"urn:", "\"") + "><faultcode>soap:Server</faultcode><faultstring>" + std::string(5u << 20, 'f') + "</faultstring></soap:Fault>" + end, "500 Internal Server Error")},
  };
  // Each shape that scales, at 1, 4 and 15 MiB.
  for (const std::size_t mib : {1u, 4u, 15u}) {
    const std::size_t fill = mib << 20;
    const std::string size = std::to_string(mib) + " MiB";
    const std::string filled(fill, 'v');
    shapes.push_back({"an element name of " + size, answer(envelope + "<soap:Body><r><" + std::string(fill, 'n') + "/>" + result + "</r>" + end)});
    shapes.push_back({size + " of text outside the fields", answer(envelope + std::string(fill, 't') + "<soap:Body><r>" + result + "</r>" + end)});
    shapes.push_back({size + " of text inside Available", answer(envelope + "<soap:Body><r><GetProductUpdateResult><Available>" + std::string(fill, 't') + "</Available></GetProductUpdateResult></r>" + end)});
    shapes.push_back({size + " of <a/> inside ProductVersion", answer(envelope + field + empties(fill) + fieldEnd + end)});
    shapes.push_back({"an attribute value of " + size + " inside ProductVersion", answer(envelope + field + "<x v=\"" + filled + "\"/>" + fieldEnd + end)});
    shapes.push_back({"an attribute value of " + size + " on the Envelope", answer(open + " v=\"" + filled + "\"><soap:Body><r>" + result + "</r>" + end)});
    shapes.push_back({"an attribute value of " + size + " in a header entry", answer(envelope + "<soap:Header><e v=\"" + filled + "\"/></soap:Header><soap:Body><r>" + result + "</r>" + end)});
    shapes.push_back({"an xsi:nil value of " + size + " on ProductVersion", answer(envelope + "<soap:Body><r><GetProductUpdateResult xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Available>true</Available><ProductVersion xsi:nil=\"" + filled + "\"/></GetProductUpdateResult></r>" + end)});
    shapes.push_back({"a namespace URI of " + size, answer(envelope + "<soap:Body><r xmlns:q=\"" + filled + "\">" + result + "</r>" + end)});
    shapes.push_back({"a comment of " + size, answer(envelope + "<!--" + std::string(fill, 'c') + "--><soap:Body><r>" + result + "</r>" + end)});
    shapes.push_back({"a faultstring of " + size + " (status 500)", answer(envelope + "<soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + std::string(fill, 'f') + "</faultstring></soap:Fault>" + end, "500 Internal Server Error")});
  }
  // Just past where expat's copy of an attribute value doubles to 16 MiB.
  shapes.push_back({"an attribute value of 8 MiB in a header entry", answer(envelope + "<soap:Header><e v=\"" + std::string(8u << 20, 'v') + "\"/></soap:Header><soap:Body><r>" + result + "</r>" + end)});
  shapes.push_back({"a 32 MiB string field (beyond the body cap)", answer(pemu::bench::ProductUpdateDocument(32u << 20))});
  return shapes;
}

int RunShapes(const Options& o) {
  if (o.host.empty()) {
    std::fprintf(stderr, "shapes needs --host path/to/pemu-query\n");
    return 2;
  }
  std::printf("| answer shape | answer | query | peak RSS of pemu-query, median (min–max) | "
              "peak ÷ answer | limit 3.5 × answer + 8 MiB | met |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  bool met = true;
  for (const Shape& shape : AmplifyingShapes()) {
    const double answerMiB = static_cast<double>(shape.answer.size()) / (1 << 20);
    std::vector<double> peaks;
    int exitCode = -1;
    {
      AnswerServer server(shape.answer, 2);
      RegistryFiles registry(server.Port());
      for (int r = 0; r < o.reps; ++r) {
        // These answers are refused or are faults: the host's exit code is not the point.
        const long kib = PeakOfHost(o.host, false, &exitCode);
        if (kib < 0) {
          std::fprintf(stderr, "pemu-query did not run for %s\n", shape.label.c_str());
          return 1;
        }
        peaks.push_back(kib / 1024.0);
      }
    }
    const double peak = Median(peaks);
    const double limit = 3.5 * answerMiB + 8;
    met = met && peak <= limit;
    std::printf("| %s | %.2f MiB | %s | %s MiB | %.2f | %.1f MiB | %s |\n", shape.label.c_str(), answerMiB,
                exitCode == 0 ? "read" : "failed", Spread(peaks, "%.1f").c_str(), peak / answerMiB, limit,
                peak <= limit ? "yes" : "no");
  }
  std::printf("\n%d runs per shape.\n", o.reps);
  return met ? 0 : 3;
}

int RunServe() {
  AnswerServer server(pemu::bench::HttpAnswerFor(pemu::bench::ProductUpdateDocument(8)), 2);
  std::printf("port %u\n", server.Port());
  std::fflush(stdout);
  for (;;) pause();
}

// The measured query lies between two failing look-ups of these names, so that a system-call
// trace of the whole run can be cut to it.
constexpr char kQueryBegins[] = ".pemu-bench-query-begins";
constexpr char kQueryEnds[] = ".pemu-bench-query-ends";

int RunOnce(const Options& o) {
  RegistryFiles registry(o.port);
  // Warm-up: first-use start-up (the socket layer, the loader's lazy bindings) is not a
  // query's cost.
  if (!ExportQuery(o.viaRecord) || !ExportQuery(o.viaRecord)) return 1;
  CALLGRIND_ZERO_STATS;
  ::access(kQueryBegins, F_OK);
  pemu::bench::StartCountingAllocations();
  const bool ok = ExportQuery(o.viaRecord);
  const long blocks = pemu::bench::StopCountingAllocations();
  ::access(kQueryEnds, F_OK);
  if (!ok) return 1;
  std::printf("allocations %ld\n", blocks);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: query_harness e2e|concurrency|memory|shapes|serve|once [options]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const Options o = ParseOptions(argc, argv);
  if (mode == "e2e") return RunEndToEnd(o);
  if (mode == "concurrency") return RunConcurrency(o);
  if (mode == "memory") return RunMemory(o);
  if (mode == "shapes") return RunShapes(o);
  if (mode == "serve") return RunServe();
  if (mode == "once") return RunOnce(o);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
