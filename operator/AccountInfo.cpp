#include "AccountInfo.h"

#include "CLInteger.h"
#include "LoggerFacade.h"
#include "XMLStreamBounds.h"
#include "XmlParserHelper.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace
{
LoggerFacade logger(L"LoginParser");

CLString Text(const QString& text)
{
    return XmlParserHelper::Text(text);
}

class RavqCLStatusCategory : public CLStatusCategory
{
public:
    const char* name() const override { return "ravq"; }
    const char* errorDescription(int code, bool* genericText) const override
    {
        const char* text = nullptr;
        switch (code)
        {
        case Quillon::RAVQ_SC_OK:
            return CLStatusCategory::errorDescription(code, genericText);
        case Quillon::RAVQ_SC_BAD_XML:
            text = "Bad XML (RAVQ_SC_BAD_XML)";
            break;
        case Quillon::RAVQ_SC_NOT_FOUND:
            text = "Object not found (RAVQ_SC_NOT_FOUND)";
            break;
        case Quillon::RAVQ_SC_BAD_USER_OR_PASS:
            text = "Bad user or password (RAVQ_SC_BAD_USER_OR_PASS)";
            break;
        case Quillon::RAVQ_SC_PASSWORD_EXPIRED:
            text = "Password expired (RAVQ_SC_PASSWORD_EXPIRED)";
            break;
        case Quillon::RAVQ_SC_NO_PC_SUPPORT:
            text = "No PC support (RAVQ_SC_NO_PC_SUPPORT)";
            break;
        case Quillon::RAVQ_SC_AUTH_FAILED:
            text = "Auth failed (RAVQ_SC_AUTH_FAILED)";
            break;
        case Quillon::RAVQ_SC_ACCOUNT_LOCKED:
            text = "Account Locked (RAVQ_SC_ACCOUNT_LOCKED)";
            break;
        default:
            if (genericText != nullptr)
                *genericText = true;
            return "Unknown error (ravq:%1)";
        }
        if (genericText != nullptr)
            *genericText = false;
        return text;
    }
};

// The element's name without a namespace prefix (namespace processing is off).
QStringRef LocalName(const QXmlStreamReader& reader)
{
    const QStringRef name = reader.qualifiedName();
    const int colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

bool Is(const QXmlStreamReader& reader, const char* name)
{
    return LocalName(reader) == QLatin1String(name);
}

bool IsAnyCase(const QXmlStreamReader& reader, const char* name)
{
    return LocalName(reader).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

QString ElementText(QXmlStreamReader& reader)
{
    return reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

// A body past the bounds of outside XML leaves the reader with the reason as its error.
void Prepare(QXmlStreamReader& reader, const CLBuffer* body)
{
    reader.setNamespaceProcessing(false);
    if (body != nullptr)
        XMLStreamBounds::Admit(reader, QByteArray(reinterpret_cast<const char*>(body->GetData()),
                                                  static_cast<int>(body->GetPosition())));
}

CLStatusCode BadXml()
{
    return Quillon::makeCLStatusCode(Quillon::RAVQ_SC_BAD_XML);
}

// Reads up to the start of "Results": true when the frame is sound and the status code is "0".
bool findResultObjects(QXmlStreamReader& reader, CLStatusCode& status)
{
    if (!reader.readNextStartElement())
    {
        status = BadXml();
        return false;
    }
    if (!Is(reader, "Envelope"))
    {
        reader.raiseError(QStringLiteral("Expected '%1' element, found '%2'")
                              .arg(QStringLiteral("Envelope"), LocalName(reader)));
        status = BadXml();
        return false;
    }
    bool inBody = false;
    bool rootFound = false;
    while (!rootFound && !reader.atEnd())
    {
        if (!inBody)
        {
            if (!reader.readNextStartElement())
                break;
            if (Is(reader, "Body"))
                inBody = true;
            else
                reader.skipCurrentElement();
            continue;
        }
        if (reader.readNext() == QXmlStreamReader::StartElement && Is(reader, "Root"))
            rootFound = true;
    }
    if (!rootFound)
    {
        if (!reader.hasError())
            reader.raiseError(QStringLiteral("'%1' element not found").arg(QStringLiteral("Root")));
        status = BadXml();
        return false;
    }
    logger.Debug("findResultObjects", CLString(L"Parsing Root"));
    QString code = QStringLiteral("1");
    QString message;
    bool resultsFound = false;
    while (reader.readNextStartElement())
    {
        if (Is(reader, "Results"))
        {
            resultsFound = true;
            break;
        }
        if (Is(reader, "StatusCode"))
            code = ElementText(reader);
        else if (Is(reader, "StatusMessage"))
            message = ElementText(reader);
        else
            reader.skipCurrentElement();
    }
    if (code != QLatin1String("0"))
    {
        logger.Error("findResultObjects",
                     Text(QStringLiteral("WS returned error (%1 - %2)").arg(code, message)));
        bool number = false;
        const int value = code.toInt(&number, 10);
        // A zero written otherwise than "0" is no success either.
        status = number && value != 0 ? Quillon::makeRavqStatusCode(value) : BadXml();
        return false;
    }
    if (!resultsFound)
    {
        if (!reader.hasError())
            reader.raiseError(QStringLiteral("'%1' element not found").arg(QStringLiteral("Results")));
        status = BadXml();
        return false;
    }
    return true;
}

CLString WithPlus(const QString& number)
{
    return Text(number.startsWith(QLatin1Char('+')) ? number : QLatin1Char('+') + number);
}

void parseMonitoredQueues(QXmlStreamReader& reader, Quillon::AccountInfo& account)
{
    while (reader.readNextStartElement())
    {
        if (!Is(reader, "PhoneNumber"))
        {
            reader.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        QString name = attributes.value(QLatin1String("name")).toString();
        if (name.isEmpty())
            name = attributes.value(QLatin1String("group")).toString();
        const int threshold = attributes.value(QLatin1String("threshold_1")).toInt();
        const bool mandatory = attributes.value(QLatin1String("mandatory")) == QLatin1String("true");
        const QString number = ElementText(reader);
        if (number.isEmpty())
        {
            logger.Warning("parseMonitoredQueues", CLString(L"Invalid Queue info found"));
            continue;
        }
        auto* queue = new Quillon::MonitoredQueueInfo;
        queue->name = Text(name);
        queue->number = WithPlus(number);
        queue->threshold = threshold;
        queue->flags = mandatory ? 1 : 0;
        account.monitoredQueues.Add(queue);
    }
}

void AddClip(Quillon::AccountInfo& account, const char* method, const QString& id, const QString& number,
             Quillon::ClipInfo::Type type, const CLString& format)
{
    auto* clip = new Quillon::ClipInfo;
    clip->id = Text(id);
    clip->number = Text(number);
    clip->type = type;
    clip->aNumberFormat = format;
    if (!account.AddClip(clip))
    {
        delete clip;
        logger.Warning(method, CLString(L"Invalid CLIP info found"));
    }
}

void parseCompany(QXmlStreamReader& reader, Quillon::AccountInfo& account)
{
    QString mainNumber, fac;
    while (reader.readNextStartElement())
    {
        if (Is(reader, "MainNumber"))
            mainNumber = ElementText(reader);
        else if (Is(reader, "FAC"))
            fac = ElementText(reader);
        else
            reader.skipCurrentElement();
    }
    if (!reader.hasError())
        AddClip(account, "parseCompany", fac, mainNumber, Quillon::ClipInfo::TYPE_COMPANY,
                Quillon::FacFormat(Text(fac)));
}

void parseMyMUHuntGroup(QXmlStreamReader& reader, Quillon::AccountInfo& account)
{
    while (reader.readNextStartElement())
    {
        if (!Is(reader, "MUHuntGroup"))
        {
            reader.skipCurrentElement();
            continue;
        }
        QString number, fac, name;
        while (reader.readNextStartElement())
        {
            if (Is(reader, "PhoneNumber"))
                number = ElementText(reader);
            else if (Is(reader, "FAC"))
                fac = ElementText(reader);
            else if (Is(reader, "MUHuntGroupName"))
                name = ElementText(reader);
            else
                reader.skipCurrentElement();
        }
        if (reader.hasError())
            return;
        AddClip(account, "parseMyMUHuntGroup", fac, number, Quillon::ClipInfo::TYPE_HUNT_GROUP,
                Quillon::FacFormat(Text(fac)));
        auto* queue = new Quillon::MonitoredQueueInfo;
        queue->name = Text(name);
        queue->number = WithPlus(number);
        queue->flags = 3;
        account.monitoredQueues.Add(queue);
    }
}

void parseUserTerminals(QXmlStreamReader& reader, Quillon::AccountInfo& account)
{
    while (reader.readNextStartElement())
    {
        if (!Is(reader, "Terminal"))
        {
            reader.skipCurrentElement();
            continue;
        }
        const QString type = reader.attributes().value(QLatin1String("type")).toString();
        const QString fac = reader.attributes().value(QLatin1String("FAC")).toString();
        const QString number = ElementText(reader);
        Quillon::ClipInfo::Type clipType;
        if (type == QLatin1String("MB"))
            clipType = Quillon::ClipInfo::TYPE_MB;
        else if (type == QLatin1String("FX"))
            clipType = Quillon::ClipInfo::TYPE_FX;
        else if (type == QLatin1String("PC"))
            clipType = Quillon::ClipInfo::TYPE_PC;
        else
        {
            logger.Warning("parseUserTerminals", CLString(L"Found unknown terminal type"));
            continue;
        }
        if (!fac.isEmpty())
            AddClip(account, "parseUserTerminals", fac, number, clipType, Quillon::FacFormat(Text(fac)));
        else if (clipType == Quillon::ClipInfo::TYPE_PC)
            AddClip(account, "parseUserTerminals", QStringLiteral("PC"), number, clipType, CLString(L"%s"));
        else
            logger.Warning("parseUserTerminals", CLString(L"Unknown FAC attribute value"));
    }
}

void parseCorporateDirectory(QXmlStreamReader& reader, Quillon::AccountInfo& account)
{
    QString host, port, secure, baseDn, user, password;
    while (reader.readNextStartElement())
    {
        if (Is(reader, "Hostname"))
            host = ElementText(reader);
        else if (Is(reader, "Port"))
            port = ElementText(reader);
        else if (Is(reader, "IsSecure"))
            secure = ElementText(reader);
        else if (Is(reader, "baseDn"))
            baseDn = ElementText(reader);
        else if (Is(reader, "Username"))
            user = ElementText(reader);
        else if (Is(reader, "Password"))
            password = ElementText(reader);
        else
            reader.skipCurrentElement();
    }
    if (reader.hasError())
        return;
    const int scheme = host.indexOf(QLatin1String("://"));
    account.ldapHost = Text(scheme < 0 ? host : host.mid(scheme + 3));
    account.ldapPort = port.toInt();
    account.ldapSecure = secure == QLatin1String("true");
    account.ldapBaseDn = Text(baseDn);
    account.ldapUser = Text(user);
    account.ldapPassword = Text(password);
}

void ReadLoginRecord(QXmlStreamReader& reader, Quillon::AccountInfoImpl& account)
{
    while (reader.readNextStartElement())
    {
        if (Is(reader, "SIPIdentity"))
            account.sipIdentity = Text(ElementText(reader));
        else if (Is(reader, "SIPPassword"))
            account.sipPassword = Text(ElementText(reader));
        else if (Is(reader, "UserInfo"))
        {
            while (reader.readNextStartElement())
            {
                if (Is(reader, "Name"))
                    account.displayName = Text(ElementText(reader));
                else
                    reader.skipCurrentElement();
            }
        }
        else if (Is(reader, "MonitoredQueues"))
            parseMonitoredQueues(reader, account);
        else if (Is(reader, "Company"))
            parseCompany(reader, account);
        else if (Is(reader, "MyMUHuntGroup"))
            parseMyMUHuntGroup(reader, account);
        else if (Is(reader, "UserTerminals"))
            parseUserTerminals(reader, account);
        else if (Is(reader, "CorporateDirectory"))
            parseCorporateDirectory(reader, account);
        else
            reader.skipCurrentElement();
    }
}

CLString WithoutSip(const QString& text)
{
    return Text(text.startsWith(QLatin1String("sip:")) ? text.mid(4) : text);
}

Quillon::RouteInfo* Route(const QString& text)
{
    auto* route = new Quillon::RouteInfo;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 2)
    {
        route->host = Text(parts[0]);
        route->port = Text(parts[1]);
    }
    else
        route->host = Text(text);
    return route;
}

void ReadKvesConnection(QXmlStreamReader& reader, Quillon::AccountInfoImpl& account)
{
    while (reader.readNextStartElement())
    {
        if (IsAnyCase(reader, "UserAgent"))
        {
            while (reader.readNextStartElement())
            {
                if (IsAnyCase(reader, "impuValue"))
                    account.sipIdentity = WithoutSip(ElementText(reader));
                else if (IsAnyCase(reader, "impiValue"))
                    account.privateIdentity = WithoutSip(ElementText(reader));
                else
                    reader.skipCurrentElement();
            }
        }
        else if (IsAnyCase(reader, "SIP"))
        {
            while (reader.readNextStartElement())
            {
                if (IsAnyCase(reader, "SBG1"))
                    account.routes.Put(CLInteger(0), Route(ElementText(reader)));
                else if (IsAnyCase(reader, "SBG2"))
                    account.routes.Put(CLInteger(1), Route(ElementText(reader)));
                else
                    reader.skipCurrentElement();
            }
        }
        else
            reader.skipCurrentElement();
    }
}

void ReadKvesMedia(QXmlStreamReader& reader, Quillon::AccountInfoImpl& account)
{
    while (reader.readNextStartElement())
    {
        if (!IsAnyCase(reader, "Voice"))
        {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement())
        {
            if (IsAnyCase(reader, "Codec"))
                account.audioCodecs.Add(new CLString(Text(ElementText(reader))));
            else
                reader.skipCurrentElement();
        }
    }
}

CLString ReaderError(const QXmlStreamReader& reader)
{
    return Text(reader.errorString());
}
} // namespace

const CLStatusCategory& Quillon::ravqCLStatusCategory()
{
    static const RavqCLStatusCategory category;
    return category;
}

CLStatusCode Quillon::makeCLStatusCode(RavqStatusCode code)
{
    return makeRavqStatusCode(code);
}

CLStatusCode Quillon::makeRavqStatusCode(int code)
{
    if (code == 0)
        return CLStatusCode();
    return CLStatusCode(code, ravqCLStatusCategory());
}

CLString Quillon::FacFormat(const CLString& fac)
{
    CLString format = fac;
    format.ReplaceChar(L'*', L'#');
    format.Append(L"%s*");
    return format;
}

bool Quillon::AccountInfo::AddClip(ClipInfo* clip)
{
    if (clip->id.IsEmpty() || clip->aNumberFormat.IsEmpty() ||
        (clip->number.IsEmpty() && clip->type != ClipInfo::TYPE_CLIR))
        return false;
    CLListIterator<ClipInfo> position(clips);
    CLListIterator<ClipInfo> before(clips);
    while (position.HasNext())
    {
        ClipInfo* held = position.Next();
        if (held->type >= clip->type)
            break;
        before.Next();
    }
    return clips.Insert(before, clip);
}

Quillon::AccountInfo* Quillon::parseAccountInfo(const CLBuffer* body, CLStatusCode& status)
{
    QXmlStreamReader reader;
    Prepare(reader, body);
    const bool framed = findResultObjects(reader, status);
    logger.Debug("parseAccountInfo", Text(status.getDescription()));
    if (!framed)
    {
        if (reader.hasError())
            logger.Error("parseAccountInfo", ReaderError(reader));
        return nullptr;
    }
    while (reader.readNextStartElement())
    {
        if (!Is(reader, "LoginPCClientTO"))
        {
            reader.skipCurrentElement();
            continue;
        }
        auto* account = new AccountInfoImpl;
        ReadLoginRecord(reader, *account);
        if (!reader.hasError())
            return account;
        delete account;
        break;
    }
    logger.Error("parseAccountInfo",
                 reader.hasError() ? ReaderError(reader) : CLString(L"'LoginPCClientTO' not found"));
    status = BadXml();
    return nullptr;
}

Quillon::AccountInfo* Quillon::parseKVESAccountInfo(const CLBuffer* body, CLStatusCode& status)
{
    QXmlStreamReader reader;
    Prepare(reader, body);
    if (!reader.readNextStartElement())
    {
        if (reader.hasError())
            logger.Error("parseKVESAccountInfo", ReaderError(reader));
        status = BadXml();
        return nullptr;
    }
    if (!IsAnyCase(reader, "KComProfileResponse"))
    {
        reader.raiseError(QStringLiteral("Expected '%1' element, found '%2'")
                              .arg(QStringLiteral("KComProfileResponse"), LocalName(reader)));
        logger.Error("parseKVESAccountInfo", ReaderError(reader));
        status = BadXml();
        return nullptr;
    }
    logger.Debug("parseKVESAccountInfo", CLString(L"Parsing Root"));
    auto* account = new AccountInfoImpl;
    while (reader.readNextStartElement())
    {
        if (IsAnyCase(reader, "Connection"))
            ReadKvesConnection(reader, *account);
        else if (IsAnyCase(reader, "Media"))
            ReadKvesMedia(reader, *account);
        else
            reader.skipCurrentElement();
    }
    // An account without both identities cannot register.
    if (!reader.hasError() && (account->sipIdentity.IsEmpty() || account->privateIdentity.IsEmpty()))
        reader.raiseError(QStringLiteral("'impuValue' or 'impiValue' not found"));
    if (reader.hasError())
    {
        logger.Error("parseKVESAccountInfo", ReaderError(reader));
        status = BadXml();
        delete account;
        return nullptr;
    }
    return account;
}

QString Quillon::parseDigestPasswordResponse(const CLBuffer* body, CLStatusCode& status)
{
    QXmlStreamReader reader;
    Prepare(reader, body);
    if (!findResultObjects(reader, status))
    {
        if (reader.hasError())
            logger.Error("parseDigestPasswordResponse", ReaderError(reader));
        return QString();
    }
    logger.Debug("parseDigestPasswordResponse", CLString(L"Parsing Results"));
    while (reader.readNextStartElement())
    {
        if (!Is(reader, "Response"))
        {
            reader.skipCurrentElement();
            continue;
        }
        const QString response = ElementText(reader);
        if (!reader.hasError())
            return response;
        break;
    }
    logger.Error("parseDigestPasswordResponse",
                 reader.hasError() ? ReaderError(reader) : CLString(L"'Response' not found"));
    status = BadXml();
    return QString();
}
