#include "MessagingManager.h"

#include "CLDateTime.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConnectivityManager.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HTTPResponseEvent.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LoggerFacade.h"
#include "LoginNameHolder.h"
#include "OperatorManager.h"
#include "SMSEncoder.h"

#include <QUrl>

static LoggerFacade logger(L"MessagingManager");

namespace
{
const wchar_t* const userNamePlaceholder = L"${USERNAME}";

QString Chars(const CLString& text)
{
    return SMSCharUtils::Characters(text);
}

QString Escaped(const CLString& value)
{
    QString text = Chars(value);
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}

QString Element(int indent, const char* name, const char* type, const QString& content)
{
    return QString(indent, QLatin1Char(' ')) +
           QStringLiteral("<%1 xsi:type=\"%2\">").arg(QLatin1String(name), QLatin1String(type)) + content +
           QStringLiteral("</%1>\n").arg(QLatin1String(name));
}

// The section is closed after "]]" and reopened before ">" at every "]]>".
QString CdataText(const QString& text)
{
    QString result = text;
    int from = 0;
    for (int at = result.indexOf(QLatin1String("]]>"), from); at >= 0;
         at = result.indexOf(QLatin1String("]]>"), from))
    {
        result.replace(at, 3, QStringLiteral("]]]]><![CDATA[>"));
        from = at + 2 + 12;
    }
    return result;
}

QString StrippedDestination(const CLString& destination)
{
    const QString number = Chars(destination);
    if (number.startsWith(QLatin1Char('+')))
        return number.mid(1);
    if (number.startsWith(QLatin1String("00")))
        return number.mid(2);
    return number;
}

CLString Hex(const CLBuffer& bytes)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    CLString text;
    text.EnsureCapacity(static_cast<unsigned long>(bytes.GetPosition() * 2));
    for (std::size_t i = 0; i < bytes.GetPosition(); ++i)
    {
        text.Append(digits[bytes[i] >> 4]);
        text.Append(digits[bytes[i] & 0x0F]);
    }
    return text;
}
} // namespace

MessagingManager::MessagingManager(ServiceManager* manager) : CommunicatorService(CLInteger(15), manager, -1)
{
}

MessagingManager::~MessagingManager()
{
    Stop();
}

bool MessagingManager::Setup()
{
    Communicator* communicator = GetCommunicator();
    m_connectivity = communicator != nullptr ? communicator->ServiceAs<ConnectivityManager>(6) : nullptr;
    return m_connectivity != nullptr;
}

CLString MessagingManager::Setting(Properties::Property id) const
{
    CLString value;
    Communicator* communicator = GetCommunicator();
    if (communicator != nullptr && communicator->Configuration() != nullptr)
        communicator->Configuration()->GetPropertyValue(id, value);
    return value;
}

void MessagingManager::LoadSMSCsettings()
{
    m_gatewayUrl = Setting(Properties::CM_PROP_SMS_GATEWAY_URL);
    m_pinnedHost.Empty();
    m_pinnedAddress.Empty();
    m_pinnedPort = 0;
    const QUrl url(Chars(m_gatewayUrl));
    const QString host = url.host();
    CLString address;
    DNSResolver resolver;
    if (host.isEmpty())
    {
        // No gateway to post to: SMS are refused at once, without a request.
        logger.Warning("LoadSMSCsettings", L"No SMS gateway is configured; SMS cannot be sent.");
        m_gatewayUrl.Empty();
    }
    else if (resolver.resolveForConnection(CLString(host), address))
    {
        // The URL keeps its host name for the certificate check; the connection goes to the address.
        m_pinnedHost = CLString(host);
        m_pinnedPort =
            url.port(url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443);
        m_pinnedAddress = address;
        CLString message(L"SMS Gateway host ");
        message += m_pinnedHost;
        message += L" resolved to ";
        message += address;
        logger.Trace("LoadSMSCsettings", message);
    }
    else
    {
        CLString message(L"Unable to resolve domain ");
        message += CLString(host);
        message += L"!";
        logger.Warning("LoadSMSCsettings", message);
    }
    m_accountName = Setting(Properties::CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_NAME);
    m_accountPassword = Setting(Properties::CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_PASS);
}

void MessagingManager::LoadSMSSubmitSettings()
{
    m_serviceType = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_SERVICE_TYPE);
    if (m_serviceType.Equals(userNamePlaceholder, true))
    {
        Communicator* communicator = GetCommunicator();
        const auto* login = communicator != nullptr
                                ? dynamic_cast<const LoginNameHolder*>(communicator->GetService(7))
                                : nullptr;
        m_serviceType = login != nullptr ? login->GetLoginName() : CLString();
    }
    m_esmClass = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_ESM_CLASS);
    m_protocolId = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_PROTOCOL_ID);
    m_priorityFlag = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_PRIORITY_FLAG);
    m_scheduleDeliveryTime = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_SCHEDULE_DELIVERY_TIME);
    m_validityPeriod = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_VALIDITY_PERIOD);
    m_registeredDelivery = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_REGISTERED_DELIVERY);
    m_replaceIfPresentFlag = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_REPLACE_IF_PRESENT_FLAG);
    m_dataCoding = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_DATA_CODING_TYPE);
    m_defaultMessageId = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_DEFAULT_MSG_ID);
    m_sourceTon = m_destinationTon = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_ADDR_TON);
    m_sourceNpi = m_destinationNpi = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_ADDR_NPI);
    Communicator* communicator = GetCommunicator();
    m_maximumLength = communicator != nullptr && communicator->Configuration() != nullptr
                          ? communicator->Configuration()->getInt(
                                Properties::CM_PROP_SMS_SUBMIT_SM_MAXIMUM_LENGTH, 254, nullptr)
                          : 254;
    m_udhSize = Setting(Properties::CM_PROP_SMS_SUBMIT_SM_UDH_SIZE);
}

void MessagingManager::LoadSMSTextEncoding()
{
    Communicator* communicator = GetCommunicator();
    const int encoding =
        communicator != nullptr && communicator->Configuration() != nullptr
            ? communicator->Configuration()->getInt(Properties::CM_PROP_SMS_TEXT_ENCODING, 0, nullptr)
            : 0;
    m_charset = encoding == 1 ? SMSCodingScheme::SMS_CHARSET_UCS2 : SMSCodingScheme::SMS_CHARSET_GSM7;
}

CLStatusCode MessagingManager::Start()
{
    LoadSMSCsettings();
    LoadSMSSubmitSettings();
    LoadSMSTextEncoding();
    Communicator* communicator = GetCommunicator();
    if (communicator != nullptr && !m_listening)
    {
        communicator->Events().ConnectEvent(
            this, HTTPResponseEvent::EventType,
            static_cast<EventHandler>(&MessagingManager::OnHTTPResponseEvent));
        m_listening = true;
    }
    return CLStatusCode();
}

CLStatusCode MessagingManager::Stop()
{
    Communicator* communicator = GetCommunicator();
    if (communicator != nullptr && m_listening)
        communicator->Events().DisconnectEvent(this, HTTPResponseEvent::EventType);
    m_listening = false;
    // Each pending SMS goes with its helper, which aborts its request.
    m_pending.clear();
    return CLStatusCode();
}

bool MessagingManager::IsValid() const
{
    Communicator* communicator = GetCommunicator();
    OperatorManager* operators = communicator != nullptr ? communicator->Operators() : nullptr;
    return operators != nullptr && operators->IsCurrentOperator(OperatorManager::OPERATOR_VO_ZU);
}

void MessagingManager::SMSMessageLength(const CLString& text, int& left, int& parts) const
{
    SMSCharUtils::SMSStats stats{};
    SMSCharUtils::SMSAvailableSize(m_charset, stats, text);
    left = stats.left;
    parts = stats.parts;
}

void MessagingManager::BuildRequest(const CLString& source, const CLString& destination,
                                    const CLString& content, bool part, CLString& contentType,
                                    CLString& body) const
{
    QString text;
    text += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    text += QStringLiteral("<SOAP-ENV:Envelope\n");
    text += QStringLiteral("    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n");
    text += QStringLiteral("    xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\n");
    text += QStringLiteral("    xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"\n");
    text += QStringLiteral("    xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">\n");
    text += QStringLiteral("  <SOAP-ENV:Body>\n");
    text += QStringLiteral("    <ns1:Submit xmlns:ns1=\"urn:SoapSmppGW\">\n");
    text += QStringLiteral("      <sm xsi:type=\"ns1:Submit_sm\">\n");
    text += Element(8, "destination_addr", "xsd:string", Escaped(CLString(StrippedDestination(destination))));
    text += Element(8, "service_type", "xsd:string", Escaped(m_serviceType));
    text += Element(8, "source_addr", "xsd:string", Escaped(source));
    text += Element(8, "source_addr_ton", "xsd:byte", Escaped(m_sourceTon));
    text += Element(8, "source_addr_npi", "xsd:byte", Escaped(m_sourceNpi));
    text += Element(8, "dest_addr_ton", "xsd:byte", Escaped(m_destinationTon));
    text += Element(8, "dest_addr_npi", "xsd:byte", Escaped(m_destinationNpi));
    if (part)
        text += QStringLiteral("    <esm_class xsi:type=\"xsd:byte\">64</esm_class>\n");
    text += Element(8, "protocol_id", "xsd:byte", Escaped(m_protocolId));
    text += Element(8, "priority_flag", "xsd:byte", Escaped(m_priorityFlag));
    text += Element(8, "schedule_delivery_time", "xsd:string", Escaped(m_scheduleDeliveryTime));
    text += Element(8, "validity_period", "xsd:string", Escaped(m_validityPeriod));
    text += Element(8, "registered_delivery", "xsd:byte", Escaped(m_registeredDelivery));
    if (part)
        text += Element(4, "short_message", "xsd:string", Escaped(content));
    else
        text += Element(4, "short_message", "xsd:string",
                        QStringLiteral("<![CDATA[") + CdataText(Chars(content)) + QStringLiteral("]]>"));
    text += Element(8, "replace_if_present_flag", "xsd:byte", Escaped(m_replaceIfPresentFlag));
    text += Element(8, "data_coding", "xsd:byte", Escaped(m_dataCoding));
    text += Element(8, "sm_default_msg_id", "xsd:byte", Escaped(m_defaultMessageId));
    text += Element(8, "sm_length", "xsd:byte", QString());
    text += Element(8, "message_payload", "xsd:string", QString());
    text += QStringLiteral("      </sm>\n");
    text += QStringLiteral("      <gws xsi:type=\"ns1:GWSession\">\n");
    text += Element(8, "accountName", "soapenc:string", Escaped(m_accountName));
    text += Element(8, "accountPassword", "soapenc:string", Escaped(m_accountPassword));
    text += QStringLiteral("      </gws>\n");
    text += QStringLiteral("    </ns1:Submit>\n");
    text += QStringLiteral("  </SOAP-ENV:Body>\n");
    text += QStringLiteral("</SOAP-ENV:Envelope>\n");
    contentType = L"application/soap+xml; charset=utf-8";
    // Held as UTF-8 bytes, so the HTTP layer sends them as they are.
    body = CLString(text);
}

std::unique_ptr<HTTPHelper> MessagingManager::SMSSubmit(const CLString& source, const CLString& destination,
                                                        const CLString& content, bool part, int& requestId)
{
    if (m_connectivity == nullptr)
        return nullptr;
    std::unique_ptr<HTTPHelper> helper(m_connectivity->CreateHTTPHelper(false));
    if (helper == nullptr)
        return nullptr;
    CLString contentType;
    CLString body;
    BuildRequest(source, destination, content, part, contentType, body);
    helper->headers.Put(CLString(L"SOAPAction"), new CLString(L"SubmitRequest"));
    if (!m_pinnedHost.IsEmpty())
        helper->PinHostAddress(m_pinnedHost, m_pinnedPort, m_pinnedAddress);
    if (!helper->MakeAsyncRequest(m_session, m_gatewayUrl, contentType, body, requestId,
                                  HTTPHelper::TLS_VERIFY_PEER | HTTPHelper::TLS_VERIFY_HOST))
    {
        logger.Error("SMSSubmit", L"Could not send HTTP request");
        return nullptr;
    }
    return helper;
}

bool MessagingManager::SendSMS(const CLString& source, const CLString& destination, const CLString& text)
{
    if (m_gatewayUrl.IsEmpty())
    {
        logger.Debug("SendSMS", L"No SMS gateway; the SMS is not sent.");
        return false;
    }
    if (QUrl(Chars(m_gatewayUrl)).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
    {
        logger.Error("SendSMS", L"The SMS gateway URL is not an https URL; the SMS is not sent.");
        return false;
    }
    CLList<CLBuffer> parts;
    if (!SMSEncoder::Encode(text, parts, m_charset))
    {
        parts.Clear();
        logger.Debug("SendSMS", L"SMS encoding error.");
        return false;
    }
    auto request = std::make_unique<SmsSendRequest>();
    request->SetSendTime(CLDateTime(CLDateTime::CurrentTimeMilliseconds()));
    request->SetSourceAddress(source);
    request->SetDestinationAddress(destination);
    request->SetMessage(text);
    request->SetSmsMessageId(m_sentCount);
    request->SetSmsPartNumber(0);
    if (parts.Count() >= 2)
    {
        for (const CLBuffer* part : parts)
            request->AddFragment(new CLString(Hex(*part)));
    }
    parts.Clear();
    int requestId = 0;
    std::unique_ptr<HTTPHelper> helper =
        request->IsMultipart() ? SMSSubmit(source, destination, *request->GetFragment(0), true, requestId)
                               : SMSSubmit(source, destination, text, false, requestId);
    logger.Debug("SendSMS", CLString::Format(L"Submitting SMS with id %d, part %d of %d.",
                                             static_cast<int>(request->GetSmsMessageId()),
                                             static_cast<int>(request->GetSmsPartNumber()),
                                             request->GetSmsTotalPartsNumber()));
    if (helper == nullptr)
    {
        logger.Debug("SendSMS", L"SMS sending failed.");
        return false;
    }
    m_pending[requestId] = Pending{std::move(request), std::move(helper)};
    return true;
}

void MessagingManager::Report(SmsMessageSendReportReceivedEvent::Status status)
{
    if (Communicator* communicator = GetCommunicator())
        communicator->Events().SendEvent(SmsMessageSendReportReceivedEvent(status));
}

void MessagingManager::OnHTTPResponseEvent(const CommunicatorEvent& event)
{
    const HTTPResponseEvent response(event);
    const int status = response.GetStatusCode();
    if (status >= 1 && status <= 199)
    {
        logger.Debug("OnHTTPResponseEvent", CLString::Format(L"Ignoring provisional response '%d'", status));
        return;
    }
    const auto found = m_pending.find(response.GetRequestID());
    if (found == m_pending.end())
        return;
    // Taken out of the table; its helper is freed when this answer has been handled.
    Pending pending = std::move(found->second);
    m_pending.erase(found);
    SmsSendRequest& request = *pending.request;
    logger.Debug("OnHTTPResponseEvent", CLString::Format(L"Received SubmitSmResponse for id '%d'",
                                                         static_cast<int>(request.GetSmsMessageId())));
    SmsMessageSendReportReceivedEvent::Status outcome = SmsMessageSendReportReceivedEvent::STATUS_FAILED;
    SubmitResponse answer;
    if (status != 200)
        logger.Error(
            "OnHTTPResponseEvent",
            CLString::Format(L"Failed to get SMS SubmitRequestResponse data (status code: %d)", status));
    else if (!m_parser.ParseResponse(response.GetResponse(), &answer))
        logger.Error("OnHTTPResponseEvent", L"Could not parse a valid SMS SubmitResponse");
    else if (!answer.IsAccepted())
        logger.Error("OnHTTPResponseEvent",
                     CLString::Format(L"SubmitResponse returned '%d' on command status.",
                                      answer.CommandStatusValue()));
    else
    {
        const int next = static_cast<int>(request.GetSmsPartNumber()) + 1;
        request.SetSmsPartNumber(next);
        if (next >= request.GetSmsTotalPartsNumber())
        {
            logger.Info("OnHTTPResponseEvent", CLString::Format(L"Successfuly sent message with id '%d'",
                                                                static_cast<int>(request.GetSmsMessageId())));
            outcome = SmsMessageSendReportReceivedEvent::STATUS_SENT;
            request.SetStatus(outcome);
            addHistoryEntry(request);
            ++m_sentCount;
        }
        else
        {
            int requestId = 0;
            std::unique_ptr<HTTPHelper> helper =
                SMSSubmit(request.GetSourceAddress(), request.GetDestinationAddress(),
                          *request.GetFragment(next), true, requestId);
            if (helper != nullptr)
            {
                logger.Debug("OnHTTPResponseEvent",
                             CLString::Format(L"Submitting SMS with id %d, part %d of %d.",
                                              static_cast<int>(request.GetSmsMessageId()), next,
                                              request.GetSmsTotalPartsNumber()));
                m_pending[requestId] = Pending{std::move(pending.request), std::move(helper)};
                return;
            }
        }
    }
    request.SetStatus(outcome);
    Report(outcome);
}

void MessagingManager::addHistoryEntry(const SmsSendRequest& request)
{
    logger.Debug("addHistoryEntry", CLString::Format(L"Adding entry to the history page for SMS with id %d",
                                                     static_cast<int>(request.GetSmsMessageId())));
    Communicator* communicator = GetCommunicator();
    HistoryManager* history = communicator != nullptr ? communicator->History() : nullptr;
    if (history == nullptr)
        return;
    auto* entry =
        new HistoryEntry(request.GetDestinationAddress(), CLString(), HistoryEntry::TYPE_SMS, false);
    entry->SetTime(request.GetSendTime());
    entry->SetRead(false);
    entry->SetDuration(0);
    auto* message = new HistoryEntry::SmsMessage;
    message->SetText(request.GetMessage());
    entry->SetSmsMessage(message);
    CLInt64 id;
    if (history->AddEntry(entry, id))
        history->SetStatus(id, HistoryEntry::STATUS_PENDING);
}

MessagingManager* Communicator::ShortMessages()
{
    return ServiceAs<MessagingManager>(15);
}
