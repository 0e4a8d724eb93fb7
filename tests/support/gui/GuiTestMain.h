#pragma once

// For the test programs that create the application themselves: lets Qt's own running animations
// end (bounded) and runs the deferred deletions, before the application is deleted.
void EndQtAnimations();
