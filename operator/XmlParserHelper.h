#pragma once

#include "CLString.h"
#include "CLStringBuilder.h"

#include <QXmlDefaultHandler>

class Operator;

// Reads a file that the operator file includes: its elements and attributes set properties on the
// operator being read by the operator file's path rules, the paths continuing from a base path.
// An "include" element inside it is an ordinary element.
class XmlParserHelper : public QXmlDefaultHandler
{
public:
    XmlParserHelper(Operator* reading, const CLString& basePath);
    ~XmlParserHelper() override;

    bool startElement(const QString& namespaceURI, const QString& localName, const QString& qName,
                      const QXmlAttributes& attributes) override;
    bool endElement(const QString& namespaceURI, const QString& localName, const QString& qName) override;
    bool characters(const QString& text) override;

    // The element path's rules, shared with the operator file's reader.
    // The text as code points.
    static CLString Text(const QString& text);
    // Extends the path by "/" and the lower-cased name.
    static void EnterElement(CLString& path, const QString& name);
    // Removes "/" and the name from the path's end when it ends with it.
    static void LeaveElement(CLString& path, const QString& name);
    // Sets each attribute whose path is a property on the operator.
    static void SetAttributes(Operator* reading, const CLString& path, const QXmlAttributes& attributes);
    // Sets the element's gathered text when its path is a property and the text is not empty.
    static void SetElementText(Operator* reading, const CLString& path, CLStringBuilder& characters);

private:
    Operator* m_reading;
    CLString m_path;
    CLStringBuilder m_characters;
};
