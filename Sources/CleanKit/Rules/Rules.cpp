/*
 * Builds the fixed table of places a scan may offer for removal and looks rows up in it. `table`
 * makes each row with `row` and wraps it in small helpers that take the rule by value, set one or
 * two fields and return it. The layout functions supply the entry names a program is known to
 * make, and `profileCaches` the path patterns of Chromium's data folders. `paths` builds the table
 * once, on its first call, and its callers, `rule` among them, share that one unchanging copy.
 */
#include "CleanKit/Rules/Rules.h"

#include "OstrelL10n/L10n.h"

namespace ostrel::Rules {
namespace {

using Scope = PathRule::Scope;

// Adds a search for single files to a rule, beside its `paths`. The one row that uses it,
// "user-logs", names rotated logs by their exact shape: "app.log.1", "app.log.12" and
// "app.log.1.gz" match its patterns, while "app.log.123" matches none of them.
PathRule withFiles(PathRule rule, PathRule::FileSearch files) {
  rule.files = std::move(files);
  return rule;
}

// Joins two pattern lists, those of `first` in front; duplicates stay. `first` is the function's
// own copy, so even one vector passed as both arguments would not make the insert read from the
// vector it is growing. For Chrome it joins 9 macOS patterns and 9 below
// "$XDG_CONFIG_HOME/google-chrome" into 18.
std::vector<std::string> concatenated(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// Makes a plain rule from the ten fields every row states. No argument has a default, so a row
// says outright that it has no note or name filter (std::nullopt) and spares no newest entries
// (0). With `keepNewest` 2, as in "xcode-device-support", the two newest entries of each listed
// folder are spared: of five versions in one folder, three are left to be tested against the age
// limit.
PathRule row(std::string id, CleanCategory category, std::string title, std::vector<std::string> paths,
             Scope scope, Safety safety, std::vector<std::string> apps, std::optional<std::string> note,
             std::optional<std::vector<std::string>> match, int keepNewest) {
  // The values go to PathRule's members by position, so this list has to follow the order in which
  // the struct declares them, and a member inserted in the middle there needs its value at the
  // same place here. The last five are `keep`, `files`, `layout`, `inCacheFolders` and `made` in
  // their neutral state; the wrapping helpers change them afterwards.
  return PathRule{std::move(id),    category,        std::move(title), std::move(paths), scope,
                  safety,           std::move(apps), std::move(note),  std::move(match), keepNewest,
                  {},               std::nullopt,    PathRule::Layout::ordinary,         false, {}};
}

// A program's cache kept in every cache folder of the home (the user's and each sandboxed app's),
// its places relative to the cache folder.
PathRule inCacheFolders(PathRule rule, PathRule::Layout layout = PathRule::Layout::ordinary) {
  // With this set, the rule's `paths` are places relative to a cache folder, so they must not
  // start with "~" or "$XDG_CACHE_HOME": "nvidia/GLCache" is looked for below each cache folder of
  // the home.
  rule.inCacheFolders = true;
  // The layout is written even when the caller gives none, which puts it back to `ordinary`. A
  // rule that needs another layout has to pass it here; wrapping a `laidOut` rule in this helper
  // would lose its layout.
  rule.layout = layout;
  return rule;
}

// Sets the layout alone, for a rule whose `paths` are full patterns. "composer-cache" needs it
// because the bare clones in its "vcs" folder would otherwise be searched for a user's work like
// any other repository.
PathRule laidOut(PathRule rule, PathRule::Layout layout) {
  rule.layout = layout;
  return rule;
}

// Names entries the rule must not offer because something other than a plain cache lives there:
// "virtualenvs" beside Poetry's caches, "LocalHistory" in an IDE's folder, "checkpoints" and
// "trusted_list" in the PyTorch hub folder. None of these names fits a `made` pattern of its rule
// either, but `keep` is the list that still holds if `made` is widened later.
PathRule keeping(PathRule rule, std::vector<std::string> names) {
  // The list is replaced, not extended: with two calls around one rule, only the names of the
  // outer call would count. The other helpers overwrite their fields in the same way.
  rule.keep = std::move(names);
  return rule;
}

using Made = PathRule::Made;

// What a program makes in its listed folders (PathRule::made).
PathRule making(PathRule rule, std::vector<Made> made) {
  // The parts of one Made work together: the entry's name, the listed folder's name and, where
  // given, the marker file must all fit. For the PyTorch hub, "*_*_*" in "hub" accepts
  // "pytorch_vision_main" if it holds "hubconf.py". A user's "my_old_notes" has two underscores
  // too but no such file, and "trusted_list" has just one underscore.
  rule.made = std::move(made);
  // A rule with patterns here has a closed list: when a program starts to make an entry under a
  // new name, the rule leaves it until a pattern is added. An empty list means the opposite, that
  // every entry counts as the program's.
  return rule;
}

// A pattern of `count` lower-case hexadecimal digits.
std::string hexDigits(int count) {
  // fnmatch patterns have no repeat count, so the set is written out once per digit: hexDigits(2)
  // is "[0-9a-f][0-9a-f]" and hexDigits(40) is 320 characters long. A pattern has to fit the whole
  // name, which makes the length exact: 39 or 41 digits do not match. A `count` of 0 or less
  // leaves the pattern empty, and no file name fits that.
  std::string pattern;
  for (int i = 0; i < count; ++i) pattern += "[0-9a-f]";
  // Callers join it with other parts: "*-" + hexDigits(16) fits Cargo's
  // "index.crates.io-6f17d22bba15001f", and hexDigits(64) + "*" lets a suffix follow the digits.
  return pattern;
}

// What Chromium's disk caches hold (a browser's or an Electron app's), by the folder's name:
// the HTTP cache's "Cache_Data" (older: its index and data files right there), the script
// cache's "js" and "wasm", the GPU and shader caches' index and data files.
std::vector<Made> chromiumLayout() {
  // Each entry pairs a name pattern with the last part of the path of the folder it counts in, so
  // "index" is accepted in "Cache" and "GPUCache" but not in "Code Cache". For the browsers' rows
  // the folders come from `profileCaches`: a folder added there needs entries here too, or nothing
  // in it fits and the rule leaves it all.
  std::vector<Made> made;
  // In these patterns "*" stands for any run of characters and does not repeat what precedes it.
  // "data_[0-9]*" is "data_", one digit, then anything, so "data_0" and "data_10" fit and "data_"
  // alone does not. Of the rules that use this list, only the editors' ones name a "Cache" folder;
  // `profileCaches` has none.
  for (const char* name :
       {"Cache_Data", "No_Vary_Search", "index", "index-dir", "data_[0-9]*", "f_[0-9a-f]*"})
    made.push_back({name, "Cache"});
  for (const char* name : {"js", "wasm", "webui_js"}) made.push_back({name, "Code Cache"});
  // Seven folders with three patterns each make 21 entries. The first four lie inside each browser
  // profile and the last three in the data folder itself, but as an entry holds only the folder's
  // own name, the depth makes no difference here.
  for (const char* folder : {"GPUCache", "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache", "GrShaderCache",
                             "ShaderCache", "GraphiteDawnCache"}) {
    for (const char* name : {"index", "data_[0-9]*", "f_[0-9a-f]*"}) made.push_back({name, folder});
  }
  // The patterns with a star look at how a name ends: "4cb013792b196a35_0" fits "*_[0-9]" and
  // "4cb013792b196a35_s" fits "*_s". A name ending in "_10" fits neither, as a single digit must
  // follow the underscore.
  for (const char* name : {"index", "index-dir", "*_[0-9]", "*_s"}) made.push_back({name, "ScriptCache"});
  return made;
}

// What an Electron editor (VS Code and its forks) keeps in its data folder's caches besides
// Chromium's: the compiled code of each version ("CachedData/<commit>"), downloaded extension
// packages, a folder of logs per session and crash reports.
std::vector<Made> editorLayout() {
  // Starts from the whole Chromium list, so a change to `chromiumLayout` also changes what the
  // rows of Cursor, Windsurf and VS Code offer. The three share this list although they name
  // different folders: an entry for a folder that a row does not list never comes into play, as
  // with "Crashpad", which only Cursor's row names.
  std::vector<Made> made = chromiumLayout();
  // A full commit hash has 40 digits; a folder named by an abbreviated hash of 7 digits does not
  // fit and stays.
  made.push_back({hexDigits(40), "CachedData"});
  made.push_back({"chrome", "CachedData"});
  // "*.*" asks for no more than a dot in the name, which a package named by publisher, extension
  // and version has, as in "ms-python.python-2024.2.1". A file without a dot is left.
  made.push_back({"*.*", "CachedExtensionVSIXs"});
  made.push_back({".trash", "CachedExtensionVSIXs"});
  // A session's folder is named by date and time: "20240501T101530" starts with a digit and has
  // another right after the "T". A loose "main.log" does not fit and is left.
  made.push_back({"[0-9]*T[0-9]*", "logs"});
  for (const char* name : {"completed", "pending", "new", "attachments", "settings.dat", "metadata"})
    made.push_back({name, "Crashpad"});
  // The updater's caches of macOS, and Windsurf's own cache folder, hold only what they download.
  for (const char* folder : {"*.ShipIt", "com.microsoft.VSCode*", "com.todesktop.*", ".cache"})
    made.push_back({"*", folder});
  // The updater folders were added with "*" as the entry's name, so the folder's own name is the
  // whole test there: "com.todesktop.230313mzl4w4u92" fits "com.todesktop.*", and each of its
  // entries counts as made. "com.microsoft.VSCode.ShipIt" fits two of the folder patterns, which
  // does no harm, as one fit is enough.
  return made;
}

// The folders a JetBrains IDE makes in its system folder ("~/.cache/JetBrains/<product><version>",
// Android Studio's "~/.cache/Google/AndroidStudio<version>"); its "LocalHistory" is kept by the rule.
// Its "snapshots" (profiler snapshots the user took) and "tasks" (the user's task contexts) are not
// made again: they are left to review with "Other app caches".
std::vector<Made> ideLayout() {
  std::vector<Made> made;
  // Except for "*.lock" these are exact names: "caches" does not take "caches-old". Before adding
  // one, make sure that the IDE can make it again. The rule is rated safe, and for safe items
  // `trashes` answers false in automatic mode, so a user's data listed here would be deleted
  // without passing through the Trash.
  for (const char* name :
       {"caches", "index", "log", "tmp", "compile-server", "compiler", "conversion", "frameworks",
        "external_build_system", "jcef_cache", "projects", "Maven", "gradle", "vcs-log", "vcs-users", "full-line",
        "testHistory", "terminal", "remote_sources", "python_stubs", "python_packages", "jdbc-drivers",
        "event-log-data", "extResources", "download-cache", "go", "resharper-host", "plugins",
        "port", "port.lock", ".pid", ".home", "token", "*.lock"}) {
    // With only a name given, `in` keeps its default "*", so the name counts in each folder the
    // rule lists, whatever the IDE and version.
    made.push_back({name});
  }
  // The IDEs' log folders (macOS's ~/Library/Logs/JetBrains) hold a folder per IDE and version.
  made.push_back({"*[0-9][0-9][0-9][0-9].[0-9]*", "JetBrains"});
  // The version pattern needs four digits, a dot and another digit: "IntelliJIdea2024.1" and
  // "PyCharm2023.3.2" fit, "IntelliJIdea2024" does not. It is tied to a listed folder called
  // "JetBrains", which is the log folder; below the cache folders the listed folder bears the
  // IDE's name, so the pattern does not apply there.
  return made;
}

// What the desktop and the graphics drivers make in a cache folder: the freedesktop thumbnails'
// size folders of "<md5 of the file's URI>.png" and the failed attempts of each thumbnailer,
// fontconfig's font lists, Mesa's and NVIDIA's shader caches and GStreamer's plugin registry.
std::vector<Made> desktopLayout() {
  // The row that uses this list names seven places relative to a cache folder. The second value of
  // an entry is the last part of such a place, so the entries for "nvidia/GLCache" say just
  // "GLCache". A place added to the row needs entries here as well.
  std::vector<Made> made;
  // An MD5 sum has 128 bits, hence 32 hexadecimal digits before ".png". The third value is checked
  // against what the size folder holds: if "large" holds nothing but such files, it is taken
  // whole. If "holiday.png" lies among them, only the fitting files are taken, and that one stays.
  for (const char* size : {"normal", "large", "x-large", "xx-large"})
    made.push_back({size, "thumbnails", {hexDigits(32) + ".png"}});
  // There is no third value here, so "fail" is taken without a look inside. It keeps a folder for
  // each thumbnailer, and the picture pattern above would not fit those.
  made.push_back({"fail", "thumbnails"});
  made.push_back({"*.cache-*", "fontconfig"});
  made.push_back({"CACHEDIR.TAG", "fontconfig"});
  // Both Mesa folders get the same five patterns, 10 entries in all. "[0-9a-f][0-9a-f]" is exactly
  // two digits, so the 256 subfolders "00" to "ff" fit and a name such as "abc" does not.
  for (const char* folder : {"mesa_shader_cache", "mesa_shader_cache_db"}) {
    for (const char* name : {"index", "[0-9a-f][0-9a-f]", "part[0-9]*", "marker", "mesa_cache.*"})
      made.push_back({name, folder});
  }
  made.push_back({hexDigits(32), "GLCache"});
  made.push_back({"index", "GLCache"});
  made.push_back({"index", "ComputeCache"});
  // One digit and no star: the 16 names "0" to "9" and "a" to "f" fit, and "10" does not.
  made.push_back({"[0-9a-f]", "ComputeCache"});
  // The star covers the architecture: "registry.x86_64.bin" fits, while "registry.bin" lacks the
  // second dot the pattern asks for.
  made.push_back({"registry.*.bin", "gstreamer-1.0"});
  return made;
}

// The rows in their fixed order. Titles and notes are English; they are translated where an item
// shows them.
std::vector<PathRule> table() {
  // An `id` must not occur twice, as `rule` returns the first row that has it. Several rows name
  // both a fixed place such as "~/.cache/uv" and its "$XDG_CACHE_HOME" form, so a cache left at
  // the old place is still found when the variable points elsewhere. The Safety value decides what
  // automatic removal does: `trashes` sends review items to the Trash, while safe ones are deleted
  // outright. A new row therefore belongs in `safe` only if its program can make again everything
  // the row offers.
  return {
      row("claude-code-caches", CleanCategory::aiCaches, "Claude Code logs & snapshots",
          {"~/.claude/debug", "~/.claude/shell-snapshots", "~/.claude/statsig", "~/.claude/telemetry",
           "~/.claude/paste-cache", "~/.claude/cache", "~/Library/Caches/claude-cli-nodejs",
           "$XDG_CACHE_HOME/claude-cli-nodejs"},
          Scope::staleContents, Safety::safe, {},
          "debug logs, shell snapshots and telemetry; current ones are kept", std::nullopt, 0),
      row("claude-desktop-caches", CleanCategory::aiCaches, "Claude desktop caches",
          {"~/Library/Application Support/Claude/Cache", "~/Library/Application Support/Claude/Code Cache",
           "~/Library/Application Support/Claude/GPUCache",
           "~/Library/Application Support/Claude/DawnGraphiteCache",
           "~/Library/Application Support/Claude/DawnWebGPUCache",
           "~/Library/Application Support/Claude/logs", "~/Library/Caches/com.anthropic.claudefordesktop",
           "~/Library/Caches/com.anthropic.claudefordesktop.ShipIt", "~/Library/Logs/Claude"},
          Scope::contents, Safety::safe, {"Claude"}, std::nullopt, std::nullopt, 0),
      row("claude-desktop-vm", CleanCategory::aiCaches, "Claude desktop VM images",
          {"~/Library/Application Support/Claude/vm_bundles",
           "~/Library/Application Support/Claude/claude-code-vm"},
          Scope::contents, Safety::review, {"Claude"},
          "sandbox VM used by Claude's code tools; downloaded again on next use", std::nullopt, 0),
      row("chatgpt-caches", CleanCategory::aiCaches, "ChatGPT / Codex app caches",
          {"~/Library/Caches/com.openai.chat", "~/Library/Caches/com.openai.codex",
           "~/Library/Application Support/Codex/Cache", "~/Library/Application Support/Codex/Code Cache",
           "~/Library/Application Support/Codex/GPUCache", "~/.codex/log", "~/.codex/.tmp", "~/.codex/tmp"},
          Scope::contents, Safety::safe, {"ChatGPT", "Codex"}, std::nullopt, std::nullopt, 0),
      making(
          row("cursor-caches", CleanCategory::aiCaches, "Cursor caches",
              {"~/Library/Application Support/Cursor/Cache",
               "~/Library/Application Support/Cursor/CachedData",
               "~/Library/Application Support/Cursor/Code Cache",
               "~/Library/Application Support/Cursor/GPUCache",
               "~/Library/Application Support/Cursor/CachedExtensionVSIXs",
               "~/Library/Application Support/Cursor/logs", "~/Library/Application Support/Cursor/Crashpad",
               "~/Library/Caches/com.todesktop.230313mzl4w4u92",
               "~/Library/Caches/com.todesktop.230313mzl4w4u92.ShipIt", "$XDG_CONFIG_HOME/Cursor/Cache",
               "$XDG_CONFIG_HOME/Cursor/CachedData", "$XDG_CONFIG_HOME/Cursor/Code Cache",
               "$XDG_CONFIG_HOME/Cursor/GPUCache", "$XDG_CONFIG_HOME/Cursor/CachedExtensionVSIXs",
               "$XDG_CONFIG_HOME/Cursor/logs", "$XDG_CONFIG_HOME/Cursor/Crashpad"},
              Scope::contents, Safety::safe, {"Cursor", "cursor"}, std::nullopt, std::nullopt, 0),
          editorLayout()),
      making(row("windsurf-caches", CleanCategory::aiCaches, "Windsurf caches",
                 {"~/Library/Application Support/Windsurf/Cache",
                  "~/Library/Application Support/Windsurf/CachedData",
                  "~/Library/Application Support/Windsurf/Code Cache",
                  "~/Library/Application Support/Windsurf/GPUCache",
                  "~/Library/Application Support/Windsurf/CachedExtensionVSIXs",
                  "~/Library/Application Support/Windsurf/logs", "~/.codeium/windsurf/cascade/.cache",
                  "$XDG_CONFIG_HOME/Windsurf/Cache", "$XDG_CONFIG_HOME/Windsurf/CachedData",
                  "$XDG_CONFIG_HOME/Windsurf/Code Cache", "$XDG_CONFIG_HOME/Windsurf/GPUCache",
                  "$XDG_CONFIG_HOME/Windsurf/CachedExtensionVSIXs", "$XDG_CONFIG_HOME/Windsurf/logs"},
                 Scope::contents, Safety::safe, {"Windsurf", "windsurf"}, std::nullopt, std::nullopt, 0),
             editorLayout()),
      making(
          row("vscode-caches", CleanCategory::devCaches, "VS Code caches",
              {"~/Library/Application Support/Code/Cache", "~/Library/Application Support/Code/CachedData",
               "~/Library/Application Support/Code/Code Cache", "~/Library/Application Support/Code/GPUCache",
               "~/Library/Application Support/Code/CachedExtensionVSIXs",
               "~/Library/Application Support/Code/logs", "~/Library/Caches/com.microsoft.VSCode.ShipIt",
               "$XDG_CONFIG_HOME/Code/Cache", "$XDG_CONFIG_HOME/Code/CachedData",
               "$XDG_CONFIG_HOME/Code/Code Cache", "$XDG_CONFIG_HOME/Code/GPUCache",
               "$XDG_CONFIG_HOME/Code/CachedExtensionVSIXs", "$XDG_CONFIG_HOME/Code/logs"},
              Scope::contents, Safety::safe, {"Code", "Electron", "code"}, std::nullopt, std::nullopt, 0),
          editorLayout()),
      row("gemini-cli-caches", CleanCategory::aiCaches, "Gemini CLI caches", {"~/.gemini/tmp/bin"},
          Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
      making(row("hf-download-cache", CleanCategory::aiCaches, "Hugging Face xet & download caches",
                 {"~/.cache/huggingface/xet", "~/.cache/huggingface/datasets/downloads",
                  "$XDG_CACHE_HOME/huggingface/xet", "$XDG_CACHE_HOME/huggingface/datasets/downloads"},
                 Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
             {{"*", "xet"}, {hexDigits(64) + "*", "downloads"}, {"extracted", "downloads"}}),
      row("playwright-browsers", CleanCategory::aiCaches, "Browsers for agents (Playwright / Puppeteer)",
          {"~/Library/Caches/ms-playwright", "~/.cache/ms-playwright", "~/.cache/puppeteer",
           "~/Library/Caches/ms-playwright-go", "$XDG_CACHE_HOME/ms-playwright",
           "$XDG_CACHE_HOME/ms-playwright-go"},
          Scope::contents, Safety::review, {},
          "browser builds downloaded by browser-using agents and tests; fetched again when needed",
          std::nullopt, 0),
      row("mcp-caches", CleanCategory::aiCaches, "MCP server package caches", {"~/.npm/_npx"},
          Scope::staleContents, Safety::safe, {},
          "npx copies of MCP servers; reinstalled on next launch (uvx ones are in the uv cache)",
          std::nullopt, 0),
      row("npm-cache", CleanCategory::devCaches, "npm cache", {"~/.npm/_cacache", "~/.npm/_logs"},
          Scope::whole, Safety::safe, {"npm"}, std::nullopt, std::nullopt, 0),
      making(row("yarn-cache", CleanCategory::devCaches, "Yarn cache",
                 {"~/Library/Caches/Yarn", "~/.yarn/berry/cache", "$XDG_CACHE_HOME/yarn"}, Scope::contents,
                 Safety::safe, {}, std::nullopt, std::nullopt, 0),
             {{"v[0-9]*", "[Yy]arn"}, {".tmp", "[Yy]arn"}, {"*.zip", "cache"}, {".gitignore", "cache"}}),
      row("pnpm-store", CleanCategory::devCaches, "pnpm store",
          {"~/Library/pnpm/store", "~/.local/share/pnpm/store", "~/.pnpm-store", "$XDG_DATA_HOME/pnpm/store"},
          Scope::whole, Safety::review, {},
          "projects using pnpm hard-link from here; run pnpm install afterwards", std::nullopt, 0),
      row("bun-cache", CleanCategory::devCaches, "Bun cache", {"~/.bun/install/cache"}, Scope::contents,
          Safety::safe, {}, std::nullopt, std::nullopt, 0),
      making(row("deno-cache", CleanCategory::devCaches, "Deno cache",
                 {"~/Library/Caches/deno", "$XDG_CACHE_HOME/deno"}, Scope::contents, Safety::safe, {},
                 std::nullopt, std::nullopt, 0),
             {{"deps"},
              {"gen"},
              {"npm"},
              {"registries"},
              {"remote"},
              {"dl"},
              {"location_data"},
              {"latest.txt"},
              {"*_v[0-9]*"}}),
      making(row("node-gyp", CleanCategory::devCaches, "node-gyp headers",
                 {"~/Library/Caches/node-gyp", "~/.node-gyp", "$XDG_CACHE_HOME/node-gyp"}, Scope::contents,
                 Safety::safe, {}, std::nullopt, std::nullopt, 0),
             {{"[0-9]*.[0-9]*.[0-9]*"}, {"iojs-*"}}),
      making(row("corepack-cache", CleanCategory::devCaches, "Corepack package managers",
                 {"~/.cache/node/corepack", "$XDG_CACHE_HOME/node/corepack"}, Scope::contents, Safety::safe,
                 {}, "pnpm and Yarn versions Corepack downloaded; fetched again when a project asks for them",
                 std::nullopt, 0),
             {{"v[0-9]*"}, {"pnpm"}, {"yarn"}, {"npm"}, {"lastKnownGood.json"}, {"corepack.tmp*"}}),
      making(row("electron-download-cache", CleanCategory::devCaches, "Electron downloads",
                 {"~/Library/Caches/electron", "~/Library/Caches/electron-builder",
                  "$XDG_CACHE_HOME/electron", "$XDG_CACHE_HOME/electron-builder"},
                 Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
             {{hexDigits(64), "electron"},
              {"httpsgithub.com*", "electron"},
              {"electron-v*", "electron"},
              {"SHASUMS256.txt*", "electron"},
              {"*", "electron-builder"}}),
      making(row("typescript-cache", CleanCategory::devCaches, "TypeScript type cache",
                 {"~/Library/Caches/typescript", "$XDG_CACHE_HOME/typescript"}, Scope::contents, Safety::safe,
                 {}, std::nullopt, std::nullopt, 0),
             {{"[0-9]*.[0-9]*"}}),
      row("carthage-cache", CleanCategory::devCaches, "Carthage cache",
          {"~/Library/Caches/org.carthage.CarthageKit"}, Scope::contents, Safety::safe, {}, std::nullopt,
          std::nullopt, 0),
      row("android-caches", CleanCategory::devCaches, "Android build caches",
          {"~/.android/cache", "~/.android/build-cache"}, Scope::contents, Safety::safe, {"studio"},
          std::nullopt, std::nullopt, 0),
      row("pnpm-store-prune", CleanCategory::devCaches, "pnpm packages no project uses", {}, Scope::whole,
          Safety::safe, {"pnpm"}, std::nullopt, std::nullopt, 0),
      row("go-mod-cache", CleanCategory::devCaches, "Go module cache", {}, Scope::whole, Safety::review,
          {"go"}, "downloaded modules; Go fetches them again on the next build", std::nullopt, 0),
      row("homebrew-old-versions", CleanCategory::devCaches, "Homebrew old versions", {}, Scope::whole,
          Safety::safe, {"brew"}, "older versions of installed formulae and casks; the current ones stay",
          std::nullopt, 0),
      row("editor-obsolete-extensions-code", CleanCategory::devCaches, "VS Code replaced extensions", {},
          Scope::whole, Safety::safe, {"Code", "Electron"}, std::nullopt, std::nullopt, 0),
      row("editor-obsolete-extensions-cursor", CleanCategory::devCaches, "Cursor replaced extensions", {},
          Scope::whole, Safety::safe, {"Cursor"}, std::nullopt, std::nullopt, 0),
      row("editor-obsolete-extensions-windsurf", CleanCategory::devCaches, "Windsurf replaced extensions", {},
          Scope::whole, Safety::safe, {"Windsurf"}, std::nullopt, std::nullopt, 0),
      making(row("pip-cache", CleanCategory::devCaches, "pip cache",
                 {"~/Library/Caches/pip", "~/.cache/pip", "$XDG_CACHE_HOME/pip"}, Scope::contents,
                 Safety::safe, {}, std::nullopt, std::nullopt, 0),
             {{"http", "pip"},
              {"http-v2", "pip"},
              {"wheels", "pip"},
              {"selfcheck", "pip"},
              {"selfcheck.json", "pip"}}),
      making(row("uv-cache", CleanCategory::devCaches, "uv cache",
                 {"~/.cache/uv", "~/Library/Caches/uv", "$XDG_CACHE_HOME/uv"}, Scope::contents, Safety::safe,
                 {"uv"}, std::nullopt, std::nullopt, 0),
             {{"archive-v[0-9]*"},
              {"builds-v[0-9]*"},
              {"built-wheels-v[0-9]*"},
              {"environments-v[0-9]*"},
              {"flat-index-v[0-9]*"},
              {"git-v[0-9]*"},
              {"interpreter-v[0-9]*"},
              {"python-v[0-9]*"},
              {"sdists-v[0-9]*"},
              {"simple-v[0-9]*"},
              {"wheels-v[0-9]*"},
              {".lock"},
              {".gitignore"},
              {"CACHEDIR.TAG"},
              {".tmp*"}}),
      // Poetry keeps its projects' virtual environments beside its caches: they are offered one
      // by one for review, never as part of the cache.
      making(keeping(row("poetry-cache", CleanCategory::devCaches, "Poetry cache",
                         {"~/Library/Caches/pypoetry", "$XDG_CACHE_HOME/pypoetry"}, Scope::contents,
                         Safety::safe, {}, std::nullopt, std::nullopt, 0),
                     {"virtualenvs"}),
             {{"cache"}, {"artifacts"}}),
      row("conda-pkgs", CleanCategory::devCaches, "Conda package cache",
          {"~/miniconda3/pkgs", "~/anaconda3/pkgs", "~/miniforge3/pkgs", "~/mambaforge/pkgs",
           "~/.conda/pkgs"},
          Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
      row("homebrew-cache", CleanCategory::devCaches, "Homebrew downloads",
          {"~/Library/Caches/Homebrew", "$XDG_CACHE_HOME/Homebrew"}, Scope::contents, Safety::safe, {"brew"},
          std::nullopt, std::nullopt, 0),
      making(row("cargo-cache", CleanCategory::devCaches, "Cargo registry cache",
                 {"~/.cargo/registry/cache", "~/.cargo/registry/src", "~/.cargo/git/checkouts"},
                 Scope::contents, Safety::safe, {"cargo"}, std::nullopt, std::nullopt, 0),
             {{"*-" + hexDigits(16)}}),
      making(row("go-cache", CleanCategory::devCaches, "Go build cache",
                 {"~/Library/Caches/go-build", "$XDG_CACHE_HOME/go-build"}, Scope::contents, Safety::safe,
                 {"go"}, std::nullopt, std::nullopt, 0),
             {{"[0-9a-f][0-9a-f]"}, {"trim.txt"}, {"README"}, {"testexpire.txt"}}),
      making(row("gradle-cache", CleanCategory::devCaches, "Gradle caches",
                 {"~/.gradle/caches", "~/.gradle/daemon", "~/.gradle/wrapper/dists"}, Scope::contents,
                 Safety::safe, {"java"}, std::nullopt, std::nullopt, 0),
             {{"[0-9]*.[0-9]*", "caches"},
              {"modules-[0-9]*", "caches"},
              {"jars-[0-9]*", "caches"},
              {"transforms-[0-9]*", "caches"},
              {"build-cache-[0-9]*", "caches"},
              {"journal-[0-9]*", "caches"},
              {"kotlin-dsl", "caches"},
              {"CACHEDIR.TAG", "caches"},
              {"user-id.txt*", "caches"},
              {"[0-9]*.[0-9]*", "daemon"},
              {"gradle-*", "dists"}}),
      row("maven-repo", CleanCategory::devCaches, "Maven repository", {"~/.m2/repository"}, Scope::contents,
          Safety::review, {}, std::nullopt, std::nullopt, 0),
      row("cocoapods-cache", CleanCategory::devCaches, "CocoaPods cache", {"~/Library/Caches/CocoaPods"},
          Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
      row("swiftpm-cache", CleanCategory::devCaches, "Swift Package Manager cache",
          {"~/Library/Caches/org.swift.swiftpm", "~/Library/org.swift.swiftpm/collections.json"},
          Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
      row("flutter-cache", CleanCategory::devCaches, "Dart / Flutter pub cache", {"~/.pub-cache/hosted"},
          Scope::contents, Safety::review, {}, std::nullopt, std::nullopt, 0),
      // Each IDE's system folder (Android Studio's too) is offered by its parts: its "LocalHistory"
      // is the only copy of the history of the project's files (changes never committed
      // included), not a cache.
      making(keeping(row("jetbrains-caches", CleanCategory::devCaches, "JetBrains IDE caches & logs",
                         {"~/Library/Caches/JetBrains/*", "~/Library/Logs/JetBrains",
                          "$XDG_CACHE_HOME/JetBrains/*", "$XDG_CACHE_HOME/Google/AndroidStudio*"},
                         Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
                     {"LocalHistory"}),
             ideLayout()),
      // Composer keeps bare mirror clones of its packages' repositories in "vcs" and clones them
      // again from the package's source when they are gone ("composer clear-cache" removes them).
      making(laidOut(row("composer-cache", CleanCategory::devCaches, "Composer cache",
                         {"~/Library/Caches/composer", "~/.composer/cache", "$XDG_CACHE_HOME/composer"},
                         Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
                     PathRule::Layout::clones),
             {{"repo"}, {"files"}, {"vcs"}, {".htaccess"}}),
      row("docker-hint", CleanCategory::devCaches, "Docker images & build cache", {}, Scope::whole,
          Safety::review, {}, "Docker keeps everything in one disk image; reclaim space from Docker itself",
          std::nullopt, 0),
      row("xcode-derived-data", CleanCategory::xcode, otherDesktopOnly("Xcode DerivedData"),
          {"~/Library/Developer/Xcode/DerivedData"}, Scope::contents, Safety::safe, {"Xcode"}, std::nullopt,
          std::nullopt, 0),
      row("xcode-device-support", CleanCategory::xcode, "iOS / watchOS device support",
          {"~/Library/Developer/Xcode/iOS DeviceSupport", "~/Library/Developer/Xcode/watchOS DeviceSupport",
           "~/Library/Developer/Xcode/tvOS DeviceSupport",
           "~/Library/Developer/Xcode/visionOS DeviceSupport"},
          Scope::staleContents, Safety::safe, {},
          "symbols copied from devices; recreated when a device connects", std::nullopt, 2),
      row("xcode-archives", CleanCategory::xcode, otherDesktopOnly("Xcode archives"),
          {"~/Library/Developer/Xcode/Archives"}, Scope::staleContents, Safety::review, {},
          "needed to symbolicate crash reports of shipped builds", std::nullopt, 0),
      row("xcode-caches", CleanCategory::xcode, otherDesktopOnly("Xcode caches & previews"),
          {"~/Library/Caches/com.apple.dt.Xcode", "~/Library/Developer/Xcode/UserData/Previews",
           "~/Library/Developer/CoreSimulator/Caches", "~/Library/Developer/Xcode/Products"},
          Scope::contents, Safety::safe, {"Xcode", "Simulator"}, std::nullopt, std::nullopt, 0),
      row("simulator-logs", CleanCategory::xcode, "Simulator logs", {"~/Library/Logs/CoreSimulator"},
          Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
      making(row("chrome-cache", CleanCategory::browsers, "Chrome cache",
                 {"~/Library/Caches/Google/Chrome", "~/Library/Caches/com.google.Chrome",
                  "$XDG_CACHE_HOME/google-chrome", "$XDG_CACHE_HOME/google-chrome-beta",
                  "$XDG_CACHE_HOME/google-chrome-unstable"},
                 Scope::contents, Safety::safe, {"Google Chrome", "chrome"}, std::nullopt, std::nullopt, 0),
             {{"Default"}, {"Profile *"}, {"Guest Profile"}, {"System Profile"}, {"*", "com.google.Chrome"}}),
      making(row("edge-cache", CleanCategory::browsers, "Edge cache",
                 {"~/Library/Caches/Microsoft Edge", "$XDG_CACHE_HOME/microsoft-edge",
                  "$XDG_CACHE_HOME/microsoft-edge-beta", "$XDG_CACHE_HOME/microsoft-edge-dev"},
                 Scope::contents, Safety::safe, {"Microsoft Edge", "msedge"}, std::nullopt, std::nullopt, 0),
             {{"Default"}, {"Profile *"}, {"Guest Profile"}, {"System Profile"}}),
      making(row("brave-cache", CleanCategory::browsers, "Brave cache",
                 {"~/Library/Caches/BraveSoftware", "$XDG_CACHE_HOME/BraveSoftware"}, Scope::contents,
                 Safety::safe, {"Brave Browser", "brave"}, std::nullopt, std::nullopt, 0),
             {{"Brave-Browser*"}}),
      row("arc-cache", CleanCategory::browsers, "Arc cache",
          {"~/Library/Caches/Arc", "~/Library/Caches/company.thebrowser.Browser"}, Scope::contents,
          Safety::safe, {"Arc"}, std::nullopt, std::nullopt, 0),
      making(row("firefox-cache", CleanCategory::browsers, "Firefox cache",
                 {"~/Library/Caches/Firefox", "$XDG_CACHE_HOME/mozilla/firefox",
                  "~/.var/app/org.mozilla.firefox/cache/mozilla/firefox",
                  "~/snap/firefox/common/.cache/mozilla/firefox"},
                 Scope::contents, Safety::safe, {"firefox", "firefox-esr"}, std::nullopt, std::nullopt, 0),
             {{"[a-z0-9][a-z0-9][a-z0-9][a-z0-9][a-z0-9][a-z0-9][a-z0-9][a-z0-9].*", "firefox"},
              {"Profiles", "Firefox"}}),
      making(
          row("chrome-profile-caches", CleanCategory::browsers, "Chrome GPU & script caches",
              concatenated(chromiumCaches("Google/Chrome"), profileCaches("$XDG_CONFIG_HOME/google-chrome")),
              Scope::contents, Safety::safe, {"Google Chrome", "chrome"}, std::nullopt, std::nullopt, 0),
          chromiumLayout()),
      making(row("edge-profile-caches", CleanCategory::browsers, "Edge GPU & script caches",
                 concatenated(chromiumCaches("Microsoft Edge"),
                              profileCaches("$XDG_CONFIG_HOME/microsoft-edge")),
                 Scope::contents, Safety::safe, {"Microsoft Edge", "msedge"}, std::nullopt, std::nullopt, 0),
             chromiumLayout()),
      making(row("brave-profile-caches", CleanCategory::browsers, "Brave GPU & script caches",
                 concatenated(chromiumCaches("BraveSoftware/Brave-Browser"),
                              profileCaches("$XDG_CONFIG_HOME/BraveSoftware/Brave-Browser")),
                 Scope::contents, Safety::safe, {"Brave Browser", "brave"}, std::nullopt, std::nullopt, 0),
             chromiumLayout()),
      making(row("arc-profile-caches", CleanCategory::browsers, "Arc GPU & script caches",
                 chromiumCaches("Arc/User Data"), Scope::contents, Safety::safe, {"Arc"}, std::nullopt,
                 std::nullopt, 0),
             chromiumLayout()),
      making(row("chromium-profile-caches", CleanCategory::browsers, "Chromium GPU & script caches",
                 concatenated(chromiumCaches("Chromium"), profileCaches("$XDG_CONFIG_HOME/chromium")),
                 Scope::contents, Safety::safe, {"Chromium", "chromium"}, std::nullopt, std::nullopt, 0),
             chromiumLayout()),
      row("safari-cache", CleanCategory::browsers, "Safari cache", {"~/Library/Caches/com.apple.Safari"},
          Scope::contents, Safety::safe, {"Safari"}, std::nullopt, std::nullopt, 0),
      // The caches of programs known by the folder they make in a cache folder, each with its
      // layout. A folder of a cache folder that no rule knows is offered for review only ("Other
      // app caches"), and so is what a known cache holds that its program does not make.
      // - Thumbnails (the freedesktop thumbnail folders "normal", "large", "fail", ...), fontconfig's
      //   font lists, Mesa's and NVIDIA's shader caches, GStreamer's plugin registry: the desktop
      //   and the drivers make them again when they are missing.
      making(inCacheFolders(row("desktop-caches", CleanCategory::system, "Thumbnails, font & shader caches",
                                {"thumbnails", "fontconfig", "mesa_shader_cache", "mesa_shader_cache_db",
                                 "nvidia/GLCache", "nvidia/ComputeCache", "gstreamer-1.0"},
                                Scope::contents, Safety::safe, {},
                                "the desktop and the graphics drivers make them again", std::nullopt, 0)),
             desktopLayout()),
      // - Matplotlib's font list and TeX renderings, Jedi's and parso's parse caches, Black's
      //   record of formatted files: each made again by its program.
      making(inCacheFolders(row("python-tool-caches", CleanCategory::devCaches, "Python tools' caches",
                                {"matplotlib", "jedi", "parso", "black"}, Scope::contents, Safety::safe, {},
                                std::nullopt, std::nullopt, 0)),
             {{"fontlist-*.json", "matplotlib"},
              {"fontList*", "matplotlib"},
              {"tex.cache", "matplotlib"},
              {"CPython-*", "jedi"},
              {"PyPy-*", "jedi"},
              {"CPython-*", "parso"},
              {"PyPy-*", "parso"},
              {"[0-9]*.[0-9]*", "black"}}),
      // - pre-commit clones each hook's repository at the revision the project names, and clones
      //   it again on its next run ("pre-commit clean" removes the same folder).
      making(inCacheFolders(row("pre-commit-cache", CleanCategory::devCaches, "pre-commit hook repositories",
                                {"pre-commit"}, Scope::contents, Safety::safe, {"pre-commit"},
                                "cloned again on pre-commit's next run", std::nullopt, 0),
                            PathRule::Layout::clones),
             {{"repo*"}, {"db.db"}, {".lock"}, {"README"}, {"patch*"}}),
      // - Nix's fetchers keep bare repositories (fetchGit's "gitv3", the tarball cache), their
      //   records and the evaluation cache: fetched and computed again when needed.
      making(
          inCacheFolders(row("nix-cache", CleanCategory::devCaches, "Nix fetcher cache", {"nix"},
                             Scope::contents, Safety::safe, {}, "fetched again when needed", std::nullopt, 0),
                         PathRule::Layout::clones),
          {{"gitv[0-9]*"},
           {"git"},
           {"tarball-cache*"},
           {"tarballs"},
           {"fetcher-cache-v[0-9]*"},
           {"eval-cache-v[0-9]*"},
           {"binary-cache-v[0-9]*"},
           {"flake-registry.json"}}),
      // - torch.hub unpacks each repository it loads into a folder of its own ("<owner>_<repo>_<ref>",
      //   which holds the repository's "hubconf.py": the hub loads nothing without one) and
      //   downloads it again when loaded; "checkpoints" is the models scanner's, and "trusted_list"
      //   the user's answers on which repositories to trust.
      making(
          keeping(inCacheFolders(row("torch-hub-repos", CleanCategory::aiCaches, "PyTorch Hub repositories",
                                     {"torch/hub"}, Scope::contents, Safety::safe, {},
                                     "downloaded again when a program loads them", std::nullopt, 0),
                                 PathRule::Layout::unpacked),
                  {"checkpoints", "trusted_list"}),
          {{"*_*_*", "hub", {}, "hubconf.py"}}),
      // For review, as their program cannot always fetch them again:
      // - yay clones each AUR package's repository and builds it there: an edit made to a PKGBUILD
      //   at yay's prompt lives only there, and a package since dropped from the AUR cannot be
      //   fetched again;
      // - antidote clones zsh plugins; its bundle file names their folders, so the shell misses
      //   them until "antidote update" clones them again.
      inCacheFolders(row("yay-cache", CleanCategory::system, "yay package builds", {"yay"}, Scope::contents,
                         Safety::review, {"yay", "makepkg"},
                         "AUR packages yay fetched and built; edits you made to their PKGBUILD are only here",
                         std::nullopt, 0),
                     PathRule::Layout::clones),
      inCacheFolders(row("antidote-cache", CleanCategory::devCaches, "antidote zsh plugins", {"antidote"},
                         Scope::contents, Safety::review, {},
                         "plugins antidote cloned; run antidote update afterwards", std::nullopt, 0),
                     PathRule::Layout::clones),
      withFiles(row("user-logs", CleanCategory::system, "App logs", {"~/Library/Logs"}, Scope::staleContents,
                    Safety::safe, {}, "log files older than the age limit", std::nullopt, 0),
                // Linux programs write their logs into the state folder, some into the cache
                // folder, beside histories and other state that must stay: only log files go.
                // The X server of a desktop session logs to the data folder's "xorg" when it runs
                // as the user, and the session's programs to ~/.xsession-errors.
                {{"$XDG_STATE_HOME", "$XDG_CACHE_HOME", "~/.local/state", "~/.cache", "$XDG_DATA_HOME/xorg",
                  "~/.local/share/xorg"},
                 {"*.log", "*.log.[0-9]", "*.log.[0-9][0-9]", "*.log.gz", "*.log.[0-9].gz",
                  "*.log.[0-9][0-9].gz", "*.log.old"},
                 {"~/.xsession-errors", "~/.xsession-errors.old"}}),
      row("trash", CleanCategory::system, "Trash",
          {"~/.local/share/Trash/files", "~/.local/share/Trash/info"}, Scope::contents, Safety::review, {},
          "emptying the Trash cannot be undone", std::nullopt, 0),
      row("old-installers", CleanCategory::system, "Old installers in Downloads",
          {"~/Downloads", "$XDG_DOWNLOAD_DIR"}, Scope::staleContents, Safety::review, {}, std::nullopt,
          std::vector<std::string>{"*.dmg", "*.pkg", "*.iso", "*.xip", "*.mpkg", "*.ipsw", "*.deb", "*.rpm",
                                   "*.AppImage", "*.run", "*.snap", "*.flatpak", "*.flatpakref"},
          0),
      row("incomplete-downloads", CleanCategory::system, "Unfinished downloads",
          {"~/Downloads", "$XDG_DOWNLOAD_DIR"}, Scope::staleContents, Safety::review, {},
          "downloads a browser never finished",
          std::vector<std::string>{"*.crdownload", "*.download", "*.part", "*.partial", "*.opdownload"}, 0),
      row("ios-backups", CleanCategory::system, "iPhone / iPad backups",
          {"~/Library/Application Support/MobileSync/Backup"}, Scope::staleContents, Safety::review, {},
          "old device backups; keep the latest one", std::nullopt, 0),
      row("ios-updates", CleanCategory::system, "iOS software updates",
          {"~/Library/iTunes/iPhone Software Updates", "~/Library/iTunes/iPad Software Updates"},
          Scope::contents, Safety::safe, {}, std::nullopt, std::nullopt, 0),
      row("mail-downloads", CleanCategory::system, "Mail attachments cache",
          {"~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads"}, Scope::contents, Safety::safe,
          {"Mail"}, std::nullopt, std::nullopt, 0),
      row("slack-cache", CleanCategory::system, "Slack / Discord / Teams caches",
          {"~/Library/Application Support/Slack/Cache",
           "~/Library/Application Support/Slack/Service Worker/CacheStorage",
           "~/Library/Application Support/discord/Cache", "~/Library/Application Support/discord/Code Cache",
           "~/Library/Containers/com.microsoft.teams2/Data/Library/Caches", "$XDG_CONFIG_HOME/Slack/Cache",
           "$XDG_CONFIG_HOME/Slack/Service Worker/CacheStorage", "$XDG_CONFIG_HOME/discord/Cache",
           "$XDG_CONFIG_HOME/discord/Code Cache"},
          Scope::contents, Safety::safe, {"Slack", "Discord", "Microsoft Teams", "slack"}, std::nullopt,
          std::nullopt, 0),
  };
}

}  // namespace

// The rows are built on the first call and kept until the process ends; threads that arrive
// together wait for one build, as the language guarantees for a local static. Nothing that `table`
// calls may call `paths` or `rule` in turn, since entering the initialisation again while it runs
// is undefined behaviour.
const std::vector<PathRule>& paths() {
  // What `otherDesktopOnly` returns during this one build stays in the titles from then on. The
  // vector is const, so rows never move and references to them stay valid.
  static const std::vector<PathRule> rows = table();
  return rows;
}

// Gives the fixed part of a pattern, up to the folder that holds the first name with a star.
// "$XDG_CACHE_HOME/Google/AndroidStudio*" gives "$XDG_CACHE_HOME/Google", and a pattern without a
// star comes back unchanged. This works on the text alone: "~" and the variables are not expanded,
// and the disk is not read.
std::string patternStart(const std::string& pattern) {
  const size_t star = pattern.find('*');
  if (star == std::string::npos) return pattern;
  const size_t slash = pattern.rfind('/', star);
  return slash == std::string::npos || slash == 0 ? std::string("/") : pattern.substr(0, slash);
}

// Finds a row by its exact id, case included, and returns null for an id no row has, so callers
// have to test the result. The pointer leads into the table `paths` keeps: it stays valid until
// the process ends and must not be deleted. Rows with empty `paths` are found as well, so
// "go-mod-cache" still yields its program, "go".
const PathRule* rule(std::string_view id) {
  for (const PathRule& row : paths()) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

std::vector<std::string> chromiumCaches(std::string_view folder) {
  // The joined string is a temporary that lives until this call returns, and `profileCaches`
  // copies it, so no view of it is left behind.
  return profileCaches("~/Library/Application Support/" + std::string(folder));
}

// Lists the script and GPU cache folders of one Chromium data folder as nine patterns: six inside
// each profile and three beside the profiles. `dataFolder` must not end in a slash, as each
// pattern adds its own. The patterns are returned unexpanded, "~" and "*" included, and may name
// folders that do not exist. Keep the names in step with `chromiumLayout`, which says what inside
// each of them may go.
std::vector<std::string> profileCaches(std::string_view dataFolder) {
  const std::string base(dataFolder);
  std::vector<std::string> patterns;
  // Below "Service Worker" only the script cache is named, not that folder itself, which also
  // holds the registrations and the Cache Storage where web sites keep their offline data.
  for (const char* name : {"Code Cache", "GPUCache", "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache",
                           "Service Worker/ScriptCache"}) {
    patterns.push_back(base + "/*/" + name);
  }
  for (const char* name : {"GrShaderCache", "ShaderCache", "GraphiteDawnCache"})
    patterns.push_back(base + "/" + name);
  return patterns;
}

}  // namespace ostrel::Rules
