// Process-wide settings the program makes before anything else runs.
#pragma once

namespace zv::app {

// A write past the file-size limit (RLIMIT_FSIZE) would by default kill the
// process with SIGXFSZ, in the middle of writing a message file or the
// settings store. Ignored, the write fails with EFBIG instead and the caller
// reports it the way it reports any other failed write.
void IgnoreFileSizeSignal();

}  // namespace zv::app
