#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

// The messages of the helper link, shared by the client and the daemon. Each message is one
// JSON object in a MessageFrame:
//
//   {"id":7,"call":"setPolicyWithFan:policy:reply:","fan":-1,"policy":"{\"fixed\":{\"rpm\":\"inf\"}}"}
//   {"id":7,"reply":null}            {"id":8,"reply":"1/1.1.13"}        {"id":9,"error":"..."}
//
// The policy travels as the text of its JSON form (PolicyCoding), as bytes would; policiesWithReply:
// answers with the text of the policy map. `error` answers a request that could not be decoded.
namespace HelperProtocol {

enum class Call { version, setPolicy, policies };

// The largest request the daemon reads; a larger one makes it close the connection, so the client
// never sends one. A curve of FanCurve::mostPoints points fits, whatever its numbers.
inline constexpr std::size_t largestRequest = std::size_t{64} << 10;

// "versionWithReply:", "setPolicyWithFan:policy:reply:", "policiesWithReply:".
std::string_view selector(Call call);

struct Request {
  uint64_t id = 0;
  Call call = Call::version;
  int64_t fan = 0;          // setPolicy only: a fan index from 0, or -1 for every fan
  std::string policy = {};  // setPolicy only: the policy's JSON text
  bool operator==(const Request&) const = default;
};

// The failsafe while it holds the fans, beside the policies' reply, so that the pages can say
// what the fans do: its ceiling and resume point (°C), its cool-down and how much of it has
// passed (seconds). A key of its own in the reply, which a client that does not know it passes
// over: {"failsafe":{"ceiling":110,"coolDown":60,"cooled":12.5,"resumeBelow":100},"id":3,"reply":"{}"}
struct Failsafe {
  double ceiling = 0;
  double resumeBelow = 0;
  double coolDown = 0;
  double cooled = 0;
  bool operator==(const Failsafe&) const = default;
};

struct Reply {
  uint64_t id = 0;
  std::optional<std::string> text = std::nullopt;  // the reply's text or bytes; absent is "no text" (success)
  std::optional<std::string> error = std::nullopt;  // the request was malformed; the reason
  std::optional<Failsafe> failsafe = std::nullopt;  // policies only: the failsafe holds
  bool operator==(const Reply&) const = default;
};

// What the daemon says of a caller's connection itself, answering no request (id 0): why it
// refuses the caller, just before it closes the connection, or that it is still reading the
// caller's program (about once a second while the reading goes on); and, to every caller it
// admitted, that its failsafe began or ended holding the fans, so that the pages say so at once
// whatever their own pace of asking:
//
//   {"id":0,"refused":"runs with LD_PRELOAD set"}      {"checking":true,"id":0}      {"hold":true,"id":0}
struct Notice {
  std::optional<std::string> refused = std::nullopt;
  bool checking = false;
  std::optional<bool> hold = std::nullopt;
  bool operator==(const Notice&) const = default;
};

// A message that is not one of ours; what() says why ("malformed request: no call").
class Malformed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string encode(const Request& request);
std::string encode(const Reply& reply);
std::string encode(const Notice& notice);
// The notice a message of the daemon's holds; absent when it is a reply (or not one of ours).
std::optional<Notice> noticeIn(std::string_view message);
// Both throw Malformed. A request's id is read first, so even a bad request can be answered under
// its id when it has one (idOf).
Request decodeRequest(std::string_view message);
Reply decodeReply(std::string_view message);
std::optional<uint64_t> idOf(std::string_view message);

}  // namespace HelperProtocol
}  // namespace ostrel
