// Video filters of our own: "rotate", "nativeeq" and "nativehue".
//
// libavfilter 8 cannot take filters from outside, so ours are frame stages of the engine,
// kept in a registry of their own by name. A video filter text that names a registered
// filter is cut at it: libavfilter graphs run the parts around it and the stage runs on the
// frames between. A registered name always means ours, also where libavfilter has a filter
// of the same name (its "rotate" takes other arguments).
//
// Registration is harmless when repeated. "rotate" is registered each time the loader has
// loaded the filter library; programs register "nativeeq" and "nativehue" themselves after
// loading the libraries.
#pragma once

#include <string>
#include <vector>

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

void register_vf_rotate();
void register_vf_eq();
void register_vf_hue();

// Names of the registered filters, in registration order.
std::vector<std::string> RegisteredVideoFilters();

}  // namespace vx

#pragma GCC visibility pop
