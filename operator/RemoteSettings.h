#pragma once

#include "CLString.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QXmlDefaultHandler>

#include <map>

class Communicator;

// Qt marks its SAX classes deprecated; the settings document is read with them on purpose.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

// Collects a settings document into path/value pairs: "/" and the lower-cased element names from
// the root, "/@" and the lower-cased name for an attribute. Path handlers collect the values
// below their path into maps of their own and are called at the end of each such element.
class GenericXmlParser : public QXmlDefaultHandler
{
public:
    using Values = QHash<QString, QString>;
    using Callback = void (*)(const Values& values, void* userData);

    struct PathHandler
    {
        Callback callback = nullptr;
        void* userData = nullptr;
        Values values;
    };

    // Registers a handler for the path, replacing an earlier one.
    void AddPathHandler(Callback callback, const QString& path, void* userData);
    const Values& GetValues() const { return m_values; }

    bool startElement(const QString& namespaceURI, const QString& localName, const QString& qName,
                      const QXmlAttributes& attributes) override;
    bool endElement(const QString& namespaceURI, const QString& localName, const QString& qName) override;
    bool characters(const QString& text) override;

private:
    Values& Target();

    Values m_values;
    std::map<QString, PathHandler> m_handlers;
    QString m_path;
    QString m_characters;
};

// Decrypts with the key text (no padding rule removes more than the value of the last byte, 1 to
// 15) and runs Qt's reader over the plaintext, which goes into `output`; false for an input that
// is empty or not whole blocks.
bool DecryptAndParse(QXmlContentHandler* handler, const CLString& keyText, const QByteArray& input,
                     QByteArray& output);
QT_WARNING_POP

// Parses the document (plain for an empty key text) and, when that succeeds, applies it to the
// configuration store and the current operator. `plaintext` receives the decrypted document.
bool ParseRemoteSettings(Communicator* communicator, const QByteArray& document, const CLString& keyText,
                         QByteArray* plaintext);
// Writes the bytes to the cache file (mode 0600), encrypted with the built-in key when asked.
void WriteSettingsCache(Communicator* communicator, const QByteArray& bytes, const QString& path,
                        bool encrypt);
// "major.minor.patch" as major << 24 | minor << 16 | patch (12 bits); a missing part counts 0.
unsigned VersionToNumber(const QString& version);
