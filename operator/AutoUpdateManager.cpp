#include "AutoUpdateManager.h"

#include "AutoUpdateAvailableEvent.h"
#include "CLBuffer.h"
#include "CLStringBuilder.h"
#include "Communicator.h"
#include "CommunicatorStatusCategory.h"
#include "ConfigurationManager.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HTTPResponseEvent.h"
#include "LoggerFacade.h"
#include "LoginManager.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "Properties.h"
#include "RemoteSettings.h"
#include "ServiceResultEvent.h"
#include "Utils.h"
#include "XMLDocument.h"
#include "XMLElement.h"
#include "XMLHeader.h"
#include "XMLLimits.h"
#include "XmlParserHelper.h"

#include <QSaveFile>
#include <QUrl>

namespace
{
LoggerFacade logger(L"AutoUpdateManager");

const unsigned TLS_FLAGS = HTTPHelper::TLS_VERIFY_PEER | HTTPHelper::TLS_VERIFY_HOST;
const QString LANGUAGE_CODE = QStringLiteral("${LANGUAGE_CODE}");
const QString HELP_LOCATION = QStringLiteral("${AppDataDir}/TS-UserGuide.${LANGUAGE_CODE}");
const QString STATIC_OFFER_PATH = QStringLiteral("/Settings/auto-update/osx");

struct AnswerPath
{
    const char* element;
    Properties::Property property;
};

// Below "/CheckUpdateResponse/Update" or its misspelt twin "/CheckUpdateResonse/Update".
const AnswerPath answerPaths[] = {
    {"/Available", Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE},
    {"/Mandatory", Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY},
    {"/URL", Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL},
    {"/Version", Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION},
    {"/Description", Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_DESCRIPTION},
};

CLString Text(const QString& text)
{
    return XmlParserHelper::Text(text);
}

bool Same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The text with its first "${LANGUAGE_CODE}" replaced.
QString WithLanguage(const QString& url, const QString& language)
{
    QString text = url;
    const int at = text.indexOf(LANGUAGE_CODE);
    if (at >= 0)
        text.replace(at, LANGUAGE_CODE.size(), language);
    return text;
}

// A reader of the file sees the old content or the new, never a part: the bytes go to a temporary
// file beside it, which then replaces it.
bool ReplaceFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size())
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

OperatorManager::OperatorId CurrentOperator(Communicator* communicator)
{
    OperatorManager::OperatorId id = OperatorManager::OPERATOR_NONE;
    OperatorManager* operators = communicator->Operators();
    if (operators == nullptr || !operators->GetCurrentOperatorId(id))
        return OperatorManager::OPERATOR_NONE;
    return id;
}
} // namespace

AutoUpdateManager::AutoUpdateManager(Communicator* communicator)
    : Service(CLInteger(5), CLString(L"Auto Update")), m_communicator(communicator)
{
}

AutoUpdateManager::~AutoUpdateManager()
{
    EndCheck();
}

CLStatusCode AutoUpdateManager::Setup(const ServiceConfig&)
{
    return CLStatusCode();
}

CLStatusCode AutoUpdateManager::Start()
{
    DownloadLanguageFiles();
    DownloadHelpFiles();
    m_pending = false;
    if (!m_communicator->Configuration()->getBool(Properties::CM_PROP_UPDATES_CHECK_FOR_UPDATES, false,
                                                  nullptr))
        return zel::makeCLStatusCode(zel::WARN_AUTO_UPDATE_DISABLED);
    const QString url = Property(Properties::CM_PROP_UPDATES_UPDATE_URL);
    m_staticForm = Property(Properties::CM_PROP_UPDATES_TYPE) == QLatin1String("staticXML");
    if (url.isEmpty())
        return CheckValidUpdateSettings() ? zel::makeCLStatusCode(zel::SC_PENDING) : CLStatusCode();

    EndCheck();
    CLString contentType;
    CLString body;
    if (!m_staticForm)
        BuildRequest(contentType, body);
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_checkLock);
        m_request = new HTTPHelper(m_communicator);
        m_communicator->Events().ConnectEvent(
            this, HTTPResponseEvent::EventType,
            static_cast<EventHandler>(&AutoUpdateManager::OnHTTPResponseEvent));
        m_subscribed = true;
        started =
            m_request->MakeAsyncRequest(m_session, Text(url), contentType, body, m_requestId, TLS_FLAGS);
    }
    if (started)
        return zel::makeCLStatusCode(zel::SC_PENDING);
    logger.Warning("Start", CLString(L"Could not start the update check"));
    EndCheck();
    return CLStatusCode();
}

CLStatusCode AutoUpdateManager::Stop()
{
    m_pending = false;
    EndCheck();
    return CLStatusCode();
}

bool AutoUpdateManager::IgnoreUpdate()
{
    if (!m_pending.exchange(false))
        return false;
    SendResult(zel::makeCLStatusCode(zel::WARN_UPDATE_AVAILABLE));
    return true;
}

bool AutoUpdateManager::CancelUpdate()
{
    if (!m_pending.exchange(false))
        return false;
    SendResult(zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED));
    return true;
}

void AutoUpdateManager::EndCheck()
{
    HTTPHelper* request = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_checkLock);
        if (m_subscribed)
            m_communicator->Events().DisconnectEvent(this, HTTPResponseEvent::EventType);
        m_subscribed = false;
        request = m_request;
        m_request = nullptr;
        m_requestId = 0;
    }
    // Unsubscribed first: the aborted request's answer reaches nobody here.
    delete request;
}

void AutoUpdateManager::SendResult(const CLStatusCode& status)
{
    m_communicator->Events().SendEvent(ServiceResultEvent(CLInteger(5), status, true));
}

QString AutoUpdateManager::Property(int id) const
{
    CLString value;
    m_communicator->Configuration()->GetPropertyValue(static_cast<Properties::Property>(id), value);
    return value.ToQStringExact();
}

void AutoUpdateManager::SetProperty(int id, const QString& value, bool persist)
{
    m_communicator->Configuration()->SetPropertyValue(static_cast<Properties::Property>(id), Text(value),
                                                      persist);
}

// ---- Language and help files ----

bool AutoUpdateManager::ResolveHost(const QString& host, QString& address) const
{
    DNSResolver resolver;
    CLString found;
    if (host.isEmpty() || !resolver.resolveForConnection(Text(host), found))
    {
        logger.Warning("ResolveHost",
                       CLString::Format(L"Unable to resolve domain %s!", Text(host).ToUnicode()));
        return false;
    }
    address = found.ToQStringExact();
    // The name stays in the URL, so TLS checks the certificate against it.
    logger.Trace("ResolveHost", CLString::Format(L"Remote setting host %s pinned to %s",
                                                 Text(host).ToUnicode(), found.ToUnicode()));
    return true;
}

bool AutoUpdateManager::DownloadFiles(const QString& url, const FileList& files)
{
    const QUrl parsed(WithLanguage(url, QStringLiteral("en")), QUrl::TolerantMode);
    const QString host = parsed.host(QUrl::FullyDecoded);
    QString address;
    if (!ResolveHost(host, address))
        return false;
    const int port = parsed.port(Same(parsed.scheme(), QStringLiteral("http")) ? 80 : 443);
    const QString folder = m_communicator->GetAppDataPath().ToQStringExact();
    for (const auto& [name, fileUrl] : files)
    {
        HTTPSession session;
        HTTPHelper helper(m_communicator);
        helper.PinHostAddress(Text(host), port, Text(address));
        const HTTPRequest::Result& result =
            helper.MakeRequest(session, Text(fileUrl), CLString(), CLString(), TLS_FLAGS);
        const int status = result.GetStatusCode();
        if (result.GetError() == HTTPRequest::Result::ERROR_NONE && status >= 200 && status <= 299)
        {
            const CLBuffer& body = helper.GetResponse();
            const QByteArray bytes(reinterpret_cast<const char*>(body.GetData()),
                                   static_cast<int>(body.GetPosition()));
            if (!ReplaceFile(folder + QLatin1Char('/') + name, bytes))
                logger.Warning("DownloadFiles",
                               CLString::Format(L"Could not write '%s'", Text(name).ToUnicode()));
            continue;
        }
        if (result.GetError() == HTTPRequest::Result::ERROR_NONE ||
            result.GetError() == HTTPRequest::Result::ERROR_FAILED)
        {
            // Only a 2xx answer is a file; anything else skips it.
            logger.Warning("DownloadFiles", CLString::Format(L"Skipping '%s': HTTP status %d",
                                                             Text(name).ToUnicode(), status));
            continue;
        }
        logger.Warning("DownloadFiles", CLString::Format(L"Download of '%s' failed (%d)",
                                                         Text(name).ToUnicode(), result.GetError()));
        return false;
    }
    return true;
}

void AutoUpdateManager::DownloadLanguageFiles()
{
    const QString url = Property(Properties::CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL).trimmed();
    if (url.isEmpty())
        return;
    const OperatorManager::OperatorId company = CurrentOperator(m_communicator);
    FileList files;
    if (!url.contains(LANGUAGE_CODE))
    {
        const char* name = company == OperatorManager::OPERATOR_ZO_RU   ? "i18n.pt.qm"
                           : company == OperatorManager::OPERATOR_VO_ZU ? "i18n.it.qm"
                                                                        : "i18n.qm";
        files.append({QLatin1String(name), url});
    }
    else
    {
        files.append({QStringLiteral("i18n.qm"), WithLanguage(url, QStringLiteral("en"))});
        if (company == OperatorManager::OPERATOR_ZO_RU)
            files.append({QStringLiteral("i18n.pt.qm"), WithLanguage(url, QStringLiteral("pt"))});
        if (company == OperatorManager::OPERATOR_VO_ZU)
            files.append({QStringLiteral("i18n.it.qm"), WithLanguage(url, QStringLiteral("it"))});
    }
    DownloadFiles(url, files);
}

void AutoUpdateManager::DownloadHelpFiles()
{
    const QString sync = Property(Properties::CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE);
    if (sync.isEmpty())
        return;
    const QString type = Property(Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE).trimmed();
    if (Same(type, QStringLiteral("url")))
    {
        SetProperty(Properties::CM_PROP_OTHER_SETTINGS_HELP_LOCATION,
                    Property(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL));
        SetProperty(Properties::CM_PROP_OTHER_SETTINGS_HELP_TYPE, type);
        return;
    }
    // The type ends the help files' names, so it must not lead out of the application-data folder.
    if (type.contains(QLatin1Char('/')) || type.contains(QLatin1Char('\\')) ||
        type.contains(QLatin1String("..")) || type.contains(QChar(0)))
    {
        logger.Warning("DownloadHelpFiles",
                       CLString::Format(L"Help type '%s' is no file-name ending; help files skipped",
                                        Text(type).ToUnicode()));
        return;
    }
    if (sync == Property(Properties::CM_PROP_UPDATES_HELP_SYNC_VALUE))
    {
        SetProperty(Properties::CM_PROP_OTHER_SETTINGS_HELP_TYPE, type);
        SetProperty(Properties::CM_PROP_OTHER_SETTINGS_HELP_LOCATION, HELP_LOCATION + type);
        return;
    }
    const QString url = Property(Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL).trimmed();
    if (url.isEmpty())
        return;
    const OperatorManager::OperatorId company = CurrentOperator(m_communicator);
    const QString base = QStringLiteral("TS-UserGuide");
    FileList files;
    if (!url.contains(LANGUAGE_CODE))
        files.append({base + type, url});
    else
    {
        const QString english =
            company == OperatorManager::OPERATOR_KV_UK ? base + type : base + ".en" + type;
        files.append({english, WithLanguage(url, QStringLiteral("en"))});
        if (company == OperatorManager::OPERATOR_ZO_RU)
            files.append({base + type, WithLanguage(url, QStringLiteral("pt"))});
        if (company == OperatorManager::OPERATOR_VO_ZU)
            files.append({base + type, WithLanguage(url, QStringLiteral("it"))});
    }
    if (!DownloadFiles(url, files))
        return;
    SetProperty(Properties::CM_PROP_UPDATES_HELP_SYNC_VALUE, sync, true);
    SetProperty(Properties::CM_PROP_OTHER_SETTINGS_HELP_TYPE, type);
    SetProperty(Properties::CM_PROP_OTHER_SETTINGS_HELP_LOCATION, HELP_LOCATION + type);
}

// ---- The check ----

void AutoUpdateManager::BuildRequest(CLString& contentType, CLString& body) const
{
    contentType = CLString(L"text/xml");
    auto* application = new XMLElement(CLString(L"application"));
    application->AddChild(
        new XMLElement(CLString(L"id"), new CLString(m_communicator->GetApplicationName())));
    application->AddChild(
        new XMLElement(CLString(L"version"), new CLString(m_communicator->GetApplicationVersion())));
    // The update service's platform word for this program's builds.
    application->AddChild(new XMLElement(CLString(L"platform"), new CLString(L"Mac")));
    OperatorManager* operators = m_communicator->Operators();
    Operator* current = operators != nullptr ? operators->GetCurrentOperator() : nullptr;
    const CLFixedString* language = current != nullptr ? current->GetLanguage() : nullptr;
    const bool hasLanguage = language != nullptr && !language->IsEmpty();
    application->AddChild(new XMLElement(
        CLString(L"language"), new CLString(hasLanguage ? CLString(*language) : CLString(L"en_US"))));
    const CLFixedString* id = current != nullptr ? current->GetId() : nullptr;
    if (id != nullptr && !id->IsEmpty())
        application->AddChild(new XMLElement(CLString(L"operator"), new CLString(*id)));
    CLString user;
    if (LoginManager* login = m_communicator->Login())
        user = login->GetUserName();
    Utils::NormalizeIncomingURI(user);
    CLString countryCode;
    m_communicator->Configuration()->GetPropertyValue(Properties::CM_PROP_SIP_CONFIG_COUNTRYCODE,
                                                      countryCode);
    Utils::NormalizeMSISDN(user, countryCode, true, true);
    application->AddChild(new XMLElement(CLString(L"username"), new CLString(user)));

    auto* request = new XMLElement(CLString(L"request"));
    request->SetAttribute(CLString(L"type"), CLString(L"CheckUpdate"));
    request->AddChild(application);
    XMLDocument document;
    auto* header = new XMLHeader();
    header->SetEncoding(CLString(L"UTF-8"));
    document.SetHeader(header);
    document.SetRootElement(request);
    CLStringBuilder builder;
    document.Encode(builder, true);
    body = *builder.AsString();
}

void AutoUpdateManager::OnHTTPResponseEvent(const CommunicatorEvent& event)
{
    const HTTPResponseEvent response(event);
    {
        std::lock_guard<std::mutex> lock(m_checkLock);
        if (m_request == nullptr || m_requestId == 0 || response.GetRequestID() != m_requestId)
            return;
        // Taken once.
        m_requestId = 0;
    }
    const int status = response.GetStatusCode();
    if (status != 200)
    {
        logger.Error("OnHTTPResponseEvent", CLString::Format(L"Failed to query for updates: %d", status));
        SendResult(zel::makeCLStatusCode(zel::WARN_UNKNOWN));
        return;
    }
    const CLBuffer* body = response.GetResponse();
    bool parsed = Create();
    CLString reason;
    if (parsed && body != nullptr && !XMLLimits::FitsSize(body->GetPosition()))
    {
        parsed = false;
        reason = CLString(XMLLimits::kTooLarge, CLFixedString::CONVERSION_LATIN1);
    }
    else if (parsed && body != nullptr && body->GetPosition() > 0)
    {
        parsed = Parse(*body, true);
        if (!parsed)
            GetErrorString(reason);
    }
    if (!parsed)
    {
        logger.Error("OnHTTPResponseEvent",
                     reason.IsEmpty() ? CLString(L"Failed to parse auto-updates response")
                                      : CLString::Format(L"Failed to parse auto-updates response: %s",
                                                         reason.ToUnicode()));
        SendResult(zel::makeCLStatusCode(zel::WARN_UNKNOWN));
        return;
    }
    if (CheckValidUpdateSettings())
        return;
    SendResult(CLStatusCode());
}

bool AutoUpdateManager::CheckValidUpdateSettings()
{
    ConfigurationManager* configuration = m_communicator->Configuration();
    bool available = false;
    if (configuration->GetPropertyValue(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, available) !=
            ConfigurationManager::RESULT_OK ||
        !available)
    {
        logger.Debug("CheckValidUpdateSettings", CLString(L"No update is available!"));
        return false;
    }
    if (Property(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL).isEmpty())
    {
        logger.Warning("CheckValidUpdateSettings", CLString(L"Unexpected empty update URL!"));
        return false;
    }
    bool mandatory = false;
    if (configuration->GetPropertyValue(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY, mandatory) !=
        ConfigurationManager::RESULT_OK)
        mandatory = false;
    AutoUpdateAvailableEvent offer;
    offer.SetMandatory(mandatory);
    offer.SetVersion(Text(Property(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION)));
    offer.SetDescription(Text(Property(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_DESCRIPTION)));
    // Pending before the offer is out: the user's answer may come at once from another thread.
    m_pending = true;
    m_communicator->Events().SendEvent(offer);
    return true;
}

// ---- The answer's parse ----

bool AutoUpdateManager::Create()
{
    m_characters.clear();
    m_path.clear();
    m_currentVersion.clear();
    m_requiredVersion.clear();
    return XMLParser::Create();
}

void AutoUpdateManager::OnStartElement(const CLFixedString name, const CLHashMap<CLFixedString>& attributes)
{
    m_path += QLatin1Char('/') + name.ToQStringExact();
    for (CLString* key : attributes.GetKeys())
    {
        const QString path = m_path + QStringLiteral("/@") + key->ToQStringExact();
        const QString value = attributes.Get(*key)->ToQStringExact();
        logger.Trace("OnStartElement", CLString::Format(L"Attribute '%s': %s", Text(path).ToUnicode(),
                                                        Text(value).ToUnicode()));
        if (Same(path, STATIC_OFFER_PATH + QStringLiteral("/@required_version")))
            m_requiredVersion = value;
        else if (Same(path, STATIC_OFFER_PATH + QStringLiteral("/@current_version")))
            m_currentVersion = value;
    }
}

void AutoUpdateManager::OnCharacterData(const wchar_t* text, int length)
{
    m_characters += QString::fromWCharArray(text, length);
}

void AutoUpdateManager::OnEndElement(const CLFixedString name)
{
    const QString element = name.ToQStringExact();
    if (m_staticForm)
        OnEndElementStatic(element);
    else
    {
        for (const AnswerPath& row : answerPaths)
        {
            const QString tail = QLatin1String(row.element);
            if (Same(m_path, QStringLiteral("/CheckUpdateResponse/Update") + tail) ||
                Same(m_path, QStringLiteral("/CheckUpdateResonse/Update") + tail))
            {
                SetProperty(row.property, m_characters);
                logger.Trace("OnEndElement", CLString::Format(L"Set '%s': %s", Text(m_path).ToUnicode(),
                                                              Text(m_characters).ToUnicode()));
                break;
            }
        }
    }
    const QString end = QLatin1Char('/') + element;
    if (m_path.endsWith(end))
        m_path.chop(end.size());
    m_characters.clear();
}

void AutoUpdateManager::OnEndElementStatic(const QString&)
{
    if (!Same(m_path, STATIC_OFFER_PATH))
        return;
    const QString url = m_characters.trimmed();
    SetProperty(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL, url);
    logger.Trace("OnEndElementStatic",
                 CLString::Format(L"Set '%s': %s", Text(m_path).ToUnicode(), Text(url).ToUnicode()));
    const QString application = m_communicator->GetApplicationVersion().ToQStringExact();
    if (application == m_currentVersion)
        return;
    bool mandatory = false;
    if (application != m_requiredVersion)
    {
        const unsigned have = VersionToNumber(application);
        if (have >= VersionToNumber(m_currentVersion))
            return;
        mandatory =
            have < VersionToNumber(m_requiredVersion.isEmpty() ? m_currentVersion : m_requiredVersion);
    }
    SetProperty(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, QStringLiteral("true"));
    SetProperty(Properties::CM_PROP_UPDATES_CHECK_FOR_UPDATES, QStringLiteral("true"));
    // A later start of this run offers it from these values, without a new check.
    SetProperty(Properties::CM_PROP_UPDATES_UPDATE_URL, QString());
    SetProperty(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION, m_currentVersion);
    SetProperty(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY,
                mandatory ? QStringLiteral("true") : QStringLiteral("false"));
}

unsigned AutoUpdateManager::versionStr2Unsigned(const CLString& version)
{
    return VersionToNumber(version.ToQStringExact());
}

int AutoUpdateManager::versionBoundsCheck(const CLString& version, const CLString& required,
                                          const CLString& current)
{
    if (version.Equals(current))
        return 1;
    if (version.Equals(required))
        return 0;
    const unsigned number = versionStr2Unsigned(version);
    if (number >= versionStr2Unsigned(current))
        return 1;
    if (number < versionStr2Unsigned(required.IsEmpty() ? current : required))
        return -1;
    return 0;
}

AutoUpdateManager* Communicator::AutoUpdate()
{
    return ServiceAs<AutoUpdateManager>(5);
}
