// The entry point: the real process handed to a run, every fast path on.
#include "app/run.h"

// Arguments are ignored: the run depends only on standard input.
int main() { app::RunMain(app::RunKind::kProgram); }
