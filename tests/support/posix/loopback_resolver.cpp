/*
 * Answers DNS queries from one thread on a loopback UDP socket, and points the calling thread's
 * resolver state at that socket. A query's header and question are copied back with the response
 * fields patched in, followed by at most one address record. The server must be constructed first,
 * because the scoped resolver reads its port. The server's destructor sets the stop flag and joins
 * the thread before closing the socket that thread polls.
 */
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

}  // namespace

LoopbackResolver::LoopbackResolver(std::string ipv6, std::string ipv4, bool silent)
    : ipv6_(std::move(ipv6)), ipv4_(std::move(ipv4)), silent_(silent) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    return;
  }
  port_ = ntohs(at.sin_port);
  thread_ = TestThread([this] { Serve(); });
}

LoopbackResolver::~LoopbackResolver() {
  stop_ = true;
  thread_.Join();
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackResolver::Serve() {
  unsigned char query[512];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
    // A DNS header is 12 bytes; anything shorter is dropped uncounted.
    if (n < 12) continue;
    ++queries_;
    if (silent_) continue;
    // The question ends after its name (labels up to a zero byte), type and class.
    std::size_t end = 12;
    while (end < static_cast<std::size_t>(n) && query[end] != 0) end += query[end] + 1u;
    // Steps over the zero byte, type and class: for the name a.b the loop stops at 16, end becomes
    // 21 and the type sits at 17.
    end += 5;
    if (end > static_cast<std::size_t>(n)) continue;
    const unsigned type = query[end - 4] << 8 | query[end - 3];
    std::string records;
    unsigned count = 0;
    unsigned char address[16];
    if (type == 28 && !ipv6_.empty() && ::inet_pton(AF_INET6, ipv6_.c_str(), address) == 1) {
      PutRecord(&records, 28, address, 16);
      ++count;
    }
    if (type == 1 && !ipv4_.empty() && ::inet_pton(AF_INET, ipv4_.c_str(), address) == 1) {
      PutRecord(&records, 1, address, 4);
      ++count;
    }
    // Cutting at the question's end drops any additional records the query carried, so their count
    // is zeroed below with the authority count.
    std::string answer(reinterpret_cast<const char*>(query), end);
    answer[2] = static_cast<char>(0x81);  // a response, recursion desired
    answer[3] = static_cast<char>(0x80);  // recursion available, no error
    answer[6] = 0;
    answer[7] = static_cast<char>(count);
    std::memset(&answer[8], 0, 4);
    answer += records;
    ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
  }
}

ScopedThreadResolver::ScopedThreadResolver(const LoopbackResolver& server) {
  ::res_init();
  // glibc keeps _res per thread, so other threads keep their own servers; res_init came first
  // because it would overwrite these fields.
  _res.nscount = 1;
  _res.nsaddr_list[0].sin_family = AF_INET;
  _res.nsaddr_list[0].sin_port = htons(server.Port());
  _res.nsaddr_list[0].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  _res.dnsrch[0] = nullptr;
}

ScopedThreadResolver::~ScopedThreadResolver() { ::res_init(); }

}  // namespace pemu::test
