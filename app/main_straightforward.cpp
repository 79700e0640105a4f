// The entry point of the straightforward program: every fast path off, the
// reference that the tests hold the program to.
#include "app/run.h"

// Arguments are ignored: the run depends only on standard input.
int main() { app::RunMain(app::RunKind::kStraightforward); }
