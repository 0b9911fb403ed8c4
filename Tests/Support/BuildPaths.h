#pragma once

// Paths of this checkout and its build that the tests use: their fixtures, the source and build
// folders, and the programs of ours they start. They differ from one clone to the next, so they
// live only in a small source generated for each test program in its build folder
// (ostrel_test_paths in cmake/OstrelModule.cmake); every other test source is then the same in any
// clone, and another clone's build reuses what ccache holds. A program defines only the paths it
// uses: naming another one fails at link time.
namespace ostrel::buildpaths {

extern const char* const fixtures;    // the suite's Fixtures folder
extern const char* const sourceDir;   // the checkout
extern const char* const binaryDir;   // the build folder

extern const char* const launchctl;
extern const char* const xpcProbe;
extern const char* const helperCall;
extern const char* const handOver;
extern const char* const execInPlace;
extern const char* const looseThreads;
extern const char* const codesign;
extern const char* const mdfind;
extern const char* const osascript;
extern const char* const diskutil;
extern const char* const tmutil;
extern const char* const open;
extern const char* const helper;
extern const char* const testApp;
extern const char* const signingKeyFile;

}  // namespace ostrel::buildpaths

#define OSTREL_FIXTURES (::ostrel::buildpaths::fixtures)
#define OSTREL_SOURCE_DIR (::ostrel::buildpaths::sourceDir)
#define OSTREL_BINARY_DIR (::ostrel::buildpaths::binaryDir)
#define OSTREL_LAUNCHCTL (::ostrel::buildpaths::launchctl)
#define OSTREL_XPC_PROBE (::ostrel::buildpaths::xpcProbe)
#define OSTREL_HELPER_CALL (::ostrel::buildpaths::helperCall)
#define OSTREL_HAND_OVER (::ostrel::buildpaths::handOver)
#define OSTREL_EXEC_IN_PLACE (::ostrel::buildpaths::execInPlace)
#define OSTREL_LOOSE_THREADS (::ostrel::buildpaths::looseThreads)
#define OSTREL_CODESIGN (::ostrel::buildpaths::codesign)
#define OSTREL_MDFIND (::ostrel::buildpaths::mdfind)
#define OSTREL_MDFIND_TOOL (::ostrel::buildpaths::mdfind)
#define OSTREL_OSASCRIPT_TOOL (::ostrel::buildpaths::osascript)
#define OSTREL_DISKUTIL (::ostrel::buildpaths::diskutil)
#define OSTREL_TMUTIL (::ostrel::buildpaths::tmutil)
#define OSTREL_OPEN_TOOL (::ostrel::buildpaths::open)
#define OSTREL_HELPER (::ostrel::buildpaths::helper)
#define OSTREL_TEST_APP (::ostrel::buildpaths::testApp)
#define OSTREL_SIGNING_KEY_FILE (::ostrel::buildpaths::signingKeyFile)
