#pragma once

#include "CLInteger.h"
#include "CLString.h"
#include "CommunicatorService.h"
#include "EventListener.h"
#include "HTTPSession.h"
#include "Properties.h"
#include "SMSCharUtils.h"
#include "SmsSendRequest.h"
#include "SubmitRequestResponseParser.h"

#include <map>
#include <memory>

class ConnectivityManager;
class HTTPHelper;
class HTTPResponseEvent;
class ServiceManager;

// Service 15, "Short Messages Service": counts and encodes an SMS, posts it to the operator's
// SOAP gateway over HTTPS one part at a time (each part only after the previous one was
// accepted), reports each SMS once with a SmsMessageSendReportReceivedEvent and records every
// SMS sent completely in the history.
//
// The gateway URL keeps its host name; the address the host resolves to at start is pinned for
// it, so the certificate is checked against the name. A URL that is not https is refused, as the
// account password travels in the body; without a gateway host every SMS is refused at once. Each pending SMS
// keeps its own HTTP helper until its answer.
//
// SendSMS, SMSMessageLength and the answer handler run on the GUI thread; Start and Stop on the
// walk's thread, before any SMS is sent and after the answer handler has been disconnected. The
// pending table has no lock of its own.
class MessagingManager : public EventListener, public CommunicatorService
{
public:
    explicit MessagingManager(ServiceManager* manager);
    ~MessagingManager() override;

    bool Setup() override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // True when the first part was handed to the HTTP layer; the outcome follows as the event.
    bool SendSMS(const CLString& source, const CLString& destination, const CLString& text);
    void SMSMessageLength(const CLString& text, int& left, int& parts) const;
    // SMS are offered only for the operating company "VO-ZU".
    bool IsValid() const;

    void OnHTTPResponseEvent(const CommunicatorEvent& event);

    // The request body of one message or part (exposed to the tests of the document).
    void BuildRequest(const CLString& source, const CLString& destination, const CLString& content, bool part,
                      CLString& contentType, CLString& body) const;

private:
    struct Pending
    {
        std::unique_ptr<SmsSendRequest> request;
        std::unique_ptr<HTTPHelper> helper;
    };

    void LoadSMSCsettings();
    void LoadSMSSubmitSettings();
    void LoadSMSTextEncoding();
    // A new helper carrying the part; null when the request could not start.
    std::unique_ptr<HTTPHelper> SMSSubmit(const CLString& source, const CLString& destination,
                                          const CLString& content, bool part, int& requestId);
    void addHistoryEntry(const SmsSendRequest& request);
    void Report(SmsMessageSendReportReceivedEvent::Status status);
    CLString Setting(Properties::Property id) const;

    HTTPSession m_session;
    CLString m_gatewayUrl;
    CLString m_pinnedHost;
    int m_pinnedPort = 0;
    CLString m_pinnedAddress;
    CLString m_accountName;
    CLString m_accountPassword;
    CLString m_serviceType;
    CLString m_sourceTon;
    CLString m_sourceNpi;
    CLString m_destinationTon;
    CLString m_destinationNpi;
    CLString m_esmClass;
    CLString m_protocolId;
    CLString m_priorityFlag;
    CLString m_scheduleDeliveryTime;
    CLString m_validityPeriod;
    CLString m_registeredDelivery;
    CLString m_replaceIfPresentFlag;
    CLString m_dataCoding;
    CLString m_defaultMessageId;
    CLString m_udhSize;
    int m_maximumLength = 0;
    SMSCodingScheme::SMSCharSet m_charset = SMSCodingScheme::SMS_CHARSET_GSM7;
    // By the request id of the part on its way.
    std::map<int, Pending> m_pending;
    SubmitRequestResponseParser m_parser;
    // Also the message id of the next SMS.
    int m_sentCount = 0;
    bool m_listening = false;
    ConnectivityManager* m_connectivity = nullptr;
};
