#include "XmlParserHelper.h"

#include "Operator.h"
#include "Properties.h"

XmlParserHelper::XmlParserHelper(Operator* reading, const CLString& basePath)
    : m_reading(reading), m_path(basePath)
{
}

XmlParserHelper::~XmlParserHelper() = default;

CLString XmlParserHelper::Text(const QString& text)
{
    return CLString(text.toStdWString().c_str());
}

void XmlParserHelper::EnterElement(CLString& path, const QString& name)
{
    path.Append(L'/');
    path.Append(Text(name.toLower()));
}

void XmlParserHelper::LeaveElement(CLString& path, const QString& name)
{
    CLString tail(L"/");
    tail.Append(Text(name));
    if (path.EndsWith(tail, true))
        path.SubString(0, path.Length() - tail.Length());
}

void XmlParserHelper::SetAttributes(Operator* reading, const CLString& path, const QXmlAttributes& attributes)
{
    if (reading == nullptr)
        return;
    for (int i = 0; i < attributes.count(); ++i)
    {
        CLString attributePath = path;
        attributePath.Append(L"/@");
        attributePath.Append(Text(attributes.qName(i).toLower()));
        const Properties::Property id = Properties::GetIdByParsePath(attributePath);
        if (id != Properties::NO_PROPERTY)
            reading->SetProperty(id, Text(attributes.value(i)));
    }
}

void XmlParserHelper::SetElementText(Operator* reading, const CLString& path, CLStringBuilder& characters)
{
    const Properties::Property id = Properties::GetIdByParsePath(path);
    if (id == Properties::NO_PROPERTY || reading == nullptr)
        return;
    // The end of an "ldap" or "repository" block closes it whatever text stood before its end tag,
    // so a compact document keeps its repositories apart.
    const bool closesBlock = id == Properties::CM_PROP_LDAP || id == Properties::CM_PROP_LDAP_REPOSITORY;
    if (characters.Length() == 0 && !closesBlock)
        return;
    reading->SetProperty(id, *characters.AsString());
}

bool XmlParserHelper::startElement(const QString&, const QString&, const QString& qName,
                                   const QXmlAttributes& attributes)
{
    m_characters.Clear();
    EnterElement(m_path, qName);
    SetAttributes(m_reading, m_path, attributes);
    return true;
}

bool XmlParserHelper::endElement(const QString&, const QString&, const QString& qName)
{
    SetElementText(m_reading, m_path, m_characters);
    LeaveElement(m_path, qName);
    m_characters.Clear();
    return true;
}

bool XmlParserHelper::characters(const QString& text)
{
    m_characters.Append(Text(text));
    return true;
}
