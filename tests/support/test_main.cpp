// The main of every test program: each test runs with its own HOME, XDG folders, temporary
// and working folder under the build tree, whether started by CTest or by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#ifdef VX_GUI_TEST
#include <QApplication>

#include "sync_bridge.h"
#endif

// Sanitizer settings of the sanitizer build (read before main).
extern "C" const char* __lsan_default_options() {
  return "suppressions=" VX_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int main(int argc, char** argv) {
#ifdef VX_PRIVATE_SESSION_BUS
  // Tests that talk to desktop services run on a session bus of their own.
  if (!std::getenv("VX_ON_PRIVATE_BUS")) {
    setenv("VX_ON_PRIVATE_BUS", "1", 1);
    std::vector<char*> args = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp(args[0], args.data());
    return 3;  // no dbus-run-session
  }
#endif
  const std::string root = VX_TEST_ROOT;
  const struct {
    const char* name;
    const char* folder;
  } vars[] = {{"HOME", "/home"},          {"XDG_CONFIG_HOME", "/config"},
              {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"},
              {"XDG_RUNTIME_DIR", "/runtime"}, {"TMPDIR", "/tmp"}};
  for (const auto& v : vars) setenv(v.name, (root + v.folder).c_str(), 1);
  // The programs a test starts (the sanitizer build's own) keep the same suppressions.
  setenv("LSAN_OPTIONS", __lsan_default_options(), 0);
  if (chdir((root + "/work").c_str()) != 0) return 2;
  ::testing::InitGoogleTest(&argc, argv);
#ifdef VX_GUI_TEST
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  vx::gui::InstallSyncBridge();
  const int result = RUN_ALL_TESTS();
  vx::gui::RemoveSyncBridge();
  return result;
#else
  return RUN_ALL_TESTS();
#endif
}
