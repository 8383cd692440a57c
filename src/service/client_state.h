// The class of the proxy's last failure. Nothing in the library reads it; it tells the
// failure classes apart for whoever inspects a proxy after a call (the tests, and
// pemu-query --verbose).
#pragma once

namespace pemu {

enum ClientState : int {
  CLIENT_OK = 0,                // constructed, or a call under way / succeeded
  CLIENT_READER_FAILED = 1,     // the XML reader could not be created or take the handler
  CLIENT_PARAMS_FAILED = 2,     // no header map, or the parse state could not be prepared
  CLIENT_WRITE_FAILED = 3,      // the request message could not be written
  // 4 is not used.
  CLIENT_TRANSPORT_FAILED = 5,  // the exchange (or its head) failed without a 500 status
  CLIENT_BAD_STATUS = 6,        // a complete answer other than 200 and 202
  CLIENT_SOAP_FAULT = 7,        // the exchange failed with status 500
  CLIENT_FAULT_UNREADABLE = 8,  // ... and its body did not read as a fault document
  CLIENT_EMPTY_ANSWER = 9,      // status 200 with an empty body
  CLIENT_PARSE_FAILED = 10,     // the answer did not read into the parameter record
};

// The names the case files and pemu-query use ("soap-fault"); null past the last.
inline const char* ClientStateName(int state) noexcept {
  static const char* const kNames[] = {
      "ok",          "reader-failed", "params-failed", "write-failed",     "unused",
      "transport",   "bad-status",    "soap-fault",    "fault-unreadable", "empty-answer",
      "parse-failed",
  };
  static_assert(sizeof kNames / sizeof *kNames == CLIENT_PARSE_FAILED + 1);
  return state >= 0 && state <= CLIENT_PARSE_FAILED ? kNames[state] : nullptr;
}

}  // namespace pemu
