#pragma once
// SIGINT and SIGTERM during a run: the first asks the run to stop before the next
// file (the file in hand is finished, the report gets its summary); the second ends
// the program at once, but never in the middle of writing a file: a signal that
// comes while a file's outputs are written ends the program when they are done.

namespace pictorix::cli {

// Installs the handlers for SIGINT and SIGTERM.
void InstallStopSignals();

// Whether a stop was asked for.
bool StopRequested();

// 128 + the first signal (130 for SIGINT, 143 for SIGTERM); 0 when none came.
int StopExitStatus();

// Bracket the part of a file's turn that writes files. Calls may repeat; the
// second signal waits only for what lies between them.
void BeginFileWrites();
void EndFileWrites();

}  // namespace pictorix::cli
