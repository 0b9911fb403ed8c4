// The main window and the popover on a real X desktop: an X server of the test's own (Xvfb) with
// two monitors side by side, a window manager (Debian's openbox) and panels the test makes itself
// (small dock windows with a strut, as a panel program makes them). The application's part runs in
// a child of its own on Qt's xcb platform (the test program's widgets run offscreen), which plays
// one scenario and says each check that failed.
#include "OstrelApp/Models/Agents/AgentAccess.h"
#include "OstrelApp/Models/Launch/LaunchArguments.h"
#include "OstrelApp/Widgets/Agents/AgentAccessRow.h"
#include "OstrelApp/Widgets/Agents/BatchResult.h"
#include "OstrelApp/Widgets/Components/ConfirmSheet.h"
#include "OstrelApp/Widgets/MainWindow/MainWindow.h"
#include "OstrelApp/Widgets/Monitor/PopoverView.h"
#include "OstrelApp/Widgets/Shell/StatusItem.h"
#include "OstrelApp/Widgets/Support/ScreenAreas.h"

#include "AppFixture.h"
#include "PrivateBus.h"
#include "QtEnvironment.h"
#include "Support/BuildPaths.h"
#include "Support/ForkAlone.h"
#include "Support/TempHome.h"

#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {
namespace {

// How long any one wait may take: reached only when something hangs.
constexpr int patience = 60000;

struct Area {
  int x, y, width, height;
  QRect rect() const { return {x, y, width, height}; }
};

// The desktop: 2732 × 768, a monitor "LEFT" and a monitor "RIGHT" of 1366 × 768 each.
constexpr int desktopWidth = 2732, desktopHeight = 768;
const Area leftMonitor{0, 0, 1366, 768}, rightMonitor{1366, 0, 1366, 768};

// A panel: where its window lies, and its _NET_WM_STRUT_PARTIAL.
struct Panel {
  Area window;
  std::array<std::uint32_t, 12> strut;
};

// Panels at each edge, on either monitor, what they leave of each monitor, and where an item on
// each sits.
struct Layout {
  const char* name;
  std::vector<Panel> panels;
  Area leftFree, rightFree;
  QPoint leftItem, rightItem;
};

const std::vector<Layout> layouts = {
    {"top-of-left-bottom-of-right",
     {{{0, 0, 1366, 31}, {0, 0, 31, 0, 0, 0, 0, 0, 0, 1365, 0, 0}},
      {{1366, 708, 1366, 60}, {0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 1366, 2731}}},
     {0, 31, 1366, 737},
     {1366, 0, 1366, 708},
     {1200, 15},
     {2700, 738}},
    {"left-of-left-right-of-right",
     {{{0, 0, 48, 768}, {48, 0, 0, 0, 0, 767, 0, 0, 0, 0, 0, 0}},
      {{2684, 0, 48, 768}, {0, 48, 0, 0, 0, 0, 0, 767, 0, 0, 0, 0}}},
     {48, 0, 1318, 768},
     {1366, 0, 1318, 768},
     {24, 700},
     {2708, 40}},
};

// A desktop of one small monitor, 1024 × 600 of the server's pixels (683 × 400 at a scale of
// 1.5), with a panel along its top and one along its bottom.
const Area smallMonitor{0, 0, 1024, 600};
const Layout smallLayout{"small-monitor",
                         {{{0, 0, 1024, 45}, {0, 0, 45, 0, 0, 0, 0, 0, 0, 1023, 0, 0}},
                          {{0, 560, 1024, 40}, {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1023}}},
                         {0, 45, 1024, 515},
                         {0, 45, 1024, 515},
                         {1000, 20},
                         {1000, 580}};

const Layout* layoutNamed(const std::string& name) {
  if (name == smallLayout.name) return &smallLayout;
  for (const Layout& layout : layouts)
    if (name == layout.name) return &layout;
  return nullptr;
}

// A client of the X server beside the application: the user's hand (the pointer, minimising,
// switching workspaces through the window manager), the panels, and what the test reads of the
// window manager's state.
class XClient {
 public:
  explicit XClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) == 0) root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~XClient() { xcb_disconnect(connection_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return root_ != XCB_WINDOW_NONE; }
  xcb_window_t root() const { return root_; }

  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
  }

  std::vector<std::uint32_t> values(xcb_window_t window, const char* property) {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    std::vector<std::uint32_t> found;
    if (reply != nullptr && reply->format == 32) {
      const auto* begin = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      found.assign(begin, begin + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return found;
  }
  std::optional<std::uint32_t> value(xcb_window_t window, const char* property) {
    const auto found = values(window, property);
    return found.empty() ? std::nullopt : std::optional<std::uint32_t>(found[0]);
  }

  // The two monitors (RandR 1.5), the first on the server's one output, the second on none.
  bool makeMonitors() {
    const std::optional<xcb_randr_output_t> output = firstOutput();
    return output && setMonitor("LEFT", leftMonitor, *output) && setMonitor("RIGHT", rightMonitor, std::nullopt);
  }
  // One monitor "LEFT" of `area` on the server's output.
  bool makeOneMonitor(const Area& area) {
    const std::optional<xcb_randr_output_t> output = firstOutput();
    return output && setMonitor("LEFT", area, *output);
  }
  // The server's first output; none when it has none.
  std::optional<xcb_randr_output_t> firstOutput() {
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr);
    if (resources == nullptr || xcb_randr_get_screen_resources_current_outputs_length(resources) < 1) {
      std::free(resources);
      return std::nullopt;
    }
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    std::free(resources);
    return output;
  }
  bool setMonitor(const char* name, const Area& area, std::optional<xcb_randr_output_t> output) {
    std::vector<std::uint32_t> words((sizeof(xcb_randr_monitor_info_t) + sizeof(xcb_randr_output_t)) / 4 + 1, 0);
    auto* info = reinterpret_cast<xcb_randr_monitor_info_t*>(words.data());
    info->name = atom(name);
    info->nOutput = output ? 1 : 0;
    info->x = static_cast<std::int16_t>(area.x);
    info->y = static_cast<std::int16_t>(area.y);
    info->width = static_cast<std::uint16_t>(area.width);
    info->height = static_cast<std::uint16_t>(area.height);
    info->width_in_millimeters = 361;
    info->height_in_millimeters = 203;
    if (output) *reinterpret_cast<xcb_randr_output_t*>(info + 1) = *output;
    // Sent as it is: libxcb's own form of the request counts a monitor's outputs wrongly.
    xcb_randr_set_monitor_request_t header;
    std::memset(&header, 0, sizeof header);
    header.window = root_;
    std::array<iovec, 4> parts{};
    parts[2].iov_base = &header;
    parts[2].iov_len = sizeof header;
    parts[3].iov_base = info;
    parts[3].iov_len = sizeof(xcb_randr_monitor_info_t) + (output ? sizeof(xcb_randr_output_t) : 0);
    xcb_protocol_request_t request{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const xcb_void_cookie_t cookie{xcb_send_request(connection_, XCB_REQUEST_CHECKED, &parts[2], &request)};
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
  }
  void removeMonitor(const char* name) {
    xcb_randr_delete_monitor(connection_, root_, atom(name));
    xcb_flush(connection_);
  }

  // A panel: a dock window keeping its strut, shown (once the window manager has mapped it).
  xcb_window_t addPanel(const Panel& panel) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const std::uint32_t background = screen->black_pixel;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(panel.window.x),
                      static_cast<std::int16_t>(panel.window.y), static_cast<std::uint16_t>(panel.window.width),
                      static_cast<std::uint16_t>(panel.window.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &background);
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, panel.strut.data());
    const std::array<std::uint32_t, 4> whole{panel.strut[0], panel.strut[1], panel.strut[2], panel.strut[3]};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        whole.data());
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    return window;
  }

  // Where a window lies on the root, in the server's pixels, with the frame the window manager
  // says it draws around it (_NET_FRAME_EXTENTS).
  std::optional<QRect> framedPlace(xcb_window_t window) {
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    auto* origin = xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0),
                                                   nullptr);
    std::optional<QRect> place;
    const auto extents = values(window, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
    if (geometry != nullptr && origin != nullptr && extents.size() == 4)
      place = QRect(origin->dst_x - int(extents[0]), origin->dst_y - int(extents[2]),
                    geometry->width + int(extents[0] + extents[1]), geometry->height + int(extents[2] + extents[3]));
    std::free(geometry);
    std::free(origin);
    return place;
  }

  // The X resources on the root window (what xrdb sets), which Qt reads its Xft.dpi from.
  void setResources(const std::string& resources) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("RESOURCE_MANAGER"), XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(resources.size()), resources.data());
    xcb_flush(connection_);
  }

  // The window that has the keyboard.
  xcb_window_t focus() {
    auto* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const xcb_window_t window = reply != nullptr ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return window;
  }

  bool viewable(xcb_window_t window) {
    auto* reply =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool shown = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
  }

  void map(xcb_window_t window) {
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
  }

  void movePointer(int x, int y) {
    xcb_warp_pointer(connection_, XCB_WINDOW_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    xcb_flush(connection_);
  }

  // A message to the window manager, as a pager or the window's own minimise button sends it.
  void ask(xcb_window_t window, const char* type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(type);
    for (std::size_t i = 0; i < data.size(); ++i) message.data.data32[i] = data[i];
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }
  // The user minimises the window (ICCCM's WM_CHANGE_STATE to IconicState).
  void minimise(xcb_window_t window) { ask(window, "WM_CHANGE_STATE", {3, 0, 0, 0, 0}); }
  // The user goes to another workspace.
  void goToWorkspace(std::uint32_t workspace) { ask(root_, "_NET_CURRENT_DESKTOP", {workspace, 0, 0, 0, 0}); }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

// What the child says of its checks; it fails when any check failed.
struct Checks {
  int failed = 0;
  void expect(bool holds, const std::string& what) {
    if (holds) return;
    ++failed;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
};

std::string text(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
         std::to_string(rect.height());
}

// The application's models over fakes, as the widget tests make them.
struct Composition : AppFixture {
  void TestBody() override {}
  AppModels& app() { return *models; }
  std::string homePath() const { return home.path().string(); }
};

// The popover's window while it is open.
QWidget* openPopover() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && (qobject_cast<PopoverView*>(window) || window->findChild<PopoverView*>())) return window;
  return nullptr;
}

QScreen* screenOn(const Area& monitor) {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->geometry() == monitor.rect()) return screen;
  return nullptr;
}

// The main window with the frame the window manager draws around it, once it has drawn one.
bool framed(MainWindow& window) {
  return window.isVisible() && window.frameGeometry() != window.geometry();
}

// The free areas, the popover from an item on each monitor's panel, and the main window opened on
// each monitor: all inside what the panels leave, the popover never over its item.
void playPanels(const Layout& layout, XClient& user, Checks& checks) {
  Composition composition;
  QScreen* left = screenOn(leftMonitor);
  QScreen* right = screenOn(rightMonitor);
  checks.expect(left != nullptr && right != nullptr, "Qt sees both monitors");
  if (left == nullptr || right == nullptr) return;
  checks.expect(ScreenAreas::freeArea(*left) == layout.leftFree.rect(),
                "left free area " + text(ScreenAreas::freeArea(*left)) + ", Qt's " + text(left->availableGeometry()));
  checks.expect(ScreenAreas::freeArea(*right) == layout.rightFree.rect(),
                "right free area " + text(ScreenAreas::freeArea(*right)) + ", Qt's " + text(right->availableGeometry()));

  StatusItem item(composition.app(), PrivateBus::none(), false, 3'600'000);
  for (const auto& [point, free] :
       {std::pair{layout.leftItem, layout.leftFree.rect()}, std::pair{layout.rightItem, layout.rightFree.rect()}}) {
    item.showPanel(point);
    QWidget* popover = nullptr;
    runUntil([&] { return (popover = openPopover()) != nullptr; }, patience);
    checks.expect(popover != nullptr, "the popover opened");
    if (popover == nullptr) continue;
    const QRect at = popover->frameGeometry();
    checks.expect(free.contains(at), "popover at " + text(at) + " inside " + text(free));
    checks.expect(!at.contains(point), "popover at " + text(at) + " off its item");
    item.closePanel();
    runUntil([&] { return openPopover() == nullptr; }, patience);
  }

  for (const auto& place : {std::pair{QPoint(2000, 400), layout.rightFree.rect()},
                            std::pair{QPoint(600, 400), layout.leftFree.rect()}}) {
    // Named copies: clang before 16 cannot capture a structured binding in a lambda.
    const QPoint pointer = place.first;
    const QRect free = place.second;
    MainWindow::reset();
    user.movePointer(pointer.x(), pointer.y());
    runUntil([&] { return QCursor::pos() == pointer; }, patience);
    MainWindow::show(composition.app(), std::nullopt, {});
    MainWindow* window = MainWindow::window();
    checks.expect(runUntil([&] { return framed(*window); }, patience), "the window was framed");
    // The window manager has drawn its frame; the window settles inside the free area with it.
    const bool inside = runUntil([&] { return free.contains(window->frameGeometry()); }, patience);
    const auto extents = user.values(static_cast<xcb_window_t>(window->winId()), "_NET_FRAME_EXTENTS");
    checks.expect(inside, "window frame " + text(window->frameGeometry()) + " inside " + text(free) + ", window " +
                              text(window->geometry()) + ", extents " +
                              (extents.size() == 4 ? std::to_string(extents[0]) + " " + std::to_string(extents[1]) +
                                                         " " + std::to_string(extents[2]) + " " +
                                                         std::to_string(extents[3])
                                                   : std::string("none")));
  }
  MainWindow::reset();
}

// A kept window whose monitor went comes back inside the monitor that stays; a shown one whose
// monitor goes moves onto it.
void playMonitorGoes(const Layout& layout, XClient& user, Checks& checks) {
  Composition composition;
  user.movePointer(2000, 400);
  runUntil([&] { return QCursor::pos() == QPoint(2000, 400); }, patience);
  MainWindow::show(composition.app(), std::nullopt, {});
  MainWindow* window = MainWindow::window();
  checks.expect(runUntil([&] { return framed(*window); }, patience), "the window was framed");
  checks.expect(runUntil([&] { return layout.rightFree.rect().contains(window->frameGeometry()); }, patience),
                "opened on the right: " + text(window->frameGeometry()));
  window->close();
  runUntil([&] { return !window->isVisible(); }, patience);

  user.removeMonitor("RIGHT");
  checks.expect(runUntil([] { return QGuiApplication::screens().size() == 1; }, patience), "the right monitor went");
  user.movePointer(600, 400);
  MainWindow::show(composition.app(), std::nullopt, {});
  checks.expect(runUntil([&] { return framed(*window); }, patience), "shown again");
  checks.expect(runUntil([&] { return layout.leftFree.rect().contains(window->frameGeometry()); }, patience),
                "the kept window came back at " + text(window->frameGeometry()) + ", inside " +
                    text(layout.leftFree.rect()));

  // Shown on the right monitor when it goes.
  checks.expect(user.setMonitor("RIGHT", rightMonitor, std::nullopt), "the right monitor came back");
  checks.expect(runUntil([] { return QGuiApplication::screens().size() == 2; }, patience), "Qt sees it again");
  window->move(1600, 100);
  checks.expect(runUntil([&] { return window->frameGeometry().left() >= 1366; }, patience),
                "moved to the right monitor: " + text(window->frameGeometry()));
  user.removeMonitor("RIGHT");
  checks.expect(runUntil([&] { return layout.leftFree.rect().contains(window->frameGeometry()); }, patience),
                "the shown window moved to " + text(window->frameGeometry()) + ", inside " +
                    text(layout.leftFree.rect()));
  MainWindow::reset();
}

// Open Ostrel, a page icon of the popover and a second launch each bring the window back when it
// is minimised, and from another workspace to the user's.
void playBringsTheWindow(XClient& user, Checks& checks) {
  Composition composition;
  StatusItem item(composition.app(), PrivateBus::none(), false, 3'600'000);
  MainWindow::show(composition.app(), std::nullopt, {});
  MainWindow* window = MainWindow::window();
  checks.expect(runUntil([&] { return framed(*window); }, patience), "the window was framed");
  const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
  const auto state = [&] { return user.value(id, "WM_STATE"); };
  const auto workspace = [&] { return user.value(id, "_NET_WM_DESKTOP"); };
  const auto active = [&] { return user.value(user.root(), "_NET_ACTIVE_WINDOW") == id; };
  const auto current = [&] { return user.value(user.root(), "_NET_CURRENT_DESKTOP"); };
  checks.expect(runUntil(active, patience), "the new window is active");

  const auto withPopover = [&](const std::function<void(QWidget&)>& press) {
    item.showPanel(QPoint(1200, 15));
    QWidget* popover = nullptr;
    runUntil([&] { return (popover = openPopover()) != nullptr; }, patience);
    checks.expect(popover != nullptr, "the popover opened");
    if (popover != nullptr) press(*popover);
  };
  const auto broughtTo = [&](std::uint32_t to, const std::string& how) {
    const bool brought = runUntil(
        [&] { return state() == 1u && workspace() == to && active() && user.focus() == id; },
        patience);
    checks.expect(brought, how + ": WM_STATE " + std::to_string(state().value_or(0)) + ", workspace " +
                               std::to_string(workspace().value_or(99)) + " of " +
                               std::to_string(current().value_or(99)) + ", active " + std::to_string(active()) +
                               ", focused " + std::to_string(user.focus() == id));
  };

  // Minimised, then Open Ostrel in the popover.
  user.minimise(id);
  checks.expect(runUntil([&] { return state() == 3u && window->isMinimized(); }, patience), "minimised");
  withPopover([](QWidget& popover) {
    if (auto* open = popover.findChild<QPushButton*>("openOstrel")) open->click();
  });
  broughtTo(0, "Open Ostrel while minimised");

  // The user went to the second workspace; a page icon of the popover.
  user.goToWorkspace(1);
  checks.expect(runUntil([&] { return current() == 1u && !active(); }, patience), "on the second workspace");
  withPopover([](QWidget& popover) {
    for (QToolButton* button : popover.findChildren<QToolButton*>())
      if (button->toolTip() == QStringLiteral("Settings")) button->click();
  });
  broughtTo(1, "the Settings icon from another workspace");

  // Minimised, the user on the third workspace; a second launch.
  user.minimise(id);
  checks.expect(runUntil([&] { return state() == 3u; }, patience), "minimised again");
  user.goToWorkspace(2);
  checks.expect(runUntil([&] { return current() == 2u; }, patience), "on the third workspace");
  item.showApplication();  // no panel shows the item: a second launch opens the window
  broughtTo(2, "a second launch, minimised on another workspace");
  MainWindow::reset();
}

// Sheets open over their window inside the free area of its monitor with the frame the window
// manager draws around them: the uninstall sheet of an app with a long name, the agents' setup
// sheet and a repair run's summary, over a window on the monitor with the bottom panel (where Qt
// takes the whole monitor as free).
void playSheets(const Layout& layout, XClient& user, Checks& checks) {
  Composition composition;
  user.movePointer(2000, 400);
  runUntil([&] { return QCursor::pos() == QPoint(2000, 400); }, patience);
  MainWindow::show(composition.app(), std::nullopt, {});
  MainWindow* window = MainWindow::window();
  checks.expect(runUntil([&] { return framed(*window); }, patience), "the window was framed");
  const QRect free = layout.rightFree.rect();
  const auto placed = [&](QWidget& sheet, const std::string& which) {
    sheet.show();
    const bool framedInside = runUntil(
        [&] { return sheet.isVisible() && sheet.frameGeometry() != sheet.geometry() && free.contains(sheet.frameGeometry()); },
        patience);
    checks.expect(framedInside, which + " at " + text(sheet.frameGeometry()) + " inside " + text(free));
  };
  const std::string name(150, 'n');
  // Each sheet is the window's, and goes with it.
  auto* uninstall = new ConfirmSheet({"Uninstall " + name + "?", "Moves " + name + " and its files to the Trash.", true,
                          "What will be removed", {"/opt/" + name}, "Logged.", "Uninstall"},
                         [] {}, [] {}, false, window);
  placed(*uninstall, "the uninstall sheet");
  uninstall->hide();
  auto* access = new AgentAccessSheet(
      std::make_shared<AgentAccess>(composition.app().loop(), composition.homePath()), window);
  placed(*access, "the agents' setup sheet");
  access->hide();
  auto* result = new BatchResult(composition.app().agents(), window);
  placed(*result, "the repair run's summary");
  result->hide();
  MainWindow::reset();
}

// At a scale of 1.5 on the small monitor: the window's device pixel ratio is 1.5, and the window,
// smaller than its minimum there, lies with its frame inside what the panels leave, both in Qt's
// coordinates and in the server's pixels.
void playScaled(const Layout& layout, XClient& user, Checks& checks) {
  Composition composition;
  QScreen* screen = QGuiApplication::primaryScreen();
  checks.expect(screen != nullptr && screen->devicePixelRatio() == 1.5,
                "device pixel ratio " + std::to_string(screen ? screen->devicePixelRatio() : 0.0));
  if (screen == nullptr) return;
  const QRect free = layout.leftFree.rect();  // the server's pixels
  const QRect freeScaled = ScreenAreas::freeArea(*screen);
  checks.expect(freeScaled == QRect(0, 30, 683, 343), "free area " + text(freeScaled));
  user.movePointer(500, 300);
  runUntil([&] { return screen->geometry().contains(QCursor::pos()); }, patience);
  MainWindow::show(composition.app(), std::nullopt, {});
  MainWindow* window = MainWindow::window();
  checks.expect(runUntil([&] { return framed(*window); }, patience), "the window was framed");
  checks.expect(window->devicePixelRatio() == 1.5, "the window's device pixel ratio " +
                                                       std::to_string(window->devicePixelRatio()));
  const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
  std::optional<QRect> onServer;
  const bool inside = runUntil(
      [&] {
        onServer = user.framedPlace(id);
        return freeScaled.contains(window->frameGeometry()) && onServer && free.contains(*onServer);
      },
      patience);
  checks.expect(inside, "window frame " + text(window->frameGeometry()) + " inside " + text(freeScaled) +
                            "; on the server " + (onServer ? text(*onServer) : std::string("unknown")) + " inside " +
                            text(free));
  MainWindow::reset();
}

const ChildRole onTheDesktop("real-desktop", [](const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return 125;
  ::setenv("DISPLAY", arguments[0].c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The scale as a user sets it for Qt alone; "xft" scales by the desktop's Xft.dpi instead.
  if (arguments[1] == "scaled") ::setenv("QT_SCALE_FACTOR", "1.5", 1);
  const std::string fonts = std::string(OSTREL_SOURCE_DIR) + "/Tests/Support/fonts.conf";
  ::setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
  static int argc = 1;
  static char name[] = "OstrelAppWidgetsTests";
  static char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "FAILED: Qt runs on %s, not on X\n", qPrintable(QGuiApplication::platformName()));
    return 1;
  }
  XClient user(arguments[0]);
  Checks checks;
  const std::string scenario = arguments[1];
  if (scenario == "brings-the-window") {
    playBringsTheWindow(user, checks);
  } else if (const Layout* layout = layoutNamed(arguments.size() > 2 ? arguments[2] : "")) {
    if (scenario == "panels") playPanels(*layout, user, checks);
    if (scenario == "monitor-goes") playMonitorGoes(*layout, user, checks);
    if (scenario == "sheets") playSheets(*layout, user, checks);
    if (scenario == "scaled" || scenario == "xft") playScaled(*layout, user, checks);
  } else {
    return 125;
  }
  std::fflush(stderr);
  return checks.failed == 0 ? 0 : 1;
});

// A program the test starts that ends with the test program, however that ends.
void endsWithTheTest(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); });
}

// An X server of the test's own with the two monitors, its window manager and the layout's panels.
class RealDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (xvfb.isEmpty() || openbox.isEmpty())
      GTEST_SKIP() << "needs an X server and a window manager: Debian's packages xvfb and openbox "
                      "(scripts/packages.txt)";
    endsWithTheTest(server_);
    // -displayfd: the first free display, its number written to standard output; -noreset: the
    // monitors stay while no client is connected.
    server_.start(xvfb, {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                         QString("%1x%2x24").arg(screen_.width).arg(screen_.height)});
    ASSERT_TRUE(server_.waitForStarted(patience)) << server_.errorString().toStdString();
    while (!server_.canReadLine() && server_.waitForReadyRead(patience)) {
    }
    const QString number = QString::fromUtf8(server_.readLine()).trimmed();
    ASSERT_FALSE(number.isEmpty()) << server_.readAllStandardError().toStdString();
    display_ = ":" + number.toStdString();
    user_ = std::make_unique<XClient>(display_);
    ASSERT_TRUE(user_->connected());
    ASSERT_TRUE(oneMonitor_ ? user_->makeOneMonitor(screen_) : user_->makeMonitors())
        << "the X server took no RandR monitors";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display_));
    environment.insert("HOME", QString::fromStdString(home_.path().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home_.path() / ".config").string()));
    windowManager_.setProcessEnvironment(environment);
    windowManager_.setProcessChannelMode(QProcess::MergedChannels);
    endsWithTheTest(windowManager_);
    windowManager_.start(openbox, {"--sm-disable"});
    ASSERT_TRUE(windowManager_.waitForStarted(patience)) << windowManager_.errorString().toStdString();
    // Ready once it names itself on the root window and has made its workspaces.
    ASSERT_TRUE(eventually([&] {
      return user_->value(user_->root(), "_NET_SUPPORTING_WM_CHECK").has_value() &&
             user_->value(user_->root(), "_NET_NUMBER_OF_DESKTOPS").value_or(0) >= 3;
    })) << windowManager_.readAll().toStdString();
  }

  void TearDown() override {
    user_.reset();
    for (QProcess* process : {&windowManager_, &server_}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      if (!process->waitForFinished(patience)) {
        process->kill();
        process->waitForFinished(patience);
      }
    }
  }

  void addPanels(const Layout& layout) {
    std::vector<xcb_window_t> panels;
    for (const Panel& panel : layout.panels) panels.push_back(user_->addPanel(panel));
    // The window manager has shown the panels and left their room out of its work area.
    // A request to show a panel that reaches the window manager while it is still taking over the
    // screen may be lost: it is asked again, as a panel program would be restarted.
    std::string seen;
    int asks = 0;
    ASSERT_TRUE(eventually([&] {
      seen.clear();
      bool shown = true;
      for (xcb_window_t panel : panels) {
        const bool viewable = user_->viewable(panel);
        if (!viewable && ++asks % 50 == 0) user_->map(panel);
        shown = shown && viewable;
        seen += viewable ? "shown " : "not shown ";
      }
      const auto area = user_->values(user_->root(), "_NET_WORKAREA");
      for (std::size_t i = 0; i < std::min<std::size_t>(area.size(), 4); ++i) seen += std::to_string(area[i]) + " ";
      return shown && area.size() >= 4 &&
             (area[0] != 0 || area[1] != 0 || area[2] != std::uint32_t(screen_.width) ||
              area[3] != std::uint32_t(screen_.height));
    })) << seen << windowManager_.readAll().toStdString();
  }

  // Plays the scenario in a child on Qt's xcb platform: whether every check held (each that failed
  // is on standard error).
  ::testing::AssertionResult play(const std::vector<std::string>& scenario) {
    std::vector<std::string> arguments{display_};
    arguments.insert(arguments.end(), scenario.begin(), scenario.end());
    const pid_t child = forkAlone(onTheDesktop, arguments);
    if (child < 0) return ::testing::AssertionFailure() << "could not start the child";
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return ::testing::AssertionFailure() << "the child hung";
      }
      QEventLoop pause;
      QTimer::singleShot(50, &pause, &QEventLoop::quit);
      pause.exec();
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the child ended with " << status << " (its checks are above)";
  }

  static bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The X server's screen, and whether it is one monitor (else the two side by side).
  Area screen_{0, 0, desktopWidth, desktopHeight};
  bool oneMonitor_ = false;
  TempHome home_;
  QProcess server_;
  QProcess windowManager_;
  std::string display_;
  std::unique_ptr<XClient> user_;
};

// With panels along the top of one monitor and the bottom of the other, and along the outer sides
// of both.
TEST_F(RealDesktop, WindowsAndThePopoverOpenInsideWhatThePanelsLeaveAboveAndBelow) {
  addPanels(layouts[0]);
  EXPECT_TRUE(play({"panels", layouts[0].name}));
}

TEST_F(RealDesktop, WindowsAndThePopoverOpenInsideWhatThePanelsLeaveAtTheSides) {
  addPanels(layouts[1]);
  EXPECT_TRUE(play({"panels", layouts[1].name}));
}

TEST_F(RealDesktop, AKeptWindowWhoseMonitorWentComesBackOnTheScreen) {
  addPanels(layouts[0]);
  EXPECT_TRUE(play({"monitor-goes", layouts[0].name}));
}

TEST_F(RealDesktop, SheetsOpenOverTheirWindowInsideWhatThePanelsLeave) {
  addPanels(layouts[0]);
  EXPECT_TRUE(play({"sheets", layouts[0].name}));
}

// The small monitor at a scale of 1.5, with panels above and below.
class SmallScaledDesktop : public RealDesktop {
 protected:
  SmallScaledDesktop() {
    screen_ = smallMonitor;
    oneMonitor_ = true;
  }
};

// Scaled by QT_SCALE_FACTOR, then by the desktop's Xft.dpi of 144.
TEST_F(SmallScaledDesktop, AtAScaleOfOneAndAHalfTheWindowLiesInsideWhatThePanelsLeave) {
  addPanels(smallLayout);
  EXPECT_TRUE(play({"scaled", smallLayout.name}));
  user_->setResources("Xft.dpi:\t144\n");
  EXPECT_TRUE(play({"xft", smallLayout.name}));
}

TEST_F(RealDesktop, OpeningTheWindowBringsItBackMinimisedOrOnAnotherWorkspace) {
  addPanels(layouts[0]);
  EXPECT_TRUE(play({"brings-the-window"}));
}

}  // namespace
}  // namespace ostrel::testing
