#include "RemoteSettings.h"

#include "AES.h"
#include "BoundedXmlReader.h"
#include "CLBuffer.h"
#include "ClidMapping.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConnectivityManager.h"
#include "DNSResolver.h"
#include "DialPlan.h"
#include "HTTPHelper.h"
#include "HTTPSession.h"
#include "LoggerFacade.h"
#include "LoginManager.h"
#include "NetworkUtils.h"
#include "Operator.h"
#include "OperatorFileKey.h"
#include "OperatorManager.h"
#include "OperatorStatusCategory.h"
#include "Properties.h"
#include "XmlParserHelper.h"

#include <QDir>
#include <QFile>
#include <QRegExp>
#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QT_WARNING_DISABLE_DEPRECATED

namespace
{
LoggerFacade logger(L"OperatorManager");

constexpr int BLOCK_SIZE = 16;
const char* const APP_DATA_PLACEHOLDER = "${AppDataDir}";

struct Row
{
    const char* path;
    Properties::Property property;
};

const Row rows[] = {
    {"/settings/auto-reconnect/timer", Properties::CM_PROP_AUTO_RECONNECT_TIMER},
    {"/settings/auto-reconnect/max-deviation", Properties::CM_PROP_AUTO_RECONNECT_TIMER_DEVIATION},
    {"/settings/calls/dtmf-support", Properties::CM_PROP_SIP_DTMF_SUPPORT},
    {"/settings/calls/facs/@codec", Properties::CM_PROP_SIP_FAC_CODECS},
    {"/settings/calls/facs/queue-pickup", Properties::CM_PROP_FAC_3PCC_PICKUP},
    {"/settings/calls/facs/queue-park", Properties::CM_PROP_FAC_3PCC_PARK},
    {"/settings/calls/facs/fallback-login", Properties::CM_PROP_FAC_FALLBACK_LOGIN},
    {"/settings/calls/facs/fallback-logout", Properties::CM_PROP_FAC_FALLBACK_LOGOUT},
    {"/settings/calls/facs/call-voicemail", Properties::CM_PROP_FAC_CALL_VOICEMAIL},
    {"/settings/calls/facs/conference", Properties::CM_PROP_SIP_CONFIG_CONFERENCE_FAC},
    {"/settings/calls/voicemail", Properties::CM_PROP_MISC_VOICEMAIL_NUMBER},
    {"/settings/address-book/host", Properties::CM_PROP_LDAP_SERVER_ADDRESS},
    {"/settings/address-book/host/@port", Properties::CM_PROP_LDAP_SERVER_PORT},
    {"/settings/address-book/host/@is_secure", Properties::CM_PROP_LDAP_SERVER_SECURE},
    {"/settings/short-messages/gateway/@url", Properties::CM_PROP_SMS_GATEWAY_URL},
    {"/settings/short-messages/gateway/@account_name", Properties::CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_NAME},
    {"/settings/short-messages/gateway/@account_password",
     Properties::CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_PASS},
    {"/settings/short-messages/submit/@service_type", Properties::CM_PROP_SMS_SUBMIT_SM_SERVICE_TYPE},
    {"/settings/presence/subscription-duration", Properties::CM_PROP_PRESENCE_POLL_DURATION},
    {"/settings/presence/regex-substitution/@match", Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_MATCH},
    {"/settings/presence/regex-substitution", Properties::CM_PROP_PRESENCE_REGEX_SUBSTITUTION_RESULT},
    {"/settings/user-interface/display-name", Properties::CM_PROP_USER_DISPLAY_NAME},
    {"/settings/user-interface/ocp-username-editable", Properties::CM_PROP_MISC_OCP_LOGIN_EDITABLE},
    {"/settings/user-interface/max-monitored-queues", Properties::CM_PROP_MISC_MAX_MONITORED_QUEUES},
    {"/settings/log/@level", Properties::CM_PROP_LOG_LEVEL},
    {"/settings/log/@path", Properties::CM_PROP_LOG_PATH},
    {"/settings/log/max-size", Properties::CM_PROP_LOG_MAXSIZE},
};

CLString Text(const QString& text)
{
    return XmlParserHelper::Text(text);
}

void Set(Communicator* communicator, Properties::Property id, const QString& value, bool persist = false)
{
    communicator->Configuration()->SetPropertyValue(id, Text(value), persist);
}

QString Get(Communicator* communicator, Properties::Property id)
{
    CLString value;
    communicator->Configuration()->GetPropertyValue(id, value);
    return value.ToQStringExact();
}

bool RunReader(QXmlContentHandler* handler, const QByteArray& content)
{
    const char* refusal = nullptr;
    const bool read = ReadBoundedXml(handler, content, false, &refusal);
    if (refusal != nullptr)
        logger.Warning("ParseRemoteSettings",
                       CLString::Format(L"Settings document refused: %s",
                                        CLString(refusal, CLFixedString::CONVERSION_LATIN1).ToUnicode()));
    return read;
}

void OnDialPlanEntry(const GenericXmlParser::Values& values, void* userData)
{
    const QString base = QStringLiteral("/settings/calls/dial-plan/entry");
    const auto match = values.constFind(base + QStringLiteral("/@match"));
    const auto text = values.constFind(base);
    if (match == values.constEnd() || text == values.constEnd())
        return;
    const unsigned options = values.value(base + QStringLiteral("/@options")).toUInt();
    static_cast<DialPlan*>(userData)->AddEntry(Text(*match), Text(*text), options);
}

void OnCalledIdsMappingEntry(const GenericXmlParser::Values& values, void* userData)
{
    const QString base = QStringLiteral("/settings/user-interface/called-ids-mapping/entry");
    const auto match = values.constFind(base + QStringLiteral("/@match"));
    if (match == values.constEnd())
        return;
    const QString nameKey = base + QStringLiteral("/display-name/@text");
    const QString descriptionKey = base + QStringLiteral("/description/@text");
    const QString searchKey = base + QStringLiteral("/@search_number");
    const bool hasName = values.contains(nameKey);
    const bool hasDescription = values.contains(descriptionKey);
    unsigned options = (hasName ? 0 : 1) | (hasDescription ? 0 : 2);
    options |= values.value(base + QStringLiteral("/@options")).toUInt();
    if (!hasName && !hasDescription && !values.contains(searchKey))
        return;
    const QString nameArg = hasName ? values.value(base + QStringLiteral("/display-name/arg")) : QString();
    const QString descriptionArg =
        hasDescription ? values.value(base + QStringLiteral("/description/arg")) : QString();
    static_cast<ClidMapping*>(userData)->AddEntry(Text(*match), Text(values.value(searchKey)), options,
                                                  Text(values.value(nameKey)), Text(nameArg),
                                                  Text(values.value(descriptionKey)), Text(descriptionArg));
}

void OnI18nSettings(const GenericXmlParser::Values& values, void* userData)
{
    auto* communicator = static_cast<Communicator*>(userData);
    const QString base = QStringLiteral("/settings/application-data/i18n");
    const QString sync = values.value(base + QStringLiteral("/@sync_value"));
    if (sync.isEmpty() || sync == Get(communicator, Properties::CM_PROP_UPDATES_I18N_SYNC_VALUE))
        return;
    Set(communicator, Properties::CM_PROP_CONF_MANAGEMENT_I18N_SYNC_VALUE, sync);
    if (values.contains(base))
        Set(communicator, Properties::CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL, values.value(base));
}

void OnHelpSettings(const GenericXmlParser::Values& values, void* userData)
{
    auto* communicator = static_cast<Communicator*>(userData);
    const QString base = QStringLiteral("/settings/application-data/help");
    if (values.value(base + QStringLiteral("/@os")).compare(QLatin1String("osx"), Qt::CaseInsensitive) != 0)
        return;
    if (values.contains(base + QStringLiteral("/@type")))
        Set(communicator, Properties::CM_PROP_CONF_MANAGEMENT_HELP_TYPE,
            values.value(base + QStringLiteral("/@type")));
    const QString sync = values.value(base + QStringLiteral("/@sync_value"));
    if (sync.isEmpty())
        return;
    Set(communicator, Properties::CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE, sync);
    if (sync == Get(communicator, Properties::CM_PROP_UPDATES_HELP_SYNC_VALUE))
        return;
    const unsigned application = VersionToNumber(communicator->GetApplicationVersion().ToQStringExact());
    const QString minKey = base + QStringLiteral("/@min_version");
    const QString maxKey = base + QStringLiteral("/@max_version");
    if (values.contains(minKey) && application < VersionToNumber(values.value(minKey)))
        return;
    if (!values.value(maxKey).isEmpty() && VersionToNumber(values.value(maxKey)) < application)
        return;
    if (values.contains(base))
        Set(communicator, Properties::CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL, values.value(base));
}

// The values of an element whose handler changes settings, kept until the whole document has
// been read: a document the reader refuses then changes nothing.
struct DeferredElements
{
    std::vector<GenericXmlParser::Values> seen;
};

void KeepElement(const GenericXmlParser::Values& values, void* userData)
{
    static_cast<DeferredElements*>(userData)->seen.push_back(values);
}

// The dial-plan entry of a fallback feature code: the code at the start, its %1 standing for an
// optional plus sign and digits.
void AddFallbackEntry(DialPlan& dialPlan, const QString& code)
{
    if (code.isEmpty())
        return;
    QString pattern = QStringLiteral("^") + QRegExp::escape(code);
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    if (pattern.contains(placeholder))
        pattern = pattern.arg(QStringLiteral("\\+?[0-9]+"), 0);
    dialPlan.AddEntry(Text(pattern), CLString(), 12);
}

// Whether a log folder lies inside the application-data folder.
bool InsideAppData(Communicator* communicator, const QString& folder)
{
    if (folder.startsWith(QLatin1String(APP_DATA_PLACEHOLDER)))
        return !folder.contains(QLatin1String(".."));
    const QString appData = QDir::cleanPath(communicator->GetAppDataPath().ToQStringExact());
    const QString cleaned = QDir::cleanPath(folder);
    return QDir::isAbsolutePath(cleaned) &&
           (cleaned == appData || cleaned.startsWith(appData + QLatin1Char('/')));
}

void CacheNotWritten(const QString& path, int error)
{
    logger.Warning(
        "WriteSettingsCache",
        CLString::Format(L"The settings cache '%s' could not be written: %s", Text(path).ToUnicode(),
                         CLString(std::strerror(error), CLFixedString::CONVERSION_LATIN1).ToUnicode()));
}

bool IsIpv4(const QString& address)
{
    in_addr parsed{};
    return inet_pton(AF_INET, address.toLatin1().constData(), &parsed) == 1;
}

void ApplyNameServers(Communicator* communicator, const QString& text)
{
    QStringList servers;
    for (const QString& entry : text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts))
    {
        if (IsIpv4(entry))
            servers.append(entry);
        else
            logger.Warning(
                "ParseRemoteSettings",
                CLString::Format(L"Name server '%s' is no IPv4 address; dropped", Text(entry).ToUnicode()));
    }
    if (!servers.isEmpty())
    {
        Set(communicator, Properties::CM_PROP_DNS_PRIMARY_ADDRESS, servers[0], true);
        Set(communicator, Properties::CM_PROP_DNS_SECONDARY_ADDRESS, servers.value(1), true);
    }
    Set(communicator, Properties::CM_PROP_DNS_METHOD,
        servers.isEmpty() ? QStringLiteral("0") : QStringLiteral("2"), true);
}

void ApplyUpdateOffer(Communicator* communicator, const GenericXmlParser::Values& values)
{
    const QString base = QStringLiteral("/settings/auto-update/osx");
    const QString url = values.value(base).trimmed();
    if (url.isEmpty())
        return;
    Set(communicator, Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL, values.value(base));
    const QString current = values.value(base + QStringLiteral("/@current_version"));
    const QString required = values.value(base + QStringLiteral("/@required_version"));
    const QString application = communicator->GetApplicationVersion().ToQStringExact();
    if (application == current)
        return;
    bool mandatory = false;
    if (application != required)
    {
        const unsigned have = VersionToNumber(application);
        if (have >= VersionToNumber(current))
            return;
        mandatory = have < VersionToNumber(required.isEmpty() ? current : required);
    }
    Set(communicator, Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE, QStringLiteral("true"));
    Set(communicator, Properties::CM_PROP_UPDATES_CHECK_FOR_UPDATES, QStringLiteral("true"));
    Set(communicator, Properties::CM_PROP_UPDATES_UPDATE_URL, QString());
    Set(communicator, Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION, current);
    Set(communicator, Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY,
        mandatory ? QStringLiteral("true") : QStringLiteral("false"));
}
} // namespace

void GenericXmlParser::AddPathHandler(Callback callback, const QString& path, void* userData)
{
    PathHandler& handler = m_handlers[path];
    handler.callback = callback;
    handler.userData = userData;
    handler.values.clear();
}

bool GenericXmlParser::Collect(Values& into, const QString& path, const QString& value)
{
    m_collected += static_cast<std::size_t>(path.size()) + static_cast<std::size_t>(value.size());
    if (m_collected > kMaxCollectedUnits)
    {
        m_refusal = kTooMuchCollected;
        return false;
    }
    into.insert(path, value);
    return true;
}

// The handler whose path followed by "/" begins an element's path and comes first in the map's
// order is the outermost one above the element: it is the parent's `below`, carried down.
bool GenericXmlParser::startElement(const QString&, const QString&, const QString& qName,
                                    const QXmlAttributes& attributes)
{
    m_characters.clear();
    Values* inherited = m_open.empty() ? nullptr : m_open.back().below;
    const int parentPathLength = m_path.size();
    m_path += QLatin1Char('/') + qName.toLower();
    auto exact = m_handlers.find(m_path);
    Values* own = inherited != nullptr ? inherited : &m_values;
    Values* target = own;
    Values* below = inherited;
    if (exact != m_handlers.end())
    {
        exact->second.values.clear();
        target = &exact->second.values;
        if (below == nullptr)
            below = target;
    }
    m_open.push_back({parentPathLength, own, below});
    for (int i = 0; i < attributes.count(); ++i)
    {
        if (!Collect(*target, m_path + QStringLiteral("/@") + attributes.qName(i).toLower(),
                     attributes.value(i)))
            return false;
    }
    return true;
}

bool GenericXmlParser::endElement(const QString&, const QString&, const QString&)
{
    if (m_open.empty())
        return true;
    const Open closed = m_open.back();
    m_open.pop_back();
    auto exact = m_handlers.find(m_path);
    if (exact != m_handlers.end())
    {
        if (!Collect(exact->second.values, m_path, m_characters))
            return false;
        exact->second.callback(exact->second.values, exact->second.userData);
    }
    else if (!Collect(*closed.own, m_path, m_characters))
        return false;
    m_path.truncate(closed.parentPathLength);
    return true;
}

bool GenericXmlParser::characters(const QString& text)
{
    m_characters += text;
    return true;
}

QString GenericXmlParser::errorString() const
{
    return m_refusal != nullptr ? QString::fromLatin1(m_refusal) : QXmlDefaultHandler::errorString();
}

bool DecryptAndParse(QXmlContentHandler* handler, const CLString& keyText, const QByteArray& input,
                     QByteArray& output)
{
    if (input.isEmpty() || input.size() % BLOCK_SIZE != 0)
        return false;
    AES cipher(keyText);
    output.resize(input.size());
    if (!cipher.CbcDecrypt(reinterpret_cast<const unsigned char*>(input.constData()),
                           reinterpret_cast<unsigned char*>(output.data()), input.size()))
        return false;
    const int last = static_cast<unsigned char>(output.at(output.size() - 1));
    if (last >= 1 && last <= 15 && last <= output.size())
        output.chop(last);
    return RunReader(handler, output);
}

bool ParseRemoteSettings(Communicator* communicator, const QByteArray& document, const CLString& keyText,
                         QByteArray* plaintext)
{
    GenericXmlParser parser;
    DialPlan dialPlan;
    ClidMapping mapping;
    parser.AddPathHandler(OnDialPlanEntry, QStringLiteral("/settings/calls/dial-plan/entry"), &dialPlan);
    parser.AddPathHandler(OnCalledIdsMappingEntry,
                          QStringLiteral("/settings/user-interface/called-ids-mapping/entry"), &mapping);
    DeferredElements i18n;
    DeferredElements help;
    parser.AddPathHandler(KeepElement, QStringLiteral("/settings/application-data/i18n"), &i18n);
    parser.AddPathHandler(KeepElement, QStringLiteral("/settings/application-data/help"), &help);
    QByteArray own;
    const bool parsed = keyText.IsEmpty() ? RunReader(&parser, document)
                                          : DecryptAndParse(&parser, keyText, document,
                                                            plaintext != nullptr ? *plaintext : own);
    if (!parsed)
    {
        if (parser.Refusal() != nullptr)
            logger.Warning(
                "ParseRemoteSettings",
                CLString::Format(L"Settings document refused: %s",
                                 CLString(parser.Refusal(), CLFixedString::CONVERSION_LATIN1).ToUnicode()));
        return false;
    }
    for (const GenericXmlParser::Values& values : i18n.seen)
        OnI18nSettings(values, communicator);
    for (const GenericXmlParser::Values& values : help.seen)
        OnHelpSettings(values, communicator);

    const GenericXmlParser::Values& values = parser.GetValues();
    for (const Row& row : rows)
    {
        const auto found = values.constFind(QLatin1String(row.path));
        if (found == values.constEnd())
            continue;
        // A log folder outside the application-data folder would let a settings server choose
        // where the program writes.
        if (row.property == Properties::CM_PROP_LOG_PATH && !InsideAppData(communicator, *found))
        {
            logger.Warning("ParseRemoteSettings", CLString(L"Log path outside the application data ignored"));
            continue;
        }
        Set(communicator, row.property, *found);
    }

    AddFallbackEntry(dialPlan, Get(communicator, Properties::CM_PROP_FAC_FALLBACK_LOGIN));
    AddFallbackEntry(dialPlan, Get(communicator, Properties::CM_PROP_FAC_FALLBACK_LOGOUT));
    OperatorManager* operators = communicator->Operators();
    Operator* current = operators != nullptr ? operators->GetCurrentOperator() : nullptr;
    if (current != nullptr)
    {
        current->SetDialPlan(dialPlan);
        current->SetClidMapping(mapping);
    }

    const auto proxy = values.constFind(QStringLiteral("/settings/sip-connection/outbound-proxy"));
    if (proxy != values.constEnd())
    {
        const QStringList parts = proxy->trimmed().split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
        {
            Set(communicator, Properties::CM_PROP_SIP_CONFIG_ROUTE, parts[0]);
            Set(communicator, Properties::CM_PROP_SIP_CONFIG_PORT,
                parts.size() > 1 ? parts[1] : QStringLiteral("5060"));
        }
    }

    const auto servers = values.constFind(QStringLiteral("/settings/dns-nameservers"));
    if (servers != values.constEnd())
        ApplyNameServers(communicator, *servers);

    const auto codecs = values.constFind(QStringLiteral("/settings/calls/codecs"));
    if (codecs != values.constEnd() && current != nullptr)
    {
        CLList<CLString> list;
        for (const QString& codec : codecs->trimmed().split(QLatin1Char(' ')))
            list.Add(new CLString(Text(codec)));
        current->SetAudioCodecList(list);
    }

    ApplyUpdateOffer(communicator, values);
    return true;
}

void WriteSettingsCache(Communicator* communicator, const QByteArray& bytes, const QString& path,
                        bool encrypt)
{
    QByteArray content = bytes;
    if (encrypt)
    {
        // Whole blocks get no padding, and the reader would then cut as many bytes as a last
        // byte of 1 to 15 says: one blank more makes the cipher pad.
        const int last = content.isEmpty() ? 0 : static_cast<unsigned char>(content.at(content.size() - 1));
        if (content.size() % BLOCK_SIZE == 0 && last >= 1 && last <= 15)
            content.append(' ');
        CLBuffer plain;
        plain.Write(reinterpret_cast<const unsigned char*>(content.constData()), content.size());
        CLBuffer cipherText;
        AES cipher(OperatorFileKey::Get(communicator));
        if (!cipher.CbcEncrypt(plain, cipherText))
            return;
        content = QByteArray(reinterpret_cast<const char*>(cipherText.GetData()),
                             static_cast<int>(cipherText.GetPosition()));
    }
    // A new file beside the cache (mkostemp makes it with mode 0600) takes the cache's name only
    // once all of it is on the disk.
    const QByteArray name = QFile::encodeName(path);
    QByteArray temporary = name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        CacheNotWritten(path, errno);
        return;
    }
    bool written = true;
    for (qint64 done = 0; written && done < content.size();)
    {
        const ssize_t n = ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? n : 0;
    }
    written = written && ::fsync(fd) == 0;
    int error = errno;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.constData(), name.constData()) == 0)
        return;
    error = written ? errno : error;
    ::unlink(temporary.constData());
    CacheNotWritten(path, error);
}

unsigned VersionToNumber(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    auto part = [&](int i) { return i < parts.size() ? parts[i].toUInt() : 0u; };
    if (version.isEmpty())
        return 0;
    return (part(0) << 24) | ((part(1) << 16) & 0xFFFFFFu) | (part(2) & 0xFFFu);
}

namespace
{
using namespace zel::manager_sc;

// The outcome when no document came: the cache, else the required flag decides. A cache that cannot
// be decrypted or parsed stops the login only when the settings are required; otherwise the login
// goes on as it would without a cache.
CLStatusCode CacheFallback(OperatorManager& operators, Communicator* communicator, const QString& cachePath,
                           OperatorStatusCode_e requiredError)
{
    const CLStatusCode cached = operators.ReadCachedConfiguration(cachePath);
    if (cached.isNonError())
        return makeCLStatusCode(WARN_CACHE_FALLBACK);
    const bool required =
        communicator->Configuration()->getBool(Properties::CM_PROP_REMOTE_SETTINGS_REQUIRED, true, nullptr);
    if (cached == makeCLStatusCode(ERR_INVALID_CACHE))
    {
        if (required)
            return cached;
        logger.Warning("Start",
                       CLString::Format(L"The settings cache '%s' cannot be read; going on without it",
                                        Text(cachePath).ToUnicode()));
    }
    return makeCLStatusCode(required ? requiredError : WARN_NO_REMOTE_CONFIG);
}

QString MacAddress(Communicator* communicator)
{
    QString mac = Get(communicator, Properties::CM_PROP_MAC_ADDRESS);
    if (mac != QLatin1String("000000000000"))
        return mac;
    CLString primary;
    if (NetworkUtils::GetPrimaryMACAddress(primary))
        return primary.ToQStringExact();
    logger.Error("Start", CLString(L"Unable to obtain primary MAC address!"));
    return mac;
}

// The URL for the log: never its user-info part.
CLString LoggedUrl(const QString& url)
{
    return Text(QUrl(url, QUrl::TolerantMode).toString(QUrl::RemoveUserInfo));
}
} // namespace

CLStatusCode OperatorManager::ReadCachedConfiguration(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.exists())
        return zel::makeCLStatusCode(zel::SC_NOT_FOUND);
    if (!file.open(QIODevice::ReadOnly))
        return zel::makeCLStatusCode(zel::SC_FORBIDDEN);
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return zel::makeCLStatusCode(zel::SC_NO_MEMORY);
    if (!ParseRemoteSettings(m_communicator, content, OperatorFileKey::Get(m_communicator), nullptr))
        return makeCLStatusCode(ERR_INVALID_CACHE);
    return CLStatusCode();
}

CLStatusCode OperatorManager::Start()
{
    if (m_current == nullptr)
        return makeCLStatusCode(ERR_OPCO_UNDEFINED);
    LoginManager* login = m_communicator->Login();
    if (login != nullptr && login->GetUserName().Equals(LoginManager::DEMO_USER, true))
        return CLStatusCode();
    const QString baseText = Get(m_communicator, Properties::CM_PROP_REMOTE_SETTINGS_URL);
    if (baseText.isEmpty())
    {
        logger.Debug("Start",
                     CLString::Format(L"Using local configuration '%s'", m_operatorFilePath.ToUnicode()));
        return CLStatusCode();
    }
    QUrl baseUrl(baseText, QUrl::TolerantMode);
    const QString host = baseUrl.host(QUrl::FullyDecoded);
    if (ConnectivityManager* connectivity = m_communicator->Connectivity())
    {
        const CLStatusCode configured = connectivity->configureNameservers();
        if (configured != CLStatusCode())
            return configured;
    }
    QString cachePath = Get(m_communicator, Properties::CM_PROP_REMOTE_SETTINGS_CACHE).trimmed();
    if (cachePath.startsWith(QLatin1String(APP_DATA_PLACEHOLDER)))
        cachePath = m_communicator->GetAppDataPath().ToQStringExact() +
                    cachePath.mid(int(strlen(APP_DATA_PLACEHOLDER)));

    QString pinnedAddress;
    if (baseUrl.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
    {
        DNSResolver resolver;
        CLString address;
        if (!resolver.resolveForConnection(Text(host), address))
        {
            logger.Warning("Start",
                           CLString::Format(L"Unable to resolve domain %s!", Text(host).ToUnicode()));
            return CacheFallback(*this, m_communicator, cachePath, ERR_DNS_REMOTE_SERVER);
        }
        // The name stays in the URL, so TLS checks the certificate against it; the connection
        // goes to the address found.
        pinnedAddress = address.ToQStringExact();
        logger.Trace("Start", CLString::Format(L"Remote setting host %s pinned to %s", Text(host).ToUnicode(),
                                               address.ToUnicode()));
    }
    const QString base = baseUrl.toString();

    HTTPSession session;
    const CLString authUser = Text(Get(m_communicator, Properties::CM_PROP_REMOTE_SETTINGS_AUTH_USER));
    if (!authUser.IsEmpty())
        session.SetWWWAuthentication(
            authUser, Text(Get(m_communicator, Properties::CM_PROP_REMOTE_SETTINGS_AUTH_PASS)));

    const QString pathsText = Get(m_communicator, Properties::CM_PROP_REMOTE_SETTINGS_PATHS);
    const QStringList paths =
        pathsText.isEmpty() ? QStringList{QString()} : pathsText.split(QLatin1Char(' '));
    const int defaultPort =
        baseUrl.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443;
    const CLString builtInKey = OperatorFileKey::Get(m_communicator);
    bool applied = false;
    for (const QString& path : paths)
    {
        QString url = base + path;
        // Parsing gave the base URL's braces back encoded.
        int mac = url.indexOf(QLatin1String("${MAC}"));
        int placeholder = 6;
        const int encodedMac = url.indexOf(QLatin1String("$%7BMAC%7D"));
        if (encodedMac >= 0 && (mac < 0 || encodedMac < mac))
        {
            mac = encodedMac;
            placeholder = 10;
        }
        if (mac >= 0)
            url.replace(mac, placeholder, MacAddress(m_communicator));
        // Sent encoded: a blank or a non-ASCII letter of the folder's name would make it no URL.
        const QString wire = QUrl(url, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
        HTTPHelper helper(m_communicator);
        if (!pinnedAddress.isEmpty())
            helper.PinHostAddress(Text(host), baseUrl.port(defaultPort), Text(pinnedAddress));
        const HTTPRequest::Result& result =
            helper.MakeRequest(session, Text(wire), CLString(), CLString(),
                               HTTPHelper::TLS_VERIFY_PEER | HTTPHelper::TLS_VERIFY_HOST);
        if (result.GetError() != HTTPRequest::Result::ERROR_NONE &&
            result.GetError() != HTTPRequest::Result::ERROR_FAILED)
        {
            logger.Warning("Start",
                           CLString::Format(L"Could not connect to '%s'!", LoggedUrl(url).ToUnicode()));
            break;
        }
        if (!result.IsSuccess())
        {
            logger.Warning("Start",
                           CLString::Format(L"Unable to fetch data from '%s'!", LoggedUrl(url).ToUnicode()));
            continue;
        }
        CLString keyText;
        CLString configuredKey;
        if (m_communicator->Configuration()->getBool(Properties::CM_PROP_REMOTE_SETTINGS_USE_ENCRYPTION,
                                                     false, nullptr))
        {
            configuredKey =
                Text(Get(m_communicator, Properties::CM_PROP_REMOTE_SETTINGS_CRYPT_KEY).trimmed());
            keyText = configuredKey.IsEmpty() ? builtInKey : AES::DecodeKey(configuredKey);
        }
        const CLBuffer& response = helper.GetResponse();
        const QByteArray body(reinterpret_cast<const char*>(response.GetData()),
                              static_cast<int>(response.GetPosition()));
        QByteArray plaintext;
        if (!ParseRemoteSettings(m_communicator, body, keyText, &plaintext))
            break;
        if (keyText.IsEmpty())
            WriteSettingsCache(m_communicator, body, cachePath, true);
        else if (configuredKey.IsEmpty())
            WriteSettingsCache(m_communicator, body, cachePath, false);
        else
            WriteSettingsCache(m_communicator, plaintext, cachePath, true);
        applied = true;
        break;
    }
    if (applied)
        return CLStatusCode();
    return CacheFallback(*this, m_communicator, cachePath, ERR_NO_REMOTE_CONFIG);
}
