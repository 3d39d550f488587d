// The base of the library's components (the encoder and decoder components): the time-outs
// of their blocking reads and writes.
#pragma once

#include <cstdint>

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

class TFFBaseComponent {
 public:
  virtual ~TFFBaseComponent() = default;

  // Milliseconds a blocking read or write may stall before the libraries give it up;
  // <= 0 waits without limit.
  int32_t ReadTimeout = 30000;
  int32_t WriteTimeout = 30000;
};

}  // namespace vx

#pragma GCC visibility pop
