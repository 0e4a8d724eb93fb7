/*
 * Turns field ids into "kind::FIELD" text and back, and streams them in that form. Descriptors
 * enter the registry through registerDetailType; fromQualifiedName searches it for the kind, then
 * asks that kind for the field number. A default-made id points to a shared null descriptor, so
 * m_type can be followed without a check. Streams carry names and not numbers, so renaming a kind
 * or field makes ids already stored unreadable.
 */
#include "CLContactDetailFieldId.h"

#include <QStringList>

namespace
{

// The descriptor of invalid field ids: no name, no fields.
class NullContactDetailType : public CLContactDetailType
{
public:
    QLatin1String name() const override { return QLatin1String(""); }
    QLatin1String fieldName(int) const override { return QLatin1String(""); }
    int fieldId(QLatin1String, bool* ok) const override
    {
        if (ok != nullptr)
            *ok = false;
        return -1;
    }
};

const CLContactDetailType& nullType()
{
    // Ids compare descriptors by address, so default-made ids are equal only because they share
    // this one instance.
    static const NullContactDetailType type;
    return type;
}

// Filled during start-up as the kinds' descriptors are created; only read afterwards.
QList<const CLContactDetailType*>& registry()
{
    // Built on first use, because descriptors register from static initialisers in other source
    // files, which may run before this file's own.
    static QList<const CLContactDetailType*> types;
    return types;
}

// The qint8 type selects the one-byte stream operator; an int would write four bytes.
const qint8 streamVersion = 1;

} // namespace

CLContactDetailFieldId::CLContactDetailFieldId() : m_field(0), m_type(&nullType()) {}

CLContactDetailFieldId::CLContactDetailFieldId(int field, const CLContactDetailType& type)
    : m_field(field), m_type(&type)
{
}

bool CLContactDetailFieldId::isValid() const
{
    // Looks at the kind alone: a number the kind has no field for still makes a valid id.
    return m_type->name().size() > 0;
}

QString CLContactDetailFieldId::qualifiedName() const
{
    return QStringLiteral("%1::%2").arg(m_type->name(), m_type->fieldName(m_field));
}

CLContactDetailFieldId CLContactDetailFieldId::fromQualifiedName(const QString& name, bool* ok)
{
    if (ok != nullptr)
        *ok = false;
    // Empty parts are kept, so "email::" gives two parts and fails at the field look-up, while
    // "a::b::c" gives three and is refused at once.
    const QStringList parts = name.split(QStringLiteral("::"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 2)
        return CLContactDetailFieldId();
    for (const CLContactDetailType* type : registry())
    {
        if (type->name() != parts[0])
            continue;
        const QByteArray field = parts[1].toLocal8Bit();
        bool found = false;
        const int number = type->fieldId(QLatin1String(field.constData(), field.size()), &found);
        if (!found)
            return CLContactDetailFieldId();
        if (ok != nullptr)
            *ok = true;
        return CLContactDetailFieldId(number, *type);
    }
    return CLContactDetailFieldId();
}

bool CLContactDetailFieldId::registerDetailType(const CLContactDetailType* type)
{
    registry().append(type);
    return true;
}

QDataStream& operator<<(QDataStream& stream, const CLContactDetailFieldId& id)
{
    stream << streamVersion << id.qualifiedName();
    return stream;
}

QDataStream& operator>>(QDataStream& stream, CLContactDetailFieldId& id)
{
    // Reset first, so that each early return leaves the invalid id.
    id = CLContactDetailFieldId();
    qint8 version = 0;
    stream >> version;
    // A short read keeps the status QDataStream has set itself, such as ReadPastEnd.
    if (stream.status() != QDataStream::Ok)
        return stream;
    if (version != streamVersion)
    {
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    QString name;
    stream >> name;
    if (stream.status() != QDataStream::Ok)
        return stream;
    bool ok = false;
    const CLContactDetailFieldId resolved = CLContactDetailFieldId::fromQualifiedName(name, &ok);
    if (!ok)
        stream.setStatus(QDataStream::ReadCorruptData);
    else
        id = resolved;
    return stream;
}
