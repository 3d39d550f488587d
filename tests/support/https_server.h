// An HTTPS server on 127.0.0.1 for tests (Python's http.server under a certificate made for
// the test with openssl): it serves the files written into Root().
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "probe.h"
#include "test_support.h"

namespace vx_test {

// A self-signed certificate for 127.0.0.1 and its key; false when openssl failed.
inline bool MakeCertificate(const std::string& cert, const std::string& key) {
  return Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
              "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
             true)
             .status == 0;
}

class THttpsServer {
 public:
  // Forks python3 on the server script with the root, certificate and key, then takes the port
  // from the first line the child writes to standard output; on any earlier failure FPid stays -1
  // and FPort 0.
  THttpsServer() {
    ::mkdir(Root().c_str(), 0700);
    // The key is written beside Root(), not inside it, so the server never serves it.
    if (!MakeCertificate(Certificate(), FDir.file("key.pem"))) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      const std::string script = VX_TEST_SUPPORT_DIR "/https_server.py";
      const std::string key = FDir.file("key.pem");
      const std::string cert = Certificate();
      const std::string root = Root();
      ::execlp("python3", "python3", script.c_str(), root.c_str(), cert.c_str(), key.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string line;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    // "43117\n" gives 43117; a child that wrote nothing gives an empty line and 0, so Running() is
    // false.
    FPort = std::atoi(line.c_str());
  }
  ~THttpsServer() {
    // Only a forked child is stopped and reaped, so the test never waits on a server that was not
    // started.
    if (FPid > 0) {
      ::kill(FPid, SIGTERM);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  // Copies are deleted because each copy would kill the same pid and remove the same folder.
  THttpsServer(const THttpsServer&) = delete;
  THttpsServer& operator=(const THttpsServer&) = delete;

  bool Running() const { return FPort > 0; }
  int Port() const { return FPort; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(FPort) + "/"; }
  std::string Root() const { return FDir.file("root"); }
  std::string Certificate() const { return FDir.file("cert.pem"); }

 private:
  TempDir FDir;
  pid_t FPid = -1;
  int FPort = 0;
};

}  // namespace vx_test
