// Call diagnostics reports: per line a requested report of the call, written when the call ends
// from its trace-capture record by a thread of its own ("call_trace_thread"), gzipped, the text
// file deleted, and the path of the ".gz" file handed to slot 10.
#pragma once

#include <cstdio>
#include <string>

#include "CallTrace.h"

namespace sipua
{

constexpr int kReportSlots = 8;
constexpr std::size_t kReportPathMax = 260; // characters, terminator included

// Appends the formatted text to |file|; any length is written whole.
void report_printf(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text report of |record| (summary, then the captured data); false when |path| cannot be written.
bool call_report_write_text(const CallTraceRecord& record, const std::string& path);
// Compresses |path| into |gzPath| with a gzip wrapper; false when either file fails.
bool call_report_gzip(const std::string& path, const std::string& gzPath);

// The stack's callback when a traced call is disconnected (library lock held).
void on_call_report_info(CallTraceRecord* record);
// Joins and ends the writer threads of every slot (without the library lock).
void call_report_cleanup();
// Library lock held: diagnostics off, every request dropped (zsua_unregister, zsua_disconnect).
void call_report_disable();

// Test hook: while held, a writer waits before it writes anything.
void call_report_hold_writer(bool hold);

} // namespace sipua
