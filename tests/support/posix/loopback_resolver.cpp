#include "support/posix/loopback_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pemu::test {
namespace {

// DNS fields are big-endian: 28 goes out as 00 1C.
void Put16(std::string* out, unsigned value) {
  out->push_back(static_cast<char>(value >> 8));
  out->push_back(static_cast<char>(value & 0xFF));
}

// One answer record for the question's name (a pointer to it at offset 12).
void PutRecord(std::string* out, unsigned type, const void* address, unsigned length) {
  Put16(out, 0xC00C);
  Put16(out, type);
  Put16(out, 1);  // IN
  // The 32-bit TTL goes out as two halves, 0 and 60, which makes 60 seconds.
  Put16(out, 0);
  Put16(out, 60);  // TTL
  Put16(out, length);
  out->append(static_cast<const char*>(address), length);
}

constexpr unsigned kTypeA = 1;
constexpr unsigned kTypeAaaa = 28;

}  // namespace

LoopbackResolver::LoopbackResolver(std::string ipv6, std::string ipv4, Answers answers)
    : ipv6_(std::move(ipv6)), ipv4_(std::move(ipv4)), answers_(answers) {
  // The resolver asks over TCP at the same port a truncated answer came from; a port whose
  // TCP side is taken is given up for another.
  for (int attempt = 0; attempt < 16 && port_ == 0; ++attempt) {
    if (fd_ >= 0) ::close(fd_);
    if (tcp_ >= 0) ::close(tcp_);
    tcp_ = -1;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      continue;
    }
    if (answers_ == Answers::kTruncated) {
      tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      if (tcp_ < 0 || ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
          ::bind(tcp_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
          ::listen(tcp_, 8) != 0) {
        continue;
      }
    }
    port_ = ntohs(at.sin_port);
  }
  if (port_ != 0) thread_ = TestThread([this] { Serve(); });
}

LoopbackResolver::~LoopbackResolver() {
  stop_ = true;
  thread_.Join();
  if (fd_ >= 0) ::close(fd_);
  if (tcp_ >= 0) ::close(tcp_);
}

void LoopbackResolver::Serve() {
  unsigned char query[512];
  std::vector<int> held;  // TCP connections taken and never answered
  while (!stop_) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {tcp_, POLLIN, 0}};
    if (::poll(p, tcp_ >= 0 ? 2 : 1, 50) <= 0) continue;
    if (tcp_ >= 0 && (p[1].revents & POLLIN) != 0) {
      const int c = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        held.push_back(c);
        ++queries_;
      }
    }
    if ((p[0].revents & POLLIN) == 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
    if (n < 12) continue;
    ++queries_;
    if (answers_ == Answers::kNone) continue;
    // The question ends after its name (labels up to a zero byte), type and class.
    std::size_t end = 12;
    while (end < static_cast<std::size_t>(n) && query[end] != 0) end += query[end] + 1u;
    end += 5;
    if (end > static_cast<std::size_t>(n)) continue;
    const unsigned type = query[end - 4] << 8 | query[end - 3];
    if (answers_ == Answers::kAOnly && type == kTypeAaaa) continue;
    std::string records;
    unsigned count = 0;
    unsigned char address[16];
    if (answers_ != Answers::kTruncated) {
      if (type == kTypeAaaa && !ipv6_.empty() &&
          ::inet_pton(AF_INET6, ipv6_.c_str(), address) == 1) {
        PutRecord(&records, kTypeAaaa, address, 16);
        ++count;
      }
      if (type == kTypeA && !ipv4_.empty() && ::inet_pton(AF_INET, ipv4_.c_str(), address) == 1) {
        PutRecord(&records, kTypeA, address, 4);
        ++count;
      }
    }
    std::string answer(reinterpret_cast<const char*>(query), end);
    // A response, recursion desired; truncated when so asked.
    answer[2] = static_cast<char>(answers_ == Answers::kTruncated ? 0x83 : 0x81);
    answer[3] = static_cast<char>(0x80);  // recursion available, no error
    answer[6] = 0;
    answer[7] = static_cast<char>(count);
    std::memset(&answer[8], 0, 4);
    answer += records;
    ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
  }
  for (const int c : held) ::close(c);
}

ScopedThreadResolver::ScopedThreadResolver(const LoopbackResolver& server)
    : ScopedThreadResolver(ThreadResolverSettings{{&server}, {}, 5, 2, 0}) {}

ScopedThreadResolver::ScopedThreadResolver(const ThreadResolverSettings& settings)
    : search_(settings.search) {
  ::res_init();
  int count = 0;
  for (const LoopbackResolver* server : settings.servers) {
    if (count == MAXNS) break;
    _res.nsaddr_list[count].sin_family = AF_INET;
    _res.nsaddr_list[count].sin_port = htons(server->Port());
    _res.nsaddr_list[count].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ++count;
  }
  _res.nscount = count;
  int names = 0;
  for (const std::string& domain : search_) {
    if (names == MAXDNSRCH) break;
    _res.dnsrch[names++] = const_cast<char*>(domain.c_str());
  }
  _res.dnsrch[names] = nullptr;
  _res.retrans = settings.timeoutSeconds;
  _res.retry = settings.attempts;
  _res.options |= settings.options;
}

ScopedThreadResolver::~ScopedThreadResolver() { ::res_init(); }

}  // namespace pemu::test
