/*
 * Answers the version inside the call and posts the other two requests as jobs to the controller's
 * queue. Each job holds its own copies of the id or request and of the reply, because handle() may
 * have returned before it runs. A setPolicy job decodes, checks the speed, checks the fan and only
 * then applies; the first failure ends it with that failure's text.
 */
#include "OstrelHelper/Service.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyCoding.h"
#include "OstrelKit/Helper/HelperConstants.h"

#include <climits>

namespace ostrel {
namespace {

HelperProtocol::Reply answer(uint64_t id, std::optional<std::string> text) {
  return {.id = id, .text = std::move(text)};
}

}  // namespace

void Service::handle(const HelperProtocol::Request& request, Reply reply, std::optional<uid_t> caller) {
  using HelperProtocol::Call;
  switch (request.call) {
    case Call::version:
      reply(answer(request.id, HelperConstants::version()));
      return;
    case Call::policies:
      // The job captures this, so the Service and its controller must outlive it.
      controller_.queue().post([this, id = request.id, reply = std::move(reply)] {
        std::string text = "{}";
        try {
          text = PolicyCoding::encode(controller_.engine().policies());
        } catch (const std::exception&) {
          // An empty map stands in for one that cannot be written.
        }
        HelperProtocol::Reply answered = answer(id, text);
        answered.failsafe = controller_.failsafe();
        reply(std::move(answered));
      });
      return;
    case Call::setPolicy:
      controller_.queue().post([this, request, caller, reply = std::move(reply)] {
        FanPolicy policy;
        try {
          policy = PolicyCoding::decodePolicy(request.policy);
        } catch (const PolicyCoding::DecodingError& error) {
          reply(answer(request.id, error.what()));
          return;
        }
        // Written as a negation because NaN >= 0 is false: NaN is refused along with negative
        // speeds.
        if (auto fixed = policy.asFixed(); fixed && !(fixed->rpm >= 0)) {
          reply(answer(request.id, FanControlError::helper("invalid rpm").what()));
          return;
        }
        // Must precede the cast to int, which could turn a wider 4294967296 into fan 0.
        if (request.fan < -1 || request.fan > INT_MAX) {
          reply(answer(request.id, "no fan with id " + std::to_string(request.fan)));
          return;
        }
        try {
          controller_.setPolicy(policy, static_cast<int>(request.fan), caller);
        } catch (const std::exception& error) {
          reply(answer(request.id, error.what()));
          return;
        }
        reply(answer(request.id, std::nullopt));
      });
      return;
  }
}

}  // namespace ostrel
