// Shared set-up of the option tests: the libraries loaded once per process and a capture of
// what reaches the logger.
#pragma once

#include "log_capture.h"
