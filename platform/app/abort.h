// The silent abort: an exception that stops the running action without any
// message. The guard around event handlers drops it; the exception handler
// never sees it. A check that failed shows its own message box, then aborts.
#pragma once

#include <exception>

namespace app {

class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// Stops the running action silently.
[[noreturn]] inline void abortSilently() { throw Abort(); }

}  // namespace app
