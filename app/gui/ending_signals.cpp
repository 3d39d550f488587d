/*
 * Turns SIGTERM, SIGHUP and SIGINT into a call on the event loop. The handler writes the signal
 * number as one byte into a non-blocking pipe. A QSocketNotifier on the read end then drains the
 * pipe and passes the last signal read to the end callback. The pipe and the earlier handlers are
 * process-wide, so only one live object installs anything. The destructor puts the earlier
 * handlers back and closes the pipe.
 */
#include "ending_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>

namespace vx::gui {

namespace {

constexpr std::array<int, 3> CSignals = {SIGTERM, SIGHUP, SIGINT};
int GPipe[2] = {-1, -1};
std::array<struct sigaction, CSignals.size()> GEarlier{};

void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // Nothing else is safe here; a full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t n = ::write(GPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TEndingSignals::TEndingSignals(std::function<void(int)> end, QObject* parent) : QObject(parent), FEnd(std::move(end)) {
  // A second object, or a failed pipe2, returns with FNotifier null and catches nothing.
  if (GPipe[0] >= 0 || ::pipe2(GPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  FNotifier = new QSocketNotifier(GPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TEndingSignals::Arrived);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < CSignals.size(); ++i) ::sigaction(CSignals[i], &sa, &GEarlier[i]);
}

TEndingSignals::~TEndingSignals() {
  if (!FNotifier) return;
  for (size_t i = 0; i < CSignals.size(); ++i) ::sigaction(CSignals[i], &GEarlier[i], nullptr);
  delete FNotifier;
  ::close(GPipe[0]);
  ::close(GPipe[1]);
  GPipe[0] = GPipe[1] = -1;
}

void TEndingSignals::Arrived() {
  unsigned char byte = 0;
  int last = 0;
  while (::read(GPipe[0], &byte, 1) == 1) last = byte;
  if (last != 0 && FEnd) FEnd(last);
}

}  // namespace vx::gui
