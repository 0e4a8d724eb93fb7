/*
 * Defines the destructors that both abstract stream classes declare.
 */
#include "CLInputStream.h"
#include "CLOutputStream.h"

CLOutputStream::~CLOutputStream() = default;

CLInputStream::~CLInputStream() = default;
