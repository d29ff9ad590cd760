// Process-wide settings the program makes before anything else runs.
#pragma once

namespace zv::app {

// A write past the file-size limit (RLIMIT_FSIZE) would by default kill the
// process with SIGXFSZ, in the middle of writing a message file or the
// settings store. Ignored, the write fails with EFBIG instead and the caller
// reports it the way it reports any other failed write.
void IgnoreFileSizeSignal();

// SIGTERM (the system shutting down, or the user session's manager ending
// its processes) and SIGHUP (the terminal the program was started from was
// closed) would by default end the program on the spot, losing the usage
// record's held-back samples and the open session's end. Their handler only
// writes a byte into a pipe; the returned read end (non-blocking,
// close-on-exec) becomes readable when one came, and the GUI thread then
// ends the program as at the end of the desktop session. Programs the
// program starts get the default handling back at exec. A signal the program
// was started ignoring (SIGHUP under nohup) stays ignored. Returns -1 when
// the pipe cannot be made (the signals then keep their default).
int InstallStopSignalPipe();

// Empties the pipe; true when at least one stop signal had come.
bool TakeStopSignals(int fd);

}  // namespace zv::app
