#include "app/core/process_setup.h"

#include <csignal>

namespace zv::app {

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace zv::app
