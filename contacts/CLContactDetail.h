#pragma once

#include "CLContactDetailFieldId.h"

#include <QAtomicInt>
#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

class CLContactDetailData : public QSharedData
{
public:
    CLContactDetailData();
    explicit CLContactDetailData(const QString& name);
    CLContactDetailData(const CLContactDetailData& other) = default;
    virtual ~CLContactDetailData();

    // The next detail key; the first one given out is 1.
    static QAtomicInt lastDetailKey;
    static int nextKey() { return lastDetailKey.fetchAndAddOrdered(1); }

    int key;
    int accessConstraints = 0;
    QString definitionName;
    QHash<CLContactDetailFieldId, QVariant> values;
};

// One typed part of a contact: a kind (definition name) and at most one value per field. Shared
// with copy on write; copies keep the key, which marks them as the same detail.
class CLContactDetail
{
public:
    enum ConstraintFlag
    {
        // The detail may not be removed from its contact.
        ReadOnly = 2,
    };
    typedef int ConstraintFlags;

    CLContactDetail();
    explicit CLContactDetail(QLatin1String name);
    explicit CLContactDetail(const QString& name);
    CLContactDetail(const CLContactDetail& other);
    // Shares the other's data when it is of that kind, else a new empty detail of the kind.
    CLContactDetail(const CLContactDetail& other, QLatin1String name);
    virtual ~CLContactDetail();
    CLContactDetail& operator=(const CLContactDetail& other);
    CLContactDetail& assign(const CLContactDetail& other, QLatin1String name);

    QString definitionName() const { return d->definitionName; }
    int key() const { return d->key; }
    ConstraintFlags accessConstraints() const { return d->accessConstraints; }
    void setAccessConstraints(ConstraintFlags flags);
    void resetKey();

    bool isEmpty() const { return d->values.isEmpty(); }
    bool hasValue(const CLContactDetailFieldId& field) const { return d->values.contains(field); }
    QString value(const CLContactDetailFieldId& field) const;
    QVariant variantValue(const CLContactDetailFieldId& field) const { return d->values.value(field); }
    // An invalid variant removes the value (true when one was removed).
    bool setValue(const CLContactDetailFieldId& field, const QVariant& value);
    bool removeValue(const CLContactDetailFieldId& field);
    QList<CLContactDetailFieldId> attributes() const { return d->values.keys(); }

    // Kind and values; neither the key nor the constraints.
    bool operator==(const CLContactDetail& other) const;
    bool operator!=(const CLContactDetail& other) const { return !(*this == other); }

private:
    QSharedDataPointer<CLContactDetailData> d;
};
