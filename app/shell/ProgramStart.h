#pragma once

#include <functional>

class QuillonApplication;

// The start of the first instance after the application object exists: reads the "stylesheets-dir"
// option, initialises the core behind a splash (or runs the first-run wizard), settles a missing
// operator, then runs the main window. `afterInitialize` is called once the core has initialised,
// whatever the outcome. Answers the exit code: the event loop's, or 1 when the start failed.
int runProgram(QuillonApplication& app, const std::function<void()>& afterInitialize);
