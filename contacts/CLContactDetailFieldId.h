#pragma once

#include <QDataStream>
#include <QLatin1String>
#include <QList>
#include <QString>

// The descriptor of one kind of contact detail: its name and the names of its fields by number.
// One static instance per kind, created on first use and appended to the registry of kinds.
class CLContactDetailType
{
public:
    virtual ~CLContactDetailType() = default;
    virtual QLatin1String name() const = 0;
    // Empty when the kind has no field of that number.
    virtual QLatin1String fieldName(int field) const = 0;
    // The number of the field of that name (exact comparison); -1 and ok false when there is none.
    virtual int fieldId(QLatin1String field, bool* ok) const = 0;
};

// One field of one detail kind: its number inside the kind and the kind's descriptor (never null).
class CLContactDetailFieldId
{
public:
    // Field 0 of the kind without fields: the invalid id.
    CLContactDetailFieldId();
    CLContactDetailFieldId(int field, const CLContactDetailType& type);

    int field() const { return m_field; }
    const CLContactDetailType& detailType() const { return *m_type; }
    // True for every field id of a real kind.
    bool isValid() const;
    // "kind::FIELD".
    QString qualifiedName() const;

    // The id named "kind::FIELD" (case-sensitive), looked up in the registry in registration order;
    // the invalid id and ok false when the text does not name one.
    static CLContactDetailFieldId fromQualifiedName(const QString& name, bool* ok);
    // Appends the descriptor to the registry of kinds.
    static bool registerDetailType(const CLContactDetailType* type);

    bool operator==(const CLContactDetailFieldId& other) const
    {
        return m_field == other.m_field && m_type == other.m_type;
    }
    bool operator!=(const CLContactDetailFieldId& other) const { return !(*this == other); }

private:
    int m_field;
    const CLContactDetailType* m_type;
};

inline uint qHash(const CLContactDetailFieldId& id, uint seed = 0)
{
    return qHash(id.field(), seed);
}

// Stream form: a signed version byte 1, then the qualified name. Reading anything else leaves the
// invalid id and sets the stream's status to ReadCorruptData.
QDataStream& operator<<(QDataStream& stream, const CLContactDetailFieldId& id);
QDataStream& operator>>(QDataStream& stream, CLContactDetailFieldId& id);
