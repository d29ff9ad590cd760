// What the service shows of itself: one record, rendered as the status file
// (JSON), the metrics file (Prometheus text exposition format, for
// node_exporter's textfile collector) and the service manager's STATUS= line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/wire.h"

namespace zv::tools::cli {

struct ServiceStatus {
  struct Note {
    std::string text;         // UTF-8
    std::int64_t time = 0;    // seconds since 1970: send time of a message, arrival of an error
    int kind = 0, delay = 0;  // messages only
  };

  std::string state = "Idle";  // the engine's state name, or "Unbound" while the port cannot be bound
  std::int64_t since = 0;      // seconds since 1970 of the last state change
  std::string server;          // "ADDR:PORT"
  std::string login;           // UTF-8
  std::int64_t retryAt = 0;    // seconds since 1970 of the next connect attempt the service waits for; 0: none

  bool haveStat = false;          // a keep-alive has arrived since the start
  protocol::StatRecord stat{};    // figures of the last keep-alive
  std::int64_t statTime = 0;      // its arrival
  std::array<std::string, protocol::kDirCount> names;  // direction names, UTF-8

  std::optional<Note> lastMessage, lastError;
  std::int64_t messages = 0;  // server messages since the start
  std::int64_t connects = 0;  // sessions opened (first keep-alive) since the start
  std::int64_t refusals = 0;  // refusals (ERR, wrong password, update needed) since the start
};

// Every state name the status can carry, in the order the metrics list them.
inline constexpr const char* kServiceStates[] = {"Unbound", "Idle", "SynSent", "Connected", "DisconnSynSent",
                                                 "DisconnAckSent"};

// One JSON object and a newline.
std::string StatusJson(const ServiceStatus& s);
// The exposition text: HELP and TYPE lines, every metric named zelvaro_...
std::string StatusMetrics(const ServiceStatus& s);
// One line for the service manager: the state and, connected, money and
// prepaid traffic; waiting, when the next try comes (`now`: seconds since 1970).
std::string StatusLine(const ServiceStatus& s, std::int64_t now);

}  // namespace zv::tools::cli
