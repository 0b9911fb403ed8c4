/*
 * Talks XCB over the connection Qt already holds, and gives nulls, zeros or empty lists when Qt is
 * not on X. A property is read by turning its name into an atom and then waiting for the server's
 * reply, while messages to the window manager may sit in the output buffer until flush(). Interned
 * atoms are kept in a static map without a lock, so calls belong on one thread. The server's time
 * is the exception to the shared connection: it is fetched over a short-lived one.
 */
#include "OstrelApp/Widgets/Support/XDesktop.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace ostrel::XDesktop {
namespace {

xcb_connection_t* connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// The first root in the connection's setup, so that root(), rootSize() and the window made by
// serverTime() agree on one screen.
xcb_screen_t* firstScreen(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

// XCB allocates each reply with malloc and leaves it to the caller, hence free() as the deleter.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> own(Reply* reply) {
  return Owned<Reply>(reply, &std::free);
}

// The values of a property whose reply has come.
std::vector<std::uint32_t> valuesOf(xcb_get_property_reply_t* reply) {
  // A null reply means the request failed, for instance because the window is gone; a property the
  // window lacks comes back with type NONE. Other formats hold 8-bit or 16-bit items, which must
  // not be read as 32-bit ones.
  if (reply == nullptr || reply->format != 32 || reply->type == XCB_ATOM_NONE) return {};
  const auto* begin = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  // The length is in bytes: 16 bytes make 4 values. They are copied into the vector, so the reply
  // may be freed afterwards.
  const int count = xcb_get_property_value_length(reply) / 4;
  return {begin, begin + std::max(0, count)};
}

// At most this many 32-bit values of any one property: more than any hint of these has.
constexpr std::uint32_t longestProperty = 4096;

}  // namespace

bool available() {
  return connection() != nullptr;
}

xcb_window_t root() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return XCB_WINDOW_NONE;
  return firstScreen(c)->root;
}

std::pair<double, double> rootSize() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return {0, 0};
  const xcb_screen_t* screen = firstScreen(c);
  return {double(screen->width_in_pixels), double(screen->height_in_pixels)};
}

xcb_atom_t atom(const char* name) {
  static std::map<std::string, xcb_atom_t> known;
  xcb_connection_t* c = connection();
  if (c == nullptr) return XCB_ATOM_NONE;
  // An atom keeps its number as long as the server runs, so each name costs one round trip. A
  // failed answer is not stored, and the next call asks again.
  if (auto found = known.find(name); found != known.end()) return found->second;
  auto reply =
      own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  if (value != XCB_ATOM_NONE) known.emplace(name, value);
  return value;
}

std::vector<std::uint32_t> values(xcb_window_t window, xcb_atom_t property) {
  xcb_connection_t* c = connection();
  if (c == nullptr || window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE) return {};
  // The null error pointer makes XCB drop an error such as a bad window, leaving a null reply that
  // valuesOf() turns into an empty list.
  auto reply = own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longestProperty), nullptr));
  return valuesOf(reply.get());
}

bool supported(const char* name) {
  const xcb_atom_t wanted = atom(name);
  // Read anew at each call, so a window manager that was started or replaced meanwhile is taken
  // into account.
  const std::vector<std::uint32_t> hints = values(root(), atom("_NET_SUPPORTED"));
  return wanted != XCB_ATOM_NONE && std::find(hints.begin(), hints.end(), wanted) != hints.end();
}

std::vector<StrutProperties> struts() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return {};
  const xcb_window_t top = root();
  // The window manager's clients (a dock among them, wherever the manager put it), and the root
  // window's own children (a dock without a window manager, or one it leaves unmanaged).
  std::set<xcb_window_t> windows;
  // The set keeps a window that is both a client and a direct child of the root from being
  // reported twice.
  for (std::uint32_t window : values(top, atom("_NET_CLIENT_LIST"))) windows.insert(window);
  if (auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr))) {
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    windows.insert(children, children + xcb_query_tree_children_length(tree.get()));
  }
  const xcb_atom_t partialAtom = atom("_NET_WM_STRUT_PARTIAL"), wholeAtom = atom("_NET_WM_STRUT");
  // Every question goes out before the first answer is waited for: one round trip in all.
  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t partial, whole;
  };
  std::vector<Asked> asked;
  asked.reserve(windows.size());
  for (xcb_window_t window : windows)
    asked.push_back({xcb_get_window_attributes(c, window),
                     xcb_get_property(c, 0, window, partialAtom, XCB_ATOM_CARDINAL, 0, 12),
                     xcb_get_property(c, 0, window, wholeAtom, XCB_ATOM_CARDINAL, 0, 4)});
  std::vector<StrutProperties> found;
  for (const Asked& question : asked) {
    // All three replies are collected before a window can be skipped; otherwise its unread answers
    // would stay queued in Qt's connection.
    auto attributes = own(xcb_get_window_attributes_reply(c, question.attributes, nullptr));
    auto partial = own(xcb_get_property_reply(c, question.partial, nullptr));
    auto whole = own(xcb_get_property_reply(c, question.whole, nullptr));
    // A panel keeps its room only while it is shown.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    // A window that closed since it was listed has no attributes reply and was skipped above; a
    // property it lacks becomes an empty list here.
    StrutProperties strut{valuesOf(partial.get()), valuesOf(whole.get())};
    if (!strut.partial.empty() || !strut.whole.empty()) found.push_back(std::move(strut));
  }
  return found;
}

// Only queues the message; call flush() after the last one. A client message has room for five
// 32-bit values: further ones are dropped, and those not given stay zero from the memset.
void askWindowManager(xcb_window_t window, xcb_atom_t type, const std::vector<std::uint32_t>& data) {
  xcb_connection_t* c = connection();
  if (c == nullptr || type == XCB_ATOM_NONE) return;
  xcb_client_message_event_t message;
  std::memset(&message, 0, sizeof message);
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  for (std::size_t i = 0; i < std::min<std::size_t>(data.size(), 5); ++i) message.data.data32[i] = data[i];
  // The window manager is the client that selects substructure redirection on the root window, so
  // this mask is what delivers the event to it.
  xcb_send_event(c, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
}

std::uint32_t serverTime() {
  // The X server says the time with each property change: a connection of our own changes a
  // property of a window of its own and reads the change's time (Qt's connection hands its events
  // to Qt).
  int screenNumber = 0;
  xcb_connection_t* mine = xcb_connect(nullptr, &screenNumber);
  // The fallback value, zero, is returned when no connection can be made or it breaks before the
  // event comes.
  std::uint32_t time = XCB_CURRENT_TIME;
  if (xcb_connection_has_error(mine) == 0) {
    const xcb_window_t window = xcb_generate_id(mine);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(mine, XCB_COPY_FROM_PARENT, window, firstScreen(mine)->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // Appending nothing leaves the property's content alone but still makes the server send a
    // PropertyNotify with its time.
    xcb_change_property(mine, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(mine);
    // Blocks until the server answers; a lost connection gives a null event and ends the loop. The
    // mask 0x7f removes the bit that marks events sent by other clients.
    while (xcb_generic_event_t* event = xcb_wait_for_event(mine)) {
      const bool change = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
      if (change) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
      std::free(event);
      if (change) break;
    }
    xcb_destroy_window(mine, window);
  }
  // Needed after a failed connect too, since XCB returns an object to release even then.
  xcb_disconnect(mine);
  return time;
}

void flush() {
  if (xcb_connection_t* c = connection()) xcb_flush(c);
}

}  // namespace ostrel::XDesktop
