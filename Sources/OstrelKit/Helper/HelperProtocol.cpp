/*
 * Turns requests, replies and notices into single JSON texts and back, checking a field's type
 * before its value is used. Selector names stand for the calls on the wire, so encoder and decoder
 * share the same three constants. The id ties a reply to its request, while id 0 with a notice's
 * key marks a message that answers nothing, so a receiver can try noticeIn before decodeReply. No
 * state is kept between calls. The decoders report a bad field by throwing Malformed, where
 * noticeIn and idOf return nothing.
 */
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ostrel::HelperProtocol {
namespace {

constexpr std::string_view versionSelector = "versionWithReply:";
constexpr std::string_view setPolicySelector = "setPolicyWithFan:policy:reply:";
constexpr std::string_view policiesSelector = "policiesWithReply:";

nlohmann::json parseObject(std::string_view message, const char* what) {
  auto json = JsonText::parse(message);
  if (!json.is_object()) throw Malformed(std::string("malformed ") + what + ": not a JSON object");
  return json;
}

// Only a non-negative whole number passes: the parser stores 7 as unsigned, but -7 as signed and
// 7.0 as floating point, so both are refused.
uint64_t idIn(const nlohmann::json& json, const char* what) {
  auto id = json.find("id");
  if (id == json.end() || !id->is_number_unsigned())
    throw Malformed(std::string("malformed ") + what + ": no id");
  return id->get<uint64_t>();
}

}  // namespace

std::string_view selector(Call call) {
  switch (call) {
    case Call::version:
      return versionSelector;
    case Call::setPolicy:
      return setPolicySelector;
    case Call::policies:
      return policiesSelector;
  }
  // Reached only for a value outside the enum.
  return {};
}

std::string encode(const Request& request) {
  nlohmann::json json{{"id", request.id}, {"call", selector(request.call)}};
  if (request.call == Call::setPolicy) {
    json["fan"] = request.fan;
    json["policy"] = request.policy;
  }
  // Bytes that are not valid UTF-8 become U+FFFD here; the default handler would throw instead.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encode(const Reply& reply) {
  nlohmann::json json{{"id", reply.id}};
  // An error wins over text. Absent text is written as null, so that decodeReply can tell success
  // without text from a missing key.
  if (reply.error)
    json["error"] = *reply.error;
  else
    json["reply"] = reply.text ? nlohmann::json(*reply.text) : nlohmann::json(nullptr);
  if (reply.failsafe) {
    json["failsafe"] = {{"ceiling", reply.failsafe->ceiling},
                        {"resumeBelow", reply.failsafe->resumeBelow},
                        {"coolDown", reply.failsafe->coolDown},
                        {"cooled", reply.failsafe->cooled}};
  }
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encode(const Notice& notice) {
  // Once written as text, this 0 is parsed back as unsigned, which noticeIn requires.
  nlohmann::json json{{"id", 0}};
  if (notice.refused) json["refused"] = *notice.refused;
  if (notice.checking) json["checking"] = true;
  if (notice.hold) json["hold"] = *notice.hold;
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Notice> noticeIn(std::string_view message) {
  nlohmann::json json;
  try {
    json = JsonText::parse(message);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  auto id = json.find("id");
  if (id == json.end() || !id->is_number_unsigned() || id->get<uint64_t>() != 0) return std::nullopt;
  // One kind is returned, tried in the order refused, checking, hold: a message with both refused
  // and hold yields only refused. A false checking says nothing and falls through, while a false
  // hold is a notice of its own: the hold ended.
  if (auto refused = json.find("refused"); refused != json.end() && refused->is_string())
    return Notice{.refused = refused->get<std::string>()};
  if (auto checking = json.find("checking"); checking != json.end() && checking->is_boolean() && checking->get<bool>())
    return Notice{.checking = true};
  if (auto hold = json.find("hold"); hold != json.end() && hold->is_boolean()) return Notice{.hold = hold->get<bool>()};
  return std::nullopt;
}

std::optional<uint64_t> idOf(std::string_view message) {
  auto json = JsonText::parse(message);
  if (!json.is_object()) return std::nullopt;
  auto id = json.find("id");
  if (id == json.end() || !id->is_number_unsigned()) return std::nullopt;
  return id->get<uint64_t>();
}

Request decodeRequest(std::string_view message) {
  auto json = parseObject(message, "request");
  Request request;
  request.id = idIn(json, "request");
  auto call = json.find("call");
  if (call == json.end() || !call->is_string()) throw Malformed("malformed request: no call");
  auto name = call->get<std::string>();
  if (name == versionSelector) {
    request.call = Call::version;
  } else if (name == policiesSelector) {
    request.call = Call::policies;
  } else if (name == setPolicySelector) {
    request.call = Call::setPolicy;
    auto fan = json.find("fan");
    // A non-negative number is stored as unsigned and could wrap in the conversion below:
    // 9223372036854775808 would become -9223372036854775808. -1 is stored as signed and passes;
    // whether such a fan exists is not checked here.
    if (fan == json.end() || !fan->is_number_integer() ||
        (fan->is_number_unsigned() && fan->get<uint64_t>() > uint64_t(INT64_MAX))) {
      throw Malformed("malformed request: fan is not an integer");
    }
    request.fan = fan->get<int64_t>();
    auto policy = json.find("policy");
    if (policy == json.end() || !policy->is_string()) throw Malformed("malformed request: no policy");
    request.policy = policy->get<std::string>();
  } else {
    throw Malformed("malformed request: unknown call " + name);
  }
  return request;
}

Reply decodeReply(std::string_view message) {
  auto json = parseObject(message, "reply");
  Reply reply;
  reply.id = idIn(json, "reply");
  // An error ends the decoding, so a reply text or failsafe beside it is ignored.
  if (auto error = json.find("error"); error != json.end()) {
    if (!error->is_string()) throw Malformed("malformed reply: error is not text");
    reply.error = error->get<std::string>();
    return reply;
  }
  auto text = json.find("reply");
  if (text == json.end()) throw Malformed("malformed reply: no reply");
  if (text->is_string())
    reply.text = text->get<std::string>();
  else if (!text->is_null())
    throw Malformed("malformed reply: reply is not text");
  if (auto failsafe = json.find("failsafe"); failsafe != json.end()) {
    // Called only after the object check below. The values are read in the order they are listed
    // there, so the first bad key is the one named.
    auto number = [&](const char* key) {
      auto found = failsafe->find(key);
      if (found == failsafe->end() || !found->is_number() || !std::isfinite(found->get<double>()))
        throw Malformed(std::string("malformed reply: failsafe has no ") + key);
      return found->get<double>();
    };
    if (!failsafe->is_object()) throw Malformed("malformed reply: failsafe is not an object");
    reply.failsafe = Failsafe{.ceiling = number("ceiling"),
                              .resumeBelow = number("resumeBelow"),
                              .coolDown = number("coolDown"),
                              .cooled = number("cooled")};
  }
  return reply;
}

}  // namespace ostrel::HelperProtocol
