#pragma once

#include "CLBuffer.h"
#include "CLString.h"

class QXmlStreamReader;

// The gateway's answer to one submitted part.
class SubmitResponse
{
public:
    CLString getMessageId() const { return m_messageId; }
    void setMessageId(const CLString& value) { m_messageId = value; }
    CLString getErrorCode() const { return m_errorCode; }
    void setErrorCode(const CLString& value) { m_errorCode = value; }
    CLString getCommandStatus() const { return m_commandStatus; }
    void setCommandStatus(const CLString& value) { m_commandStatus = value; }
    CLString getSequenceNumber() const { return m_sequenceNumber; }
    void setSequenceNumber(const CLString& value) { m_sequenceNumber = value; }

    // The part was accepted: the command status is a decimal number equal to 0.
    bool IsAccepted() const;
    // The command status as a decimal number; -1 when it is missing or not a number.
    int CommandStatusValue() const;

private:
    CLString m_messageId;
    CLString m_errorCode;
    CLString m_commandStatus;
    CLString m_sequenceNumber;
};

// Reads the gateway's SOAP answer: Envelope and Body in the SOAP envelope namespace, SubmitResponse
// in "urn:SoapSmppGW", SubmitReturn in no namespace (names in any letter case, namespaces exact),
// and the four values below SubmitReturn. No state between parses.
class SubmitRequestResponseParser
{
public:
    // True when the whole structure down to SubmitReturn was read without error.
    bool ParseResponse(const CLBuffer* body, SubmitResponse* result);
    bool parseXMLResponseDocument(QXmlStreamReader& reader);
    bool parseXMLResponseContent(QXmlStreamReader& reader);

private:
    SubmitResponse* m_response = nullptr;
};
