// The login service's answers from outside, each input read as all three: the "LoginPCClient"
// SOAP answer, the KV-ES form answer and the digest-password answer. A refused answer gives no
// account and a failure; an account taken keeps the rules its users rely on (CLIPs valid and in
// type order, queue numbers with "+", both identities of a form answer); and what was read,
// written again plainly, reads back the same.
#include "AccountInfo.h"
#include "CLBuffer.h"
#include "CLInteger.h"
#include "FuzzCheck.h"
#include "FuzzXml.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{

using namespace Quillon;

QString E(const CLFixedString& text)
{
    return FuzzXmlEscaped(text.ToQStringExact());
}

CLBuffer Buffer(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return CLBuffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString SoapAnswer(const QString& results)
{
    return QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                          "<Answer><Root><StatusCode>0</StatusCode><Results>") +
           results + QStringLiteral("</Results></Root></Answer></soap:Body></soap:Envelope>");
}

// The parts of an account that an answer carries as they stand.
QString LoginRecord(const AccountInfoImpl& account)
{
    QString record = QStringLiteral("<LoginPCClientTO><SIPIdentity>") + E(account.sipIdentity) +
                     QStringLiteral("</SIPIdentity><SIPPassword>") + E(account.sipPassword) +
                     QStringLiteral("</SIPPassword><UserInfo><Name>") + E(account.displayName) +
                     QStringLiteral("</Name></UserInfo>");
    for (const MonitoredQueueInfo* queue : account.monitoredQueues)
    {
        if (queue->flags == 3)
            record += QStringLiteral("<MyMUHuntGroup><MUHuntGroup><PhoneNumber>") + E(queue->number) +
                      QStringLiteral("</PhoneNumber><MUHuntGroupName>") + E(queue->name) +
                      QStringLiteral("</MUHuntGroupName></MUHuntGroup></MyMUHuntGroup>");
        else
            record += QStringLiteral("<MonitoredQueues><PhoneNumber name=\"%1\" threshold_1=\"%2\"%3>")
                          .arg(FuzzXmlEscaped(queue->name.ToQStringExact(), true),
                               QString::number(queue->threshold),
                               queue->flags == 1 ? QStringLiteral(" mandatory=\"true\"") : QString()) +
                      E(queue->number) + QStringLiteral("</PhoneNumber></MonitoredQueues>");
    }
    record += QStringLiteral("<CorporateDirectory><Hostname>") + E(account.ldapHost) +
              QStringLiteral("</Hostname><Port>") + QString::number(account.ldapPort) +
              QStringLiteral("</Port><IsSecure>") +
              (account.ldapSecure ? QStringLiteral("true") : QStringLiteral("false")) +
              QStringLiteral("</IsSecure><baseDn>") + E(account.ldapBaseDn) +
              QStringLiteral("</baseDn><Username>") + E(account.ldapUser) +
              QStringLiteral("</Username><Password>") + E(account.ldapPassword) +
              QStringLiteral("</Password></CorporateDirectory></LoginPCClientTO>");
    return SoapAnswer(record);
}

QString Route(const RouteInfo* route)
{
    if (route->host.ToQStringExact().contains(QLatin1Char(':')))
        return E(route->host);
    return E(route->host) + QLatin1Char(':') + E(route->port);
}

QString FormAnswer(const AccountInfoImpl& account)
{
    QString text = QStringLiteral("<KComProfileResponse><Connection><UserAgent><impuValue>sip:") +
                   E(account.sipIdentity) + QStringLiteral("</impuValue><impiValue>sip:") +
                   E(account.privateIdentity) + QStringLiteral("</impiValue></UserAgent><SIP>");
    if (const RouteInfo* first = account.routes.Get(CLInteger(0)))
        text += QStringLiteral("<SBG1>") + Route(first) + QStringLiteral("</SBG1>");
    if (const RouteInfo* second = account.routes.Get(CLInteger(1)))
        text += QStringLiteral("<SBG2>") + Route(second) + QStringLiteral("</SBG2>");
    text += QStringLiteral("</SIP></Connection><Media><Voice>");
    for (const CLString* codec : account.audioCodecs)
        text += QStringLiteral("<Codec>") + E(*codec) + QStringLiteral("</Codec>");
    return text + QStringLiteral("</Voice></Media></KComProfileResponse>");
}

void CheckAccount(const AccountInfo& account)
{
    const ClipInfo* previous = nullptr;
    for (const ClipInfo* clip : account.clips)
    {
        FUZZ_CHECK(!clip->id.IsEmpty() && !clip->aNumberFormat.IsEmpty());
        FUZZ_CHECK(!clip->number.IsEmpty() || clip->type == ClipInfo::TYPE_CLIR);
        FUZZ_CHECK(previous == nullptr || previous->type <= clip->type);
        previous = clip;
    }
    for (const MonitoredQueueInfo* queue : account.monitoredQueues)
    {
        FUZZ_CHECK(queue->number.ToQStringExact().startsWith(QLatin1Char('+')));
        FUZZ_CHECK(queue->flags == 0 || queue->flags == 1 || queue->flags == 3);
    }
}

void CheckSoapAnswer(const CLBuffer& body)
{
    CLStatusCode status;
    std::unique_ptr<AccountInfoImpl> account(static_cast<AccountInfoImpl*>(parseAccountInfo(&body, status)));
    if (!account)
    {
        FUZZ_CHECK(!status.isNonError());
        return;
    }
    FUZZ_CHECK(status == CLStatusCode());
    CheckAccount(*account);

    const CLBuffer plain = Buffer(LoginRecord(*account));
    CLStatusCode again;
    std::unique_ptr<AccountInfoImpl> reread(static_cast<AccountInfoImpl*>(parseAccountInfo(&plain, again)));
    FUZZ_CHECK(reread && again == CLStatusCode());
    FUZZ_CHECK(reread->sipIdentity.ToQStringExact() == account->sipIdentity.ToQStringExact());
    FUZZ_CHECK(reread->sipPassword.ToQStringExact() == account->sipPassword.ToQStringExact());
    FUZZ_CHECK(reread->displayName.ToQStringExact() == account->displayName.ToQStringExact());
    FUZZ_CHECK(reread->monitoredQueues.Count() == account->monitoredQueues.Count());
    for (int i = 0; i < account->monitoredQueues.Count(); ++i)
    {
        const MonitoredQueueInfo* want = account->monitoredQueues.Get(i);
        const MonitoredQueueInfo* got = reread->monitoredQueues.Get(i);
        FUZZ_CHECK(got->number.ToQStringExact() == want->number.ToQStringExact() &&
                   got->name.ToQStringExact() == want->name.ToQStringExact());
        FUZZ_CHECK(got->flags == want->flags && (got->flags == 3 || got->threshold == want->threshold));
    }
    const QString host = account->ldapHost.ToQStringExact();
    const int scheme = host.indexOf(QLatin1String("://"));
    FUZZ_CHECK(reread->ldapHost.ToQStringExact() == (scheme < 0 ? host : host.mid(scheme + 3)));
    FUZZ_CHECK(reread->ldapPort == account->ldapPort && reread->ldapSecure == account->ldapSecure);
    FUZZ_CHECK(reread->ldapBaseDn.ToQStringExact() == account->ldapBaseDn.ToQStringExact());
    FUZZ_CHECK(reread->ldapUser.ToQStringExact() == account->ldapUser.ToQStringExact());
    FUZZ_CHECK(reread->ldapPassword.ToQStringExact() == account->ldapPassword.ToQStringExact());
}

void CheckFormAnswer(const CLBuffer& body)
{
    // A taken answer leaves the status as it was; a refused one says the XML was bad.
    const CLStatusCode before = makeRavqStatusCode(RAVQ_SC_ACCOUNT_LOCKED);
    CLStatusCode status = before;
    std::unique_ptr<AccountInfoImpl> account(
        static_cast<AccountInfoImpl*>(parseKVESAccountInfo(&body, status)));
    if (!account)
    {
        FUZZ_CHECK(status == makeCLStatusCode(RAVQ_SC_BAD_XML));
        return;
    }
    FUZZ_CHECK(status == before);
    FUZZ_CHECK(!account->sipIdentity.IsEmpty() && !account->privateIdentity.IsEmpty());
    CheckAccount(*account);

    const CLBuffer plain = Buffer(FormAnswer(*account));
    CLStatusCode again;
    std::unique_ptr<AccountInfoImpl> reread(
        static_cast<AccountInfoImpl*>(parseKVESAccountInfo(&plain, again)));
    FUZZ_CHECK(reread && again == CLStatusCode());
    FUZZ_CHECK(reread->sipIdentity.ToQStringExact() == account->sipIdentity.ToQStringExact());
    FUZZ_CHECK(reread->privateIdentity.ToQStringExact() == account->privateIdentity.ToQStringExact());
    for (int route = 0; route < 2; ++route)
    {
        const RouteInfo* want = account->routes.Get(CLInteger(route));
        const RouteInfo* got = reread->routes.Get(CLInteger(route));
        FUZZ_CHECK((want == nullptr) == (got == nullptr));
        if (want != nullptr)
            FUZZ_CHECK(got->host.ToQStringExact() == want->host.ToQStringExact() &&
                       got->port.ToQStringExact() == want->port.ToQStringExact());
    }
    FUZZ_CHECK(reread->audioCodecs.Count() == account->audioCodecs.Count());
    for (int i = 0; i < account->audioCodecs.Count(); ++i)
        FUZZ_CHECK(reread->audioCodecs.Get(i)->ToQStringExact() ==
                   account->audioCodecs.Get(i)->ToQStringExact());
}

void CheckDigestAnswer(const CLBuffer& body)
{
    CLStatusCode status;
    const QString response = parseDigestPasswordResponse(&body, status);
    if (status != CLStatusCode())
    {
        FUZZ_CHECK(!status.isNonError() && response.isEmpty());
        return;
    }
    FUZZ_CHECK(response == response.trimmed());
    const CLBuffer plain = Buffer(
        SoapAnswer(QStringLiteral("<Response>") + FuzzXmlEscaped(response) + QStringLiteral("</Response>")));
    CLStatusCode again;
    FUZZ_CHECK(parseDigestPasswordResponse(&plain, again) == response && again == CLStatusCode());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const CLBuffer body(data, size);
    CheckSoapAnswer(body);
    CheckFormAnswer(body);
    CheckDigestAnswer(body);
    return 0;
}
