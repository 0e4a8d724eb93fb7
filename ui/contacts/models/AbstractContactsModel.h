#pragma once

#include "CLContact.h"
#include "CLContactDetails.h"
#include "CLStatusCode.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaType>

class AbstractContactsModelPrivate;
class QMimeData;

Q_DECLARE_METATYPE(CLContactPhoneNumber)

// The common base of the contact list models: CLContact values as rows, answered through one
// role set for every view, delegate and call model. Display names and order strings follow the
// user's sort-order and name-order settings; favourite and remove edits go to the contacts service,
// whose contact events then change the rows. GUI thread only.
class AbstractContactsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Both settings, the sort order (property 22) and the name display order (property 23).
    enum SortOrder
    {
        LAST_NAME_FIRST = 0,
        FIRST_NAME_FIRST = 1,
    };

    // Every role answers an invalid QVariant for an empty contact.
    enum Role
    {
        // The CLContact itself.
        ContactRole = Qt::UserRole + 1,
        DisplayNameRole = Qt::UserRole + 2,
        // The name as displayed, first and second part.
        FirstNamePartRole = Qt::UserRole + 3,
        SecondNamePartRole = Qt::UserRole + 4,
        // The Lync contact icon.
        LyncIconRole = Qt::UserRole + 5,
        AvatarRole = Qt::UserRole + 6,
        TitleRole = Qt::UserRole + 7,
        DepartmentRole = Qt::UserRole + 8,
        LocationRole = Qt::UserRole + 9,
        // Stored in no backend.
        UnsavedRole = Qt::UserRole + 10,
        LocalContactRole = Qt::UserRole + 11,
        CorporateContactRole = Qt::UserRole + 12,
        // The only role setData accepts.
        FavoriteRole = Qt::UserRole + 13,
        PreferredNumberRole = Qt::UserRole + 14,
        PreferredExtensionRole = Qt::UserRole + 15,
        // QList<CLContactPhoneNumber> as "CLContactPhonesList".
        PhoneNumbersRole = Qt::UserRole + 16,
        PhoneNumberCountRole = Qt::UserRole + 17,
        EmailRole = Qt::UserRole + 18,
        SectionHeaderRole = Qt::UserRole + 19,
        // Answered by the address-book model: the row's section key.
        SectionKeyRole = Qt::UserRole + 20,
        OrderStringRole = Qt::UserRole + 21,
    };

    // The contact type of section-header rows.
    static constexpr int SECTION_HEADER_TYPE = 1;
    // The drag data's MIME type.
    static const char* const CONTACT_MIME_TYPE;

    // Takes ownership of the private part.
    AbstractContactsModel(AbstractContactsModelPrivate* d, QObject* parent);
    ~AbstractContactsModel() override;

    virtual CLContact contact(const QModelIndex& index) const = 0;
    virtual bool isCorporateContact(const QModelIndex& index) const;
    virtual bool isFavouritesFull() const = 0;
    // SC_INVALID_ARGUMENT without a contact at the index; success without asking the service when
    // the favourite flag already has that value.
    virtual CLStatusCode setFavoriteContact(const QModelIndex& index, bool favourite);
    virtual CLStatusCode removeContact(const QModelIndex& index);
    // The role set, for any contact (the call models ask it of contacts that are no row).
    virtual QVariant contactData(const CLContact& contact, int role) const;

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The drag data of exactly one non-empty contact, else null.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Only one row without a parent: removes its contact through the service.
    bool removeRows(int row, int count, const QModelIndex& parent) override;
    // The rows keep the order of the settings; column and order are ignored.
    void sort(int column, Qt::SortOrder order) override;

    // Applies the settings, then re-lays the rows out when either changed.
    void resetContactsLayout(int sortOrder, int nameDisplayOrder);
    SortOrder sortOrder() const;
    SortOrder nameDisplayOrder() const;
    // Fills the contact's display name, order string and avatar under the current settings;
    // nothing for a null or empty contact.
    void synthesizeDisplayInfo(CLContact* contact) const;
    // Whether the user's own address book is offered (property 158).
    bool supportsLocalContacts() const;

signals:
    // Carry a role (259 or 260), not the setting.
    void sortOrderChanged(int newSortOrder);
    void namesDisplayOrderChanged(int newNamesDisplayOrder);

protected:
    // Rebuilds the rows' display information and, when asked, their order.
    virtual void doResetContactsLayout(bool resort) = 0;

    AbstractContactsModelPrivate* const d_ptr;

private:
    friend class AbstractContactsModelPrivate;
};
