#pragma once

#include <QtGlobal>

// How long the start-up splash stays after the core initialised in `elapsed` milliseconds: a
// fast start keeps it 1.5 s in view, one of a second or more closes it at once (0).
inline int splashCloseDelay(qint64 elapsed)
{
    return elapsed >= 1000 ? 0 : static_cast<int>(1500 - elapsed);
}
