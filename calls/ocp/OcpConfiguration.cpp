#include "OcpConfiguration.h"

#include "AesEncryptedFile.h"
#include "OcpLogger.h"
#include "OcpValueTypes.h"
#include "XMLStreamBounds.h"

#include <QFile>
#include <QXmlStreamReader>

#include <memory>

namespace ocp
{
namespace
{
const Logger& logger = sessionLogger();

bool named(const QXmlStreamReader& reader, const char* name)
{
    return reader.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Reads the children of the connection element into the map.
void readConnectionChildren(QXmlStreamReader& reader, QMap<QString, QString>& configuration)
{
    while (reader.readNextStartElement())
    {
        if (named(reader, "SessionConfig"))
        {
            while (reader.readNextStartElement())
            {
                if (named(reader, "KeepAliveInterval"))
                    configuration["/ocp/SessionConfig/KeepAliveInterval"] = reader.readElementText();
                else if (named(reader, "MaxIdleTime"))
                    configuration["/ocp/SessionConfig/MaxIdleTime"] = reader.readElementText();
                else if (named(reader, "MaxReconnectionTime"))
                    configuration["/ocp/SessionConfig/MaxReconnectionTime"] = reader.readElementText();
                else
                    processUnknownElement(reader);
            }
        }
        else if (named(reader, "MessagesCompression"))
        {
            configuration["/ocp/MessagesCompression"] = reader.readElementText();
        }
        else
        {
            processUnknownElement(reader);
        }
    }
}
} // namespace

bool loadRawConfiguration(QMap<QString, QString>& configuration)
{
    const QString path = configuration["configFile"];
    std::unique_ptr<QFile> file;
    if (configuration["configFileEncryption"].compare("AES", Qt::CaseInsensitive) == 0)
    {
        const QString key = configuration["configFileEncryptionKey"];
        if (key.isEmpty())
        {
            logger.error("Missing encryption key");
            return false;
        }
        file.reset(new AesEncryptedFile(path, key));
    }
    else
    {
        file.reset(new QFile(path));
    }
    if (!file->open(QIODevice::ReadOnly | QIODevice::Text))
    {
        logger.error("Configuration file not found '%s'", path.toUtf8().constData());
        return false;
    }
    QXmlStreamReader reader;
    if (!XMLStreamBounds::Admit(reader, *file))
    {
        logger.error("Invalid configuration file: %s", reader.errorString().toUtf8().constData());
        return false;
    }
    if (!reader.readNextStartElement())
    {
        logger.error("Invalid configuration file: empty file???");
        return false;
    }
    if (!named(reader, "ocp"))
    {
        if (!named(reader, "settings"))
        {
            logger.error("Invalid configuration file: root element is not 'settings'");
            return false;
        }
        bool found = false;
        while (!found && reader.readNextStartElement())
        {
            if (named(reader, "ocp-connection"))
                found = true;
            else
                reader.skipCurrentElement();
        }
        if (!found)
        {
            logger.error("Invalid configuration cache: 'ocp-connection' element not found");
            return false;
        }
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    if (!attributes.hasAttribute("host"))
    {
        logger.error("Invalid configuration file: 'host' attribute not found");
        return false;
    }
    if (!attributes.hasAttribute("port"))
    {
        logger.error("Invalid configuration file: 'port' attribute not found");
        return false;
    }
    configuration["/ocp/@host"] = attributes.value("host").toString();
    configuration["/ocp/@port"] = attributes.value("port").toString();
    configuration["/ocp/@encryption"] = attributes.value("encryption").toString();
    readConnectionChildren(reader, configuration);
    return true;
}

} // namespace ocp
