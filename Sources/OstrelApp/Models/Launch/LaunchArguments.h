#pragma once

#include "OstrelApp/Models/Pages/MainPage.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// The application's command line, the executable first. Flags match whole arguments exactly and
// case-sensitively; a flag's value is the argument right after its first occurrence.
class LaunchArguments {
 public:
  enum class Mode { preview, windowOnly, menuBar };

  explicit LaunchArguments(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

  const std::vector<std::string>& all() const { return arguments_; }
  bool has(const std::string& flag) const;
  // The argument after the first occurrence of the flag; nothing when absent or last.
  std::optional<std::string> valueAfter(const std::string& flag) const;

  // "--render-preview <dir>" first (a trailing "--render-preview" is ignored), then any of
  // "--main", "--disk", "--agents", "--chrome-pages", else the menu bar.
  Mode mode() const;
  std::optional<std::string> previewFolder() const;
  // Whether this launch is the session's one application: the menu bar, or the main window opened
  // for someone to use. The picture modes never are.
  bool claimsSession() const;
  // A picture mode: the popover's preview, or a window photographed ("--snapshot <file>", with or
  // without "--offscreen"). It draws on Qt's offscreen platform whatever the session offers, so it
  // shows nothing on a screen, takes no focus and needs no display.
  bool picture() const;
  // The Qt platform a picture mode draws on: the offscreen one, with the options that
  // QT_QPA_PLATFORM (`environment`) gives it when it names that one ("offscreen:configfile=<file>",
  // whose file sets the screen the popover's preview opens on), else plain.
  static std::string picturePlatform(const char* environment);

  // The window-only mode's start page: "--page" through MainPage::parse (else overview); then
  // "--disk" (its page from "--page" through DiskPage::parse, else home), "--agents" (the area
  // after it, else home) and "--chrome-pages" (the browser after "--app", else the preferred
  // one), each replacing the page in that order.
  MainPage startPage() const;
  // The browser "--app" names, as BrowserInstall::named reads it (in any case; a name it does not
  // know as given), else the browser this user runs or has installed (BrowserInstall::preferredApp).
  std::string browserApp() const;
  // The two files after the first "--fixture", when both exist.
  std::optional<std::pair<std::string, std::string>> fixture() const;

  // Whether "--help" (or "-h") is among the arguments: the usage is printed and nothing runs.
  bool wantsHelp() const;
  // With "--help": what keeps the line from asking for help alone, as one line for standard
  // error: an argument that is neither an option the application knows nor the value of the option
  // before it ("--help banana"). The options themselves and their values are not judged.
  std::optional<std::string> helpProblem() const;
  // What keeps this command line from running, as one line for standard error; nothing when it
  // can run. Every argument must be an option the application knows, given once, each with the
  // value it takes (a value may not start with "-": "--page --offscreen" lacks the page; only the
  // width after "--snapshot-width" is taken whatever it is, and must be a whole number from 800 to
  // 2200 in plain decimal digits);
  // a page must name one ("--page" with "--disk" a Disk Cleanup page), an area after "--agents"
  // an area, a browser (after "--app", or in "pages:<browser>") one this system knows, in any case,
  // and the two files after "--fixture" must be readable stored measuring rounds. A refused name is
  // told with the names that fit there ("disk:zzz" with the disk pages). At most one of the modes is
  // given ("--main", "--disk", "--agents", "--chrome-pages", "--render-preview", and
  // "--install-helper" for the status item), and an option that shapes a window only with a mode
  // it shapes ("--page" with "--main" or "--disk", "--offscreen" and "--snapshot" with a window
  // mode and "--offscreen" only with "--snapshot", "--snapshot-width" with "--offscreen", ...);
  // an option with a value given where it does not apply is told so before its value is judged
  // ("--agents hooks --page hooks" names the options "--page" goes with). A picture goes to a
  // regular file or a new one (PictureFile::refusal), checked here before anything starts.
  std::optional<std::string> problem() const;
  // The usage text "--help" prints, in the language in force: the options, the names their values
  // take (pages, disk pages, areas, browsers) and the environment variables the application reads,
  // in lines of at most 80 columns.
  static std::string usage();

  // The main window is drawn for its picture, off any screen: with "--offscreen", or "--snapshot"
  // followed by its file.
  bool offscreen() const;
  // The value after "--snapshot-width" when it is a whole number from 800 to 2200 written in
  // decimal digits alone, else 1100.
  double snapshotWidth() const;

 private:
  // problem() with `whole`; helpProblem() without: only what is no option or option's value.
  std::optional<std::string> check(bool whole) const;
  // Why `option` does not apply beside the others given; nothing when it does.
  std::optional<std::string> misplaced(std::string_view option) const;

  std::vector<std::string> arguments_;
};

}  // namespace ostrel
