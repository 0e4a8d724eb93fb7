#pragma once

#include "CLString.h"
#include "XMLLimits.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QXmlDefaultHandler>

#include <cstddef>
#include <map>
#include <vector>

class Communicator;

// Qt marks its SAX classes deprecated; the settings document is read with them on purpose.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

// Collects a settings document into path/value pairs: "/" and the lower-cased element names from
// the root, "/@" and the lower-cased name for an attribute. Path handlers collect the values
// below their path into maps of their own and are called at the end of each such element. Each
// element's path is one more step of its parent's, and the map it collects into is its parent's,
// so the work per element does not grow with the depth. Every path and value collected is a copy,
// and a path is as long as all the names above it: a document whose collected texts would pass
// kMaxCollectedUnits (many elements under very long names) is refused.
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

    // The most units of paths and values one document may have collected: a document within the
    // size bound collects a few times its size.
    static constexpr std::size_t kMaxCollectedUnits = 16 * XMLLimits::kMaxDocumentBytes;
    static constexpr const char* kTooMuchCollected = "the document's paths and values pass 8 Mi characters";

    // Registers a handler for the path, replacing an earlier one.
    void AddPathHandler(Callback callback, const QString& path, void* userData);
    const Values& GetValues() const { return m_values; }
    // Why the parser stopped the reader; null while it has not.
    const char* Refusal() const { return m_refusal; }

    bool startElement(const QString& namespaceURI, const QString& localName, const QString& qName,
                      const QXmlAttributes& attributes) override;
    bool endElement(const QString& namespaceURI, const QString& localName, const QString& qName) override;
    bool characters(const QString& text) override;
    QString errorString() const override;

private:
    // One element not yet closed.
    struct Open
    {
        int parentPathLength;
        // Where its own text goes when no handler has its path: the map of the outermost handler
        // above it, else the parser's own.
        Values* own;
        // Where the values below it go: the outermost handler's map at or above it; null for none.
        Values* below;
    };

    // Puts the value under the path unless the collected texts would pass the bound.
    bool Collect(Values& into, const QString& path, const QString& value);

    Values m_values;
    std::map<QString, PathHandler> m_handlers;
    QString m_path;
    QString m_characters;
    std::vector<Open> m_open;
    std::size_t m_collected = 0;
    const char* m_refusal = nullptr;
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
// Writes the bytes to the cache file (mode 0600), encrypted with the built-in key when asked. The
// file is replaced whole or not at all: a write that fails (a full disk) leaves the old cache, and
// is only logged.
void WriteSettingsCache(Communicator* communicator, const QByteArray& bytes, const QString& path,
                        bool encrypt);
// "major.minor.patch" as major << 24 | minor << 16 | patch (12 bits); a missing part counts 0.
unsigned VersionToNumber(const QString& version);
