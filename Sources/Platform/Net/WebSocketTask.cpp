/*
 * Runs one WebSocket client connection on a thread of its own, driven by an Asio loop. The public
 * methods only post work to that loop, so the connection's state needs no lock and callbacks run
 * on the connection's thread. Control passes from name lookup through connecting, an optional peer
 * check and the handshake to the open state, where at most one write and one read are in flight.
 * The first reason for ending is kept and given to whatever still waits and to later calls. The
 * destructor blocks until the loop has stopped.
 */
#include "Platform/Net/WebSocketTask.h"

#include <deque>
#include <thread>
#include <utility>  // before Asio, whose coroutine header (Boost 1.74) uses std::exchange unannounced
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace ostrel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

bool isLoopback(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

}  // namespace

struct WebSocketTask::Impl {
  using SendDone = std::function<void(std::optional<std::string>)>;
  // Moves forward only. A connection counts as ended as soon as a close handshake begins, although
  // its socket is still in use then.
  enum class State { connecting, open, ended };

  Impl(Url url, Options options) : url(std::move(url)), options(std::move(options)) {}

  Url url;
  Options options;
  asio::io_context io;
  // Keeps run() from returning while no operation is pending, as when an open connection has
  // nothing to read or write.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::resolver resolver{io};
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer incoming;

  // Touched only on the connection's thread.
  State state = State::connecting;
  std::string failure;
  // A deque, because a write in flight refers to the front string: adding or removing at the back
  // leaves that string where it is.
  std::deque<std::pair<std::string, SendDone>> outbox;
  bool writing = false;
  std::function<void(Received)> pendingReceive;
  bool reading = false;
  bool closing = false;     // a close handshake is under way
  bool destroying = false;  // the owner is going away
  bool finished = false;    // the connection is dropped for good
  asio::steady_timer closeTimer{io};
  std::thread thread;

  void start() {
    if (url.scheme != "ws") return end("unsupported address scheme \"" + url.scheme + "\"");
    if (!url.host) return end("the address names no host");
    const std::string port = std::to_string(url.port.value_or(80));
    resolver.async_resolve(*url.host, port,
                           [this](beast::error_code error, tcp::resolver::results_type found) {
                             // Cancelling cannot recall a handler that is already queued, so each
                             // step checks that the connection has not ended meanwhile.
                             if (state == State::ended) return;
                             if (error) return end(error.message());
                             std::vector<tcp::endpoint> candidates;
                             for (const auto& entry : found) {
                               if (!options.loopbackOnly || isLoopback(entry.endpoint().address())) {
                                 candidates.push_back(entry.endpoint());
                               }
                             }
                             if (candidates.empty()) return end("not a loopback address");
                             connect(std::move(candidates));
                           });
  }

  void connect(std::vector<tcp::endpoint> candidates) {
    auto& stream = beast::get_lowest_layer(ws);
    // One deadline for trying all candidates and for the handshake after them; the name lookup is
    // already over and does not count.
    stream.expires_after(options.connectTimeout);
    stream.async_connect(candidates, [this](beast::error_code error, const tcp::endpoint&) {
      if (state == State::ended) return;
      if (error) return end(error.message());
      if (options.checkPeer) {
        beast::error_code ignored;
        const auto& socket = beast::get_lowest_layer(ws).socket();
        const auto local = socket.local_endpoint(ignored);
        const auto remote = socket.remote_endpoint(ignored);
        const Endpoints ends{local.address().to_string(), local.port(), remote.address().to_string(),
                             remote.port()};
        if (auto refusal = options.checkPeer(ends)) return end(*refusal);
      }
      handshake();
    });
  }

  void handshake() {
    ws.read_message_max(options.maximumMessageSize);
    std::string host = *url.host;
    // Url keeps an IPv6 literal without brackets, but the Host header needs them: "::1" with port
    // 9222 becomes "[::1]:9222".
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    host += ":" + std::to_string(url.port.value_or(80));
    ws.async_handshake(host, url.target, [this](beast::error_code error) {
      if (state == State::ended) return;
      if (error) return end(error.message());
      // The connect deadline would otherwise cut off the open connection. Beast's suggested client
      // settings take over, which set no idle limit.
      beast::get_lowest_layer(ws).expires_never();
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      state = State::open;
      // Starts whatever send() and receive() left waiting during the connection set-up.
      write();
      read();
    });
  }

  // Sends the oldest message if nothing stands in the way. Beast allows one write at a time, so
  // each completion calls this again until the outbox is empty.
  void write() {
    if (state != State::open || writing || outbox.empty()) return;
    writing = true;
    ws.text(true);
    ws.async_write(asio::buffer(outbox.front().first), [this](beast::error_code error, std::size_t) {
      writing = false;
      auto done = std::move(outbox.front().second);
      // Removed before end() can run, since failWaiting() would otherwise report this message a
      // second time.
      outbox.pop_front();
      if (error) {
        // After a cancel or shutdown the caller gets that reason, not the socket error it led to.
        const std::string reason = state == State::ended ? failure : error.message();
        done(reason);
        return end(reason);
      }
      done(std::nullopt);
      write();
    });
  }

  // Reads one message per receive(), so further messages are not taken in until somebody asks for
  // them.
  void read() {
    if (state != State::open || reading || !pendingReceive) return;
    reading = true;
    ws.async_read(incoming, [this](beast::error_code error, std::size_t) {
      reading = false;
      auto done = std::move(pendingReceive);
      pendingReceive = nullptr;
      if (error) {
        // Called before the callback so that failure is set; if the connection had already ended,
        // the earlier reason stands.
        end(error.message());
        done(Received{std::nullopt, failure});
        return;
      }
      Message message{ws.got_binary(), beast::buffers_to_string(incoming.data())};
      // Emptied because async_read appends: the next message would otherwise begin with this one.
      incoming.consume(incoming.size());
      done(Received{std::move(message), {}});
    });
  }

  // Ends the connection for good with `reason`. Handlers of operations still in flight are called
  // by those operations when they fail; everything merely waiting is failed here.
  void end(const std::string& reason) {
    if (state == State::ended) return;
    state = State::ended;
    failure = reason;
    drop();
    failWaiting();
  }

  // Closes the socket, which makes every operation still in flight fail at once.
  void drop() {
    resolver.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  void failWaiting() {
    // The message being written stays until its own handler reports it.
    while (outbox.size() > (writing ? 1u : 0u)) {
      // Taken from the back, so waiting messages fail newest first and the front one, perhaps in
      // flight, is reached last.
      auto done = std::move(outbox.back().second);
      outbox.pop_back();
      done(failure);
    }
    if (pendingReceive && !reading) {
      auto done = std::move(pendingReceive);
      pendingReceive = nullptr;
      done(Received{std::nullopt, failure});
    }
  }

  void close(std::uint16_t code) {
    // There is no WebSocket session to close yet, so the socket is simply dropped.
    if (state == State::connecting) return end("cancelled");
    if (state != State::open) return;
    // Set before the close frame goes out, so no new read or write starts during the handshake and
    // later calls fail at once.
    state = State::ended;
    failure = "cancelled";
    failWaiting();
    closing = true;
    ws.async_close(websocket::close_reason(code), [this](beast::error_code) {
      closing = false;
      drop();
      if (destroying) finish();
    });
  }

  // The owner is going away: fail what waits, give a close handshake under way a moment to
  // finish, then drop the connection and stop the thread.
  void shutDown() {
    destroying = true;
    if (state != State::ended) {
      state = State::ended;
      failure = "closed";
      failWaiting();
    }
    // Without an earlier cancel() the socket is dropped here with no close handshake.
    if (!closing) return finish();
    closeTimer.expires_after(std::chrono::seconds(1));
    closeTimer.async_wait([this](beast::error_code) { finish(); });
  }

  // The close handler, the timer and shutDown() can all lead here; only the first call acts, and
  // cancelling the timer queues one more that returns at once.
  void finish() {
    if (finished) return;
    finished = true;
    closeTimer.cancel();
    drop();  // fails every operation in flight; their handlers are queued now and run first
    asio::post(io, [this] { io.stop(); });
  }
};

WebSocketTask::WebSocketTask(Url url, Options options)
    : impl_(std::make_unique<Impl>(std::move(url), std::move(options))) {
  // Queued before the thread exists, so start() runs ahead of anything the owner posts.
  asio::post(impl_->io, [impl = impl_.get()] { impl->start(); });
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// Must not run inside one of the callbacks: the connection's thread would be joining itself.
WebSocketTask::~WebSocketTask() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->shutDown(); });
  // Released only once shutDown() is queued, so the loop cannot run out of work before it.
  impl_->work.reset();
  impl_->thread.join();
}

void WebSocketTask::send(std::string text, std::function<void(std::optional<std::string>)> done) {
  asio::post(impl_->io, [impl = impl_.get(), text = std::move(text), done = std::move(done)]() mutable {
    if (impl->state == Impl::State::ended) return done(impl->failure);
    // Accepted while still connecting too; write() leaves it queued until the connection is open.
    impl->outbox.emplace_back(std::move(text), std::move(done));
    impl->write();
  });
}

void WebSocketTask::receive(std::function<void(Received)> done) {
  asio::post(impl_->io, [impl = impl_.get(), done = std::move(done)]() mutable {
    if (impl->state == Impl::State::ended) return done(Received{std::nullopt, impl->failure});
    impl->pendingReceive = std::move(done);
    impl->read();
  });
}

void WebSocketTask::cancel(std::uint16_t closeCode) {
  asio::post(impl_->io, [impl = impl_.get(), closeCode] { impl->close(closeCode); });
}

}  // namespace ostrel
