#pragma once

#include "OstrelHelper/Controller.h"
#include "OstrelKit/Helper/HelperProtocol.h"

#include <functional>
#include <optional>

#include <sys/types.h>

namespace ostrel {

// The daemon's answers to the three calls. The version is answered at once, on the caller's
// thread; the other two are carried over to the controller's control queue, where they are
// ordered with the ticks and with other clients' requests, and answered from there.
class Service {
 public:
  using Reply = std::function<void(HelperProtocol::Reply)>;

  explicit Service(Controller& controller) : controller_(controller) {}

  // Answers the request exactly once through reply (with the request's id).
  //  - version: HelperConstants::version().
  //  - setPolicy: no text once the policy is applied (the controller writes it at once) and
  //    saved; else the failure's text: the decoder's error, "invalid rpm" for a negative or NaN
  //    fixed speed, "no fan with id N", "invalid fan speed", a bad curve, "fan N: write failed:
  //    ..." or "could not save policies: ...".
  //  - policies: the policy map's JSON text ("{}" when it cannot be encoded), and the failsafe
  //    beside it while it holds the fans.
  // `caller` is the uid of the account that asked, whose policy lines are counted (Controller).
  void handle(const HelperProtocol::Request& request, Reply reply, std::optional<uid_t> caller = std::nullopt);

 private:
  Controller& controller_;
};

}  // namespace ostrel
