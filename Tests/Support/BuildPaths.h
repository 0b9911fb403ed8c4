#pragma once

// Paths of this checkout and its build that the tests use: their fixtures, the source and build
// folders, and the programs of ours they start. They differ from one clone to the next, so they
// live only in a small source generated for each test program in its build folder
// (ostrel_test_paths in cmake/OstrelModule.cmake); every other test source is then the same in any
// clone, and another clone's build reuses what ccache holds. A program defines only the paths it
// uses: naming another one fails at link time.
namespace ostrel::testing::paths {

extern const char* const fixtures;    // the suite's Fixtures folder
extern const char* const sourceDir;   // the checkout
extern const char* const binaryDir;   // the build folder

extern const char* const launchctl;
extern const char* const xpcProbe;
extern const char* const codesign;
extern const char* const mdfind;
extern const char* const osascript;
extern const char* const diskutil;
extern const char* const tmutil;
extern const char* const open;
extern const char* const helper;
extern const char* const testApp;
extern const char* const signingKeyFile;

}  // namespace ostrel::testing::paths

#define OSTREL_FIXTURES (::ostrel::testing::paths::fixtures)
#define OSTREL_SOURCE_DIR (::ostrel::testing::paths::sourceDir)
#define OSTREL_BINARY_DIR (::ostrel::testing::paths::binaryDir)
#define OSTREL_LAUNCHCTL (::ostrel::testing::paths::launchctl)
#define OSTREL_XPC_PROBE (::ostrel::testing::paths::xpcProbe)
#define OSTREL_CODESIGN (::ostrel::testing::paths::codesign)
#define OSTREL_MDFIND (::ostrel::testing::paths::mdfind)
#define OSTREL_MDFIND_TOOL (::ostrel::testing::paths::mdfind)
#define OSTREL_OSASCRIPT_TOOL (::ostrel::testing::paths::osascript)
#define OSTREL_DISKUTIL (::ostrel::testing::paths::diskutil)
#define OSTREL_TMUTIL (::ostrel::testing::paths::tmutil)
#define OSTREL_OPEN_TOOL (::ostrel::testing::paths::open)
#define OSTREL_HELPER (::ostrel::testing::paths::helper)
#define OSTREL_TEST_APP (::ostrel::testing::paths::testApp)
#define OSTREL_SIGNING_KEY_FILE (::ostrel::testing::paths::signingKeyFile)
