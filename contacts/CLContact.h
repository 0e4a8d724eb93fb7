#pragma once

#include "CLContactDetails.h"
#include "CLStatusCode.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

class CLContactIdPrivate : public QSharedData
{
public:
    virtual ~CLContactIdPrivate() = default;
    quint64 localId = 0;
    QString managerUri;
};

// A contact's identity: its id inside the backend that owns it and that backend's URI.
class CLContactId
{
public:
    CLContactId();
    CLContactId(const CLContactId& other);
    CLContactId& operator=(const CLContactId& other);
    ~CLContactId();

    quint64 localId() const { return d->localId; }
    void setLocalId(quint64 id);
    QString managerUri() const { return d->managerUri; }
    void setManagerUri(const QString& uri);
    bool isValid() const { return d->localId != 0 && !d->managerUri.isEmpty(); }

    bool operator==(const CLContactId& other) const
    {
        return d->localId == other.d->localId && d->managerUri == other.d->managerUri;
    }
    bool operator!=(const CLContactId& other) const { return !(*this == other); }
    // By URI first, then by local id.
    bool operator<(const CLContactId& other) const;

private:
    QSharedDataPointer<CLContactIdPrivate> d;
};

uint qHash(const CLContactId& id);

// The contact type of CLContact::setType.
class CLContactTypeId
{
public:
    explicit CLContactTypeId(int type = 0) : m_type(type) {}
    int value() const { return m_type; }

private:
    int m_type;
};

class CLContactData : public QSharedData
{
public:
    virtual ~CLContactData() = default;
    CLContactId id;
    QList<CLContactDetail> details;
    QMap<QString, int> preferences;
};

// One person or directory entry: an id, an ordered list of details (position 0 the display
// information, position 1 the type) and per action the key of its preferred detail. Shared with
// copy on write; any thread, one writer per handle.
class CLContact
{
public:
    CLContact();
    CLContact(const CLContact& other);
    CLContact& operator=(const CLContact& other);
    ~CLContact();

    CLContactId id() const { return d->id; }
    void setId(const CLContactId& id);

    // Only the standard display-information and type details remain; preferences stay.
    void clearDetails();
    int type() const;
    void setType(const CLContactTypeId& type);
    QString displayName() const;
    bool isEmpty() const;

    bool operator==(const CLContact& other) const;
    bool operator!=(const CLContact& other) const { return !(*this == other); }

    // An empty name: the detail at position 0.
    CLContactDetail detail(QLatin1String name) const;
    QList<CLContactDetail> details(QLatin1String name = QLatin1String()) const;
    template <class T> QList<T> details() const
    {
        QList<T> typed;
        for (const CLContactDetail& detail : details(T::DefinitionName))
            typed.append(T(detail, T::DefinitionName));
        return typed;
    }
    QString detailFieldValue(const CLContactDetailFieldId& field) const;
    QVariant detailFieldVariantValue(const CLContactDetailFieldId& field) const;

    bool saveDetail(CLContactDetail* detail, CLStatusCode* status = nullptr);
    bool removeDetail(CLContactDetail* detail, CLStatusCode* status = nullptr);

    QMap<QString, CLContactDetail> preferredDetails() const;
    CLContactDetail preferredDetail(const QString& action, CLStatusCode* status = nullptr) const;
    bool isPreferredDetail(const CLContactDetail& detail, const QString& action,
                           CLStatusCode* status = nullptr) const;
    bool setPreferredDetail(const CLContactDetail& detail, const QString& action,
                            CLStatusCode* status = nullptr);

private:
    bool holdsEqual(const CLContactDetail& detail) const;
    QSharedDataPointer<CLContactData> d;
};

Q_DECLARE_METATYPE(CLContact)
