#pragma once

// The reason the Communicator gives for a failed or degraded log-in: negative values are errors,
// positive values warnings, 0 none. The values are those of zel::CommunicatorStatusCode_e, the
// codes of the status category "CommunicatorLib".
using CommunicatorDiagnosticValue = int;
