// Running programs from tests (ffprobe, our own tools) without a shell, and reading what
// ffprobe says about a file.
#pragma once

#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace vx_test {

struct TRunResult {
  int status = -1;  // exit code, or 128 + signal
  std::string out;
};

// Runs argv[0] with its output (and errors, when asked) collected through a pipe; `seen` is
// called with all that was read so far, each time more arrives, and gets the child's pid.
template <class F>
TRunResult RunWatching(const std::vector<std::string>& argv, bool with_stderr, F&& seen) {
  TRunResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    if (with_stderr) dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
    r.out.append(buf, static_cast<size_t>(n));
    seen(r.out, pid);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Runs argv[0] with the arguments; collects standard output (standard error too when asked).
inline TRunResult Run(const std::vector<std::string>& argv, bool with_stderr = false) {
  return RunWatching(argv, with_stderr, [](const std::string&, pid_t) {});
}

// Runs argv[0] with its output and errors collected, and sends it SIGINT (once) as soon as
// what it has written so far satisfies `ready`.
template <class F>
TRunResult RunAndInterrupt(const std::vector<std::string>& argv, F&& ready) {
  bool sent = false;
  return RunWatching(argv, true, [&](const std::string& out, pid_t pid) {
    if (!sent && ready(out)) {
      kill(pid, SIGINT);
      sent = true;
    }
  });
}

// One value of "ffprobe -show_entries <entries>" per line.
inline std::vector<std::string> Probe(const std::string& file, const std::string& entries,
                                      const std::string& select = "") {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  if (!select.empty()) {
    argv.push_back("-select_streams");
    argv.push_back(select);
  }
  argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1:nk=1", file});
  std::istringstream in(Run(argv).out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

inline double ProbeDuration(const std::string& file) {
  const std::vector<std::string> v = Probe(file, "format=duration");
  return v.empty() || v[0] == "N/A" ? -1.0 : std::atof(v[0].c_str());
}

// "codec_type:codec_name" of every stream, in order (streams listed again under a program
// are counted once).
inline std::string ProbeStreams(const std::string& file) {
  const std::vector<std::string> v = Probe(file, "stream=index,codec_name,codec_type");
  std::string out;
  std::vector<std::string> seen;
  for (size_t i = 0; i + 2 < v.size(); i += 3) {
    bool dup = false;
    for (const std::string& s : seen) dup = dup || s == v[i];
    if (dup) continue;
    seen.push_back(v[i]);
    out += (out.empty() ? "" : " ") + v[i + 2] + ":" + v[i + 1];
  }
  return out;
}

// start_time + duration of every stream (N/A counts as 0 start, -1 duration).
inline std::vector<double> ProbeStreamEnds(const std::string& file) {
  std::istringstream in(Run({"ffprobe", "-v", "error", "-show_entries", "stream=start_time,duration", "-of",
                             "csv=p=0", file})
                            .out);
  std::vector<double> ends;
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string start = line.substr(0, comma), duration = line.substr(comma + 1);
    ends.push_back(duration == "N/A" ? -1.0
                                     : (start == "N/A" ? 0.0 : std::atof(start.c_str())) + std::atof(duration.c_str()));
  }
  return ends;
}

inline std::string ProbeTag(const std::string& file, const std::string& tag) {
  const std::vector<std::string> v = Probe(file, "format_tags=" + tag);
  return v.empty() ? "" : v[0];
}

}  // namespace vx_test
