#include "Platform/Net/LoopbackHttp.h"

#include <algorithm>
#include <utility>  // before Asio, whose coroutine header (Boost 1.74) uses std::exchange unannounced

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace ostrel::LoopbackHttp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request target that cannot leave the request line: a path of visible characters.
bool plainPath(const std::string& target) {
  return target.starts_with("/") && std::all_of(target.begin(), target.end(), [](char c) {
           return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) != 0x7f;
         });
}

}  // namespace

Response get(std::uint16_t port, const std::string& target, const Options& options) {
  if (port == 0) return {std::nullopt, "no port"};
  if (!plainPath(target)) return {std::nullopt, "not a path: " + target};

  // Everything runs on this thread's own loop; the stream's expiry bounds the whole exchange.
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, (options.v6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port));
  request.set(http::field::connection, "close");
  http::response_parser<http::string_body> parser;
  parser.body_limit(options.maximumBodySize);
  Response response;

  const auto close = [&] {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close();
  };
  const auto fail = [&](const std::string& why) {
    response.error = why;
    close();
  };
  stream.expires_after(options.timeout);
  const tcp::endpoint address(options.v6 ? asio::ip::address(asio::ip::address_v6::loopback())
                                         : asio::ip::address(asio::ip::address_v4::loopback()),
                              port);
  stream.async_connect(address, [&](beast::error_code error) {
    if (error) return fail(error.message());
    if (options.checkPeer) {
      beast::error_code ignored;
      const auto local = stream.socket().local_endpoint(ignored);
      const auto remote = stream.socket().remote_endpoint(ignored);
      const WebSocketTask::Endpoints ends{local.address().to_string(), local.port(),
                                          remote.address().to_string(), remote.port()};
      if (auto refusal = options.checkPeer(ends)) return fail(*refusal);
    }
    http::async_write(stream, request, [&](beast::error_code error, std::size_t) {
      if (error) return fail(error.message());
      // The header first: Beast 1.74 checks a Content-Length against the body limit only when
      // the header is parsed apart from any body bytes that came with it.
      http::async_read_header(stream, buffer, parser, [&](beast::error_code error, std::size_t) {
        if (error) return fail(error.message());
        http::async_read(stream, buffer, parser, [&](beast::error_code error, std::size_t) {
          if (error) return fail(error.message());
          response.reply = Response::Reply{parser.get().result_int(), parser.get().body()};
          close();
        });
      });
    });
  });
  io.run();
  return response;
}

}  // namespace ostrel::LoopbackHttp
