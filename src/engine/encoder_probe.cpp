// A trial opening of an encoder in a child process, for the one case where libavcodec 5.1
// brings the whole process down: the rate control of its own video encoders frees an
// expression twice when a second pass finds the requested bit rate out of reach ("bitrate
// too low for this video with these parameters"), and the process aborts.
#include "encoder_probe.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "vexlo/logger.h"

namespace vx {
namespace {

int GProbeLogFd = -1;  // the child's end of the pipe; set only in the child

// The child's log callback: no locks (other threads of the parent may have held them at the
// fork), only a write into the pipe.
void ChildLog(void*, int level, const char* fmt, va_list vl) {
  if (level > AV_LOG_ERROR || GProbeLogFd < 0) return;
  char line[1024];
  const int n = vsnprintf(line, sizeof(line), fmt, vl);
  if (n > 0) {
    const size_t len = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
    ssize_t unused = write(GProbeLogFd, line, len);
    (void)unused;
  }
}

// Encoders whose rate control is libavcodec's own (the code with the fault).
bool UsesLibavcodecRateControl(const AVCodec* codec) {
  static const char* const names[] = {"mpeg1video", "mpeg2video", "mpeg4", "h261",  "h263",
                                      "h263p",      "msmpeg4v2",  "msmpeg4", "wmv1", "wmv2",
                                      "flv",        "rv10",       "rv20",    "mjpeg", "amv",
                                      "snow",       "speedhq"};
  for (const char* n : names)
    if (strcmp(codec->name, n) == 0) return true;
  return false;
}

}  // namespace

bool EncoderOpeningWouldAbort(AVCodecContext* enc, const AVCodec* codec, const AVDictionary* opts,
                              std::string& reason) {
  if (!(enc->flags & AV_CODEC_FLAG_PASS2) || !UsesLibavcodecRateControl(codec)) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    GProbeLogFd = fds[1];
    ff::av_log_set_callback(&ChildLog);
    AVDictionary* copy = nullptr;
    ff::av_dict_copy(&copy, opts, 0);
    ff::avcodec_open2(enc, codec, &copy);
    // The opening came back (well or not): a zero byte says so. A child that aborted
    // closes the pipe without it.
    const char done = 0;
    ssize_t unused = write(fds[1], &done, 1);
    (void)unused;
    _exit(0);
  }
  close(fds[1]);
  // The child's end is awaited on the pipe rather than with its exit status, which a parent
  // that ignores SIGCHLD never gets. A child that hangs (a lock held at the fork) is ended
  // after ten seconds and the opening goes ahead as usual.
  bool returned = false, closed = false;
  for (int waited = 0; waited < 10000 && !closed;) {
    pollfd pfd{fds[0], POLLIN, 0};
    if (poll(&pfd, 1, 100) == 0) {
      waited += 100;
      continue;
    }
    char buf[512];
    const ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n <= 0) {
      closed = true;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 0) returned = true;
      else reason.push_back(buf[i]);
    }
  }
  close(fds[0]);
  if (!closed) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return closed && !returned;
}

}  // namespace vx
