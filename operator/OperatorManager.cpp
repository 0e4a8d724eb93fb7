#include "OperatorManager.h"

#include "AES.h"
#include "BoundedXmlReader.h"
#include "CLBuffer.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "EventDispatcher.h"
#include "LoggerFacade.h"
#include "Operator.h"
#include "OperatorEvent.h"
#include "OperatorFileKey.h"
#include "OperatorStatusCategory.h"
#include "PlatformFolders.h"
#include "Properties.h"
#include "XmlParserHelper.h"

#include <QFile>
#include <QFileInfo>

// Qt marks its SAX reader deprecated; the operator file is read with it on purpose.
QT_WARNING_DISABLE_DEPRECATED

namespace
{
LoggerFacade logger(L"OperatorManager");

constexpr qint64 CHUNK_SIZE = 1024;
constexpr int BLOCK_SIZE = 16;
const wchar_t* const APP_DATA_PLACEHOLDER = L"${AppDataDir}";
const char* const XINCLUDE_NAMESPACE = "http://www.w3.org/2001/XInclude";

using namespace zel::manager_sc;

// A path held as UTF-8 bytes one per unit, for Qt.
QString PathOf(const CLString& path)
{
    return path.ToQStringFromUtf8();
}

// The application-data folder as code points, to stand in for the placeholder of a text value.
CLString AppDataText(Communicator* communicator)
{
    return XmlParserHelper::Text(communicator->GetAppDataPath().ToQStringFromUtf8());
}

// The value of the attribute whose name is `name` in any letter case; empty when absent.
QString Attribute(const QXmlAttributes& attributes, const char* name)
{
    for (int i = 0; i < attributes.count(); ++i)
    {
        if (attributes.qName(i).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return attributes.value(i);
    }
    return QString();
}

// The operators after the first `kept` are deleted.
void DropOperatorsAfter(CLList<Operator>& operators, int kept)
{
    CLListIterator<Operator> position(operators);
    for (int i = 0; i < kept && position.HasNext(); ++i)
        position.Next();
    while (position.HasNext())
    {
        position.Next();
        operators.Delete(position);
    }
}
} // namespace

const wchar_t* const OperatorManager::m_operatorIds[OPERATOR_NONE] = {L"ZO-RU", L"KV-UK", L"KV-ES", L"VO-ZU"};

OperatorManager::OperatorManager(Communicator* communicator, const CLString& operatorFilePath,
                                 const CLString& operatorId)
    : Service(CLInteger(3), CLString()), m_communicator(communicator), m_operatorFilePath(operatorFilePath),
      m_operatorId(operatorId)
{
}

OperatorManager::~OperatorManager()
{
    delete m_reading;
}

OperatorManager* Communicator::Operators()
{
    return ServiceAs<OperatorManager>(3);
}

OperatorManager::OperatorId OperatorManager::GetId(const CLFixedString& idText)
{
    for (int id = 0; id < OPERATOR_NONE; ++id)
    {
        if (idText.Equals(m_operatorIds[id], true))
            return static_cast<OperatorId>(id);
    }
    return OPERATOR_NONE;
}

OperatorManager::OperatorId OperatorManager::GetId(const CLFixedString* idText)
{
    return idText != nullptr ? GetId(*idText) : OPERATOR_NONE;
}

void OperatorManager::ForgetCurrentOperator()
{
    if (ConfigurationManager* configuration = m_communicator->Configuration())
        configuration->RemoveProperty(Properties::CM_PROP_CURRENT_OPERATOR, true);
}

CLString OperatorManager::OperatorFilePath() const
{
    CLString path = m_operatorFilePath;
    ConfigurationManager* configuration = m_communicator->Configuration();
    if (path.IsEmpty() && configuration != nullptr)
        configuration->GetPropertyValue(Properties::CM_PROP_CONFIG_FILE, path);
    if (!path.IsEmpty() && path.IndexOf(L'/') < 0)
        path = MacFileFromBundle(path);
    return path;
}

CLStatusCode OperatorManager::Setup(const ServiceConfig&)
{
    const CLString path = OperatorFilePath();
    if (path.IsEmpty())
    {
        logger.Error("Setup", CLString(L"Configuration file not set!"));
        ForgetCurrentOperator();
        return makeCLStatusCode(ERR_INVALID_CONFIG);
    }
    if (!ReadOperatorFile(path))
    {
        logger.Error("Setup", CLString::Format(L"Configuration file does not exist! File name is: %s",
                                               XmlParserHelper::Text(PathOf(path)).ToUnicode()));
        ForgetCurrentOperator();
        return makeCLStatusCode(ERR_INVALID_CONFIG);
    }
    if (!Parse(CLBuffer(), true))
    {
        logger.Error("Setup", CLString(L"Parsed failed. No available operators parsed!"));
        ForgetCurrentOperator();
        return makeCLStatusCode(ERR_INVALID_CONFIG);
    }

    if (!m_operatorId.IsEmpty())
    {
        const OperatorId forced = GetId(m_operatorId);
        if (forced == OPERATOR_NONE)
            logger.Error("Setup",
                         CLString::Format(L"Invalid operator ID configured: %s", m_operatorId.ToUnicode()));
        else
            SetCurrentOperator(forced);
        return CLStatusCode();
    }
    CLString stored;
    ConfigurationManager* configuration = m_communicator->Configuration();
    if (configuration != nullptr &&
        configuration->GetPropertyValue(Properties::CM_PROP_CURRENT_OPERATOR, stored) ==
            ConfigurationManager::RESULT_OK &&
        !stored.IsEmpty())
    {
        const OperatorId id = GetId(stored);
        if (id == OPERATOR_NONE || !SetCurrentOperator(id))
        {
            logger.Warning(
                "Setup",
                CLString::Format(L"Previously configured operator (%s) not found or invalid. Reseting...",
                                 stored.ToUnicode()));
            ForgetCurrentOperator();
        }
    }
    return CLStatusCode();
}

// Decrypts the file chunk by chunk into the content array, the chaining block carried from chunk
// to chunk; a partial block at the end of a damaged file is dropped.
bool OperatorManager::ReadOperatorFile(const CLString& path)
{
    QFile file(PathOf(path));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const CLString keyText = OperatorFileKey::Get(m_communicator);
    AES cipher(keyText);
    QByteArray pending;
    while (!file.atEnd())
    {
        const QByteArray chunk = file.read(CHUNK_SIZE);
        if (chunk.isEmpty())
            break;
        pending.append(chunk);
        const int whole = pending.size() - pending.size() % BLOCK_SIZE;
        if (whole == 0)
            continue;
        QByteArray plain(whole, '\0');
        if (!cipher.CbcDecrypt(reinterpret_cast<const unsigned char*>(pending.constData()),
                               reinterpret_cast<unsigned char*>(plain.data()), whole))
            break;
        m_content.append(plain);
        pending.remove(0, whole);
    }
    return true;
}

bool OperatorManager::Parse(const CLBuffer& data, bool finish)
{
    m_content.append(reinterpret_cast<const char*>(data.GetData()), static_cast<int>(data.GetPosition()));
    if (!finish)
        return true;
    m_state = READING_OUTSIDE;
    m_path.Empty();
    m_characters.Clear();
    const int listed = m_operators.Count();
    const char* refusal = nullptr;
    ReadBoundedXml(this, m_content, true, &refusal);
    m_content.clear();
    delete m_reading;
    m_reading = nullptr;
    if (refusal != nullptr)
    {
        // Nothing of a file refused by the bounds is used, not even the operators before the
        // point where reading stopped.
        logger.Error("Setup",
                     CLString::Format(L"The operator file is refused: %s",
                                      CLString(refusal, CLFixedString::CONVERSION_LATIN1).ToUnicode()));
        DropOperatorsAfter(m_operators, listed);
        return false;
    }
    return !m_operators.IsEmpty();
}

void OperatorManager::ParseIncludedFile(QXmlContentHandler* handler, const CLBuffer& data)
{
    ReadBoundedXml(
        handler,
        QByteArray(reinterpret_cast<const char*>(data.GetData()), static_cast<int>(data.GetPosition())),
        true);
}

void OperatorManager::StartOperator(const QXmlAttributes& attributes)
{
    delete m_reading;
    m_reading = nullptr;
    const QString name = Attribute(attributes, "name");
    const QString language = Attribute(attributes, "language");
    const QString config = Attribute(attributes, "config");
    const QString id = Attribute(attributes, "id");
    const CLString isDefault = XmlParserHelper::Text(Attribute(attributes, "default"));
    // An operator element that this reader cannot use is skipped as a whole; the ones after it are
    // still read.
    m_state = READING_SKIPPING;
    if (name.isEmpty() || language.isEmpty() || config.isEmpty() || id.isEmpty())
        return;
    if (config.compare(QLatin1String("remote"), Qt::CaseInsensitive) == 0)
    {
        const QString url = Attribute(attributes, "configurl");
        if (url.isEmpty())
            return;
        m_reading = new Operator(XmlParserHelper::Text(name), isDefault, XmlParserHelper::Text(language),
                                 XmlParserHelper::Text(id), Operator::CONFIG_REMOTE,
                                 XmlParserHelper::Text(url), m_communicator);
        m_state = READING_INSIDE;
    }
    else if (config.compare(QLatin1String("local"), Qt::CaseInsensitive) == 0)
    {
        m_reading = new Operator(XmlParserHelper::Text(name), isDefault, XmlParserHelper::Text(language),
                                 XmlParserHelper::Text(id), Operator::CONFIG_LOCAL, m_communicator);
        m_state = READING_INSIDE;
    }
}

void OperatorManager::Include(const QXmlAttributes& attributes)
{
    if (Attribute(attributes, "xmlns") != QLatin1String(XINCLUDE_NAMESPACE))
        return;
    CLString href = XmlParserHelper::Text(Attribute(attributes, "href"));
    if (href.IsEmpty())
        return;
    if (href.StartsWith(APP_DATA_PLACEHOLDER, true))
    {
        const CLString tail = href.GetSubString(13, href.Length() - 13);
        href = AppDataText(m_communicator);
        href.Append(tail);
    }
    CLString basePath = XmlParserHelper::Text(Attribute(attributes, "base_path"));
    if (basePath.IsEmpty())
        basePath = m_path;
    logger.Debug("OpConfig", CLString::Format(L"Including file '%s'", href.ToUnicode()));
    QFile file(href.ToQString());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
    {
        logger.Warning("OpConfig",
                       CLString::Format(L"Include file does not exist! File name is: %s", href.ToUnicode()));
        return;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
    {
        logger.Error("OpConfig", CLString(L"Failed to read configuration file!"));
        return;
    }
    XmlParserHelper helper(m_reading, basePath);
    const char* refusal = nullptr;
    ReadBoundedXml(&helper, content, true, &refusal);
    if (refusal != nullptr)
        logger.Error("OpConfig",
                     CLString::Format(L"Include file '%s' refused: %s", href.ToUnicode(),
                                      CLString(refusal, CLFixedString::CONVERSION_LATIN1).ToUnicode()));
}

bool OperatorManager::startElement(const QString&, const QString&, const QString& qName,
                                   const QXmlAttributes& attributes)
{
    m_characters.Clear();
    const bool isOperator = qName.compare(QLatin1String("operator"), Qt::CaseInsensitive) == 0;
    if (m_state != READING_INSIDE && isOperator)
        StartOperator(attributes);
    if (m_state == READING_INSIDE && qName.compare(QLatin1String("include"), Qt::CaseInsensitive) == 0)
    {
        Include(attributes);
        XmlParserHelper::EnterElement(m_path, qName);
        return true;
    }
    XmlParserHelper::EnterElement(m_path, qName);
    if (m_state == READING_INSIDE && !isOperator)
        XmlParserHelper::SetAttributes(m_reading, m_path, attributes);
    return true;
}

bool OperatorManager::endElement(const QString&, const QString&, const QString& qName)
{
    if (m_state == READING_INSIDE)
    {
        if (qName.compare(QLatin1String("operator"), Qt::CaseInsensitive) == 0 && m_reading != nullptr)
        {
            m_operators.Add(m_reading);
            m_reading = nullptr;
            m_state = READING_OUTSIDE;
        }
        else
        {
            XmlParserHelper::SetElementText(m_reading, m_path, m_characters);
        }
    }
    else if (m_state == READING_SKIPPING &&
             qName.compare(QLatin1String("operator"), Qt::CaseInsensitive) == 0)
    {
        m_state = READING_OUTSIDE;
    }
    XmlParserHelper::LeaveElement(m_path, qName);
    m_characters.Clear();
    return true;
}

bool OperatorManager::characters(const QString& text)
{
    m_characters.Append(XmlParserHelper::Text(text));
    return true;
}

bool OperatorManager::SetCurrentOperator(OperatorId id)
{
    if (id > OPERATOR_VO_ZU)
        return false;
    Operator* chosen = GetOperator(id);
    ConfigurationManager* configuration = m_communicator->Configuration();
    if (chosen == nullptr || configuration == nullptr)
        return false;
    CLString method;
    if (configuration->GetPropertyValue(Properties::CM_PROP_DNS_METHOD, method) !=
        ConfigurationManager::RESULT_OK)
    {
        const bool gateway = id == OPERATOR_VO_ZU;
        logger.Trace("SetCurrentOperator",
                     CLString(gateway ? L"Setting Default Resolve Method as System default GW (0)"
                                      : L"Setting Default Resolve Method as System DNS (1)"));
        configuration->SetPropertyValue(Properties::CM_PROP_DNS_METHOD, CLString(gateway ? L"0" : L"1"),
                                        false);
    }
    const CLString idText(chosen->GetId());
    if (!configuration->LoadOperatorConfiguration(chosen->GetConfiguration(), idText))
        return false;
    const OperatorEvent event(m_current != nullptr ? OperatorEvent::OPERATOR_CHANGED
                                                   : OperatorEvent::OPERATOR_SET);
    logger.Info("SetCurrentOperator", CLString::Format(L"Loaded OpCo '%s'", chosen->GetName()->ToUnicode()));
    m_current = chosen;
    configuration->SetPropertyValue(Properties::CM_PROP_CURRENT_OPERATOR, idText, true);
    m_communicator->Events().SendEvent(event);
    return true;
}

CLStatusCode OperatorManager::Stop()
{
    return CLStatusCode();
}
