// The exit statuses of every program of the project, each face giving
// them its own meaning within these three (its manual page's EXIT STATUS):
// done, failed, or refused for its command line. A folder converter or
// film maker stopped by a signal ends as platform::stopped_status says.
#pragma once

inline constexpr int kExitDone = 0;    // done: written, shown, or declined by the user
inline constexpr int kExitFailed = 1;  // a movie did not load or convert, or output failed
inline constexpr int kExitUsage = 2;   // the command line, or what it names, cannot be used
