/*
 * Accepts a text and discards it, so a call has no effect.
 */
#include "CLDebug.h"

void CLDebug::Log(const CLFixedString&) {}
