// The feature-event NOTIFY bodies ("application/x-as-feature-event+xml") of the operator's
// application server as the SIP-based variant of the operator reads them.
#pragma once

#include "CallsOperations.h"

#include <QString>

// What one body reports: nothing usable, the do-not-disturb state, or the forwarding settings of
// one forwarding type.
struct FeatureEventReport
{
    enum Kind
    {
        kNothing,
        kDoNotDisturb,
        kForwarding
    };
    Kind kind = kNothing;
    bool doNotDisturbOn = false;
    CallsForwardingType forwardingType = CALLS_FORWARDING_IMMEDIATE;
    CallsForwardingSettings forwarding;
};

// Reads one body: a bare document, or a part of a multipart body with its headers. What it cannot
// use is logged (method "processNotifyBody"); values read before an XML error further on are kept,
// the error only logged.
FeatureEventReport ReadFeatureEventBody(const QString& text);
