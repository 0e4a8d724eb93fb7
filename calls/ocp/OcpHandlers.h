/*
 * Declares the handlers that receive parsed server messages on behalf of a VudOcpSession. Answers
 * go to an OcpResponseHandler: AbstractOcpResponseHandler supplies shared handling of responses
 * and errors, and the concrete classes add handleResult and sometimes their own handleError.
 * Notifications go to an OcpIndicationHandler, whose handleIndication reports through result,
 * description and answerType, the values writeAnswerDocument needs for the reply. The subclass
 * supplies processIndication for its own type.
 */
#pragma once

#include "OcpMessages.h"

#include <QString>

// Both this class and the session are used here only by pointer or reference, so a forward
// declaration is enough; a source that calls into them needs their headers.
class QXmlStreamReader;

namespace ocp
{

class VudOcpSession;

// Acts on the answer to one kind of request.
class OcpResponseHandler
{
public:
    virtual ~OcpResponseHandler() = default;
    // `reader` is positioned on "message", or null when the answer has none.
    virtual void handleResponse(int result, const QString& description, QXmlStreamReader* reader) = 0;
    // The reader is a pointer here as well, so an override must test it before use.
    virtual void handleError(int result, const QString& description, QXmlStreamReader* reader) = 0;
    // Takes a reference, so it may only be called once the answer is known to have a message.
    virtual void handleResult(QXmlStreamReader& reader) = 0;
};

// Still abstract, because handleResult is left to each subclass.
class AbstractOcpResponseHandler : public OcpResponseHandler
{
public:
    explicit AbstractOcpResponseHandler(VudOcpSession* session) : m_session(session) {}
    void handleResponse(int result, const QString& description, QXmlStreamReader* reader) override;
    void handleError(int result, const QString& description, QXmlStreamReader* reader) override;

protected:
    // The defaulted destructors never free this pointer, so the session has to outlive its
    // handlers.
    VudOcpSession* m_session;
};

class AuthenticationResponseHandler : public AbstractOcpResponseHandler
{
public:
    using AbstractOcpResponseHandler::AbstractOcpResponseHandler;
    void handleError(int result, const QString& description, QXmlStreamReader* reader) override;
    void handleResult(QXmlStreamReader& reader) override;
};

// Without its own handleError, a failed change takes the shared path of the base class.
class ChangePasswordResponseHandler : public AbstractOcpResponseHandler
{
public:
    using AbstractOcpResponseHandler::AbstractOcpResponseHandler;
    void handleResult(QXmlStreamReader& reader) override;
};

class GetQueuesResponseHandler : public AbstractOcpResponseHandler
{
public:
    using AbstractOcpResponseHandler::AbstractOcpResponseHandler;
    void handleError(int result, const QString& description, QXmlStreamReader* reader) override;
    void handleResult(QXmlStreamReader& reader) override;
};

class QueuesMonitoringResponseHandler : public AbstractOcpResponseHandler
{
public:
    using AbstractOcpResponseHandler::AbstractOcpResponseHandler;
    void handleError(int result, const QString& description, QXmlStreamReader* reader) override;
    void handleResult(QXmlStreamReader& reader) override;

private:
    // This pair mirrors the two types QueuesMonitoringRequestBuilder can build,
    // StartMonitoringRequest and StopMonitoringRequest.
    void applyStartResult(QXmlStreamReader& reader);
    void applyStopResult(QXmlStreamReader& reader);
};

class GetCallsResponseHandler : public AbstractOcpResponseHandler
{
public:
    using AbstractOcpResponseHandler::AbstractOcpResponseHandler;
    void handleResult(QXmlStreamReader& reader) override;
};

class EndSessionResponseHandler : public AbstractOcpResponseHandler
{
public:
    using AbstractOcpResponseHandler::AbstractOcpResponseHandler;
    void handleResult(QXmlStreamReader& reader) override;
};

// Takes one kind of server notification.
class OcpIndicationHandler
{
public:
    explicit OcpIndicationHandler(VudOcpSession* session) : m_session(session) {}
    virtual ~OcpIndicationHandler() = default;
    // True when handled; names the answer's type for every type ending in "Indication".
    virtual bool handleIndication(const QString& type, QXmlStreamReader& reader, int& result,
                                  QString& description, QString& answerType);
    // True when the type is this handler's.
    virtual bool processIndication(const QString& type, QXmlStreamReader& reader, int& result,
                                   QString& description) = 0;

protected:
    VudOcpSession* m_session;
};

class QueuesChangeIndicationHandler : public OcpIndicationHandler
{
public:
    using OcpIndicationHandler::OcpIndicationHandler;
    // The reader only moves forward, so an override that returns false should leave it untouched
    // if another handler is to try the message.
    bool processIndication(const QString& type, QXmlStreamReader& reader, int& result,
                           QString& description) override;
};

class QueuesStateChangeIndicationHandler : public OcpIndicationHandler
{
public:
    using OcpIndicationHandler::OcpIndicationHandler;
    bool processIndication(const QString& type, QXmlStreamReader& reader, int& result,
                           QString& description) override;
};

} // namespace ocp
