/*
 * Maps a diagnostics area to its texts, symbol and colour through four independent switches that
 * keep no state. Titles and explanations go through tr() on each call, while symbols and tints are
 * the same in every language. An area added to the enum needs a case in all four functions, or it
 * gets that function's fallback.
 */
#include "OstrelApp/Models/Agents/AgentStyle.h"

#include "OstrelL10n/L10n.h"

namespace ostrel::AgentStyle {

std::string title(Area area) {
  switch (area) {
    case Area::hooks:
      return tr("Hooks");
    case Area::mcp:
      return tr("MCP Servers");
    case Area::plugins:
      return tr("Plugins");
    case Area::skills:
      return tr("Skills");
    case Area::statusline:
      return tr("Status Line");
    case Area::launchd:
      return tr("Launch Agents");
    case Area::processes:
      return tr("Agent Processes");
  }
  // Reached only by a value without a case above; the view then gets an empty title.
  return {};
}

std::string explanation(Area area) {
  switch (area) {
    case Area::hooks:
      return tr("Commands your AI agents run automatically before or after each step.");
    case Area::mcp:
      return tr("Tools your AI agents connect to, such as browsers, databases and design apps.");
    case Area::plugins:
      return tr("Add-ons installed into Claude Code that bring skills, hooks and tools.");
    case Area::skills:
      return tr("Instructions your agents can load when a task needs them.");
    case Area::statusline:
      return tr("The line at the bottom of Claude Code that shows usage and status.");
    case Area::launchd:
      return tr("Programs macOS starts in the background for your tools.");
    case Area::processes:
      return tr("Helper programs your agents start; leftovers keep using memory.");
  }
  return {};
}

// The names are SF Symbols names, so a misspelt one finds no image. The returned pointer is to a
// string literal: it stays valid for the whole run and must not be freed.
const char* symbol(Area area) {
  switch (area) {
    case Area::hooks:
      return "arrow.triangle.branch";
    case Area::mcp:
      return "server.rack";
    case Area::plugins:
      return "puzzlepiece.extension";
    case Area::skills:
      return "book.closed";
    case Area::statusline:
      return "menubar.rectangle";
    case Area::launchd:
      return "gearshape.2";
    case Area::processes:
      return "cpu";
  }
  return "questionmark";
}

Rgba tint(Area area) {
  switch (area) {
    case Area::hooks:
      return Palette::purple;
    case Area::mcp:
      return Palette::blue;
    case Area::plugins:
      return Palette::orange;
    case Area::skills:
      return Palette::teal;
    case Area::statusline:
      return Palette::indigo;
    case Area::launchd:
      return Palette::pink;
    case Area::processes:
      return Palette::green;
  }
  // Gray is used by none of the areas above, so an area without its own case stands out.
  return Palette::gray;
}

}  // namespace ostrel::AgentStyle
