// Two private OpenSSH servers on 127.0.0.1 for the tests of other machines
// (tests/support/private_sshd.sh: keys made at test time, each with its own HOME and TMPDIR
// for the sessions), and the event loop the remote jobs' processes need.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sstream>
#include <thread>
#include <sys/wait.h>

#include "machines.h"
#include "probe.h"
#include "run_events.h"
#include "test_support.h"

namespace vx_test {

struct TPrivateSshd {
  std::string Dir;
  int Port = 0;
  pid_t Pid = 0;

  bool Start(const std::string& dir) {
    Dir = dir;
    const TRunResult r = Run({VX_SOURCE_DIR "/tests/support/private_sshd.sh", dir}, true);
    if (r.status != 0) {
      std::fprintf(stderr, "private sshd: %s\n", r.out.c_str());
      return false;
    }
    Port = std::stoi(ReadFile(dir + "/port"));
    Pid = static_cast<pid_t>(std::stol(ReadFile(dir + "/sshd.pid")));
    return true;
  }
  // Ends the server and the server processes of every connection it serves (found below it,
  // each by its id): the connections drop as when the network goes. The sessions' own
  // programs are left to notice it.
  void Kill() {
    if (Pid <= 0) return;
    std::vector<pid_t> servers{Pid};
    for (size_t i = 0; i < servers.size(); ++i) {
      const std::string p = std::to_string(servers[i]);
      std::istringstream ids(ReadFile("/proc/" + p + "/task/" + p + "/children"));
      for (long child; ids >> child;)
        if (ReadFile("/proc/" + std::to_string(child) + "/comm").rfind("sshd", 0) == 0) servers.push_back(static_cast<pid_t>(child));
    }
    for (const pid_t p : servers) ::kill(p, SIGKILL);
    int status = 0;
    ::waitpid(Pid, &status, WNOHANG);
    Pid = 0;
  }
  ~TPrivateSshd() { Kill(); }

  QString Login() const;
  QString Config() const { return QString::fromStdString(Dir + "/ssh_config"); }
  // The sessions' temporary folder: the remote jobs' folders are made there.
  std::string RemoteTmp() const { return Dir + "/remote-tmp"; }
};

inline QString UserName() {
  const TRunResult r = Run({"id", "-un"});
  return QString::fromStdString(r.out).trimmed();
}

inline QString TPrivateSshd::Login() const { return QStringLiteral("%1@127.0.0.1:%2").arg(UserName()).arg(Port); }

// The ssh command of the tests: the server's own configuration (its key, its known host).
inline vx::app::TSshCommand SshFor(const TPrivateSshd& sshd) {
  vx::app::TSshCommand c;
  c.Ssh = {QStringLiteral("ssh"), QStringLiteral("-F"), sshd.Config()};
  return c;
}

// The entries of a folder (none when it does not exist).
inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  return names;
}

// The application object the processes' signals need (once per test program).
inline void EnsureCoreApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "vx_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

// A process's state letter from /proc ('T' stopped), or 0 when it is gone.
inline char ProcessState(qint64 pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

}  // namespace vx_test
