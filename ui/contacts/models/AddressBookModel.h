#pragma once

#include "AbstractContactsModel.h"

class AddressBookModelPrivate;
class Communicator;

// The one list of the whole address book: every contact of every backend (the user's own and the
// cached directories), sorted by order string and cut into sections, each opened by a header row
// (a contact of type 1). While the company has directory sections (all but VO-ZU), directory
// contacts form sections of their own with the key '$'. Contacts are read by the loader thread
// and enter the model on the GUI thread; the contact events keep it current. GUI thread only.
class AddressBookModel : public AbstractContactsModel
{
    Q_OBJECT
public:
    explicit AddressBookModel(Communicator& communicator, QObject* parent = nullptr);
    ~AddressBookModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // SectionKeyRole: the row's section key as a QChar.
    QVariant data(const QModelIndex& index, int role) const override;

    // A copy of the row's contact (headers included), or an empty one.
    CLContact contact(const QModelIndex& index) const override;
    CLContactId contactId(const QModelIndex& index) const;
    QModelIndex contactIndex(const CLContactId& id) const;
    // Searches `count` rows from `fromRow` (to the end when count is not positive).
    QModelIndex contactIndex(const CLContactId& id, int fromRow, int count) const;
    // The row of the first contact the service finds for the number.
    QModelIndex findContactByNumber(const QString& number) const;
    // Replaces the contact by the model's copy of its row: SC_INVALID_ARGUMENT for an invalid id,
    // SC_NOT_FOUND when no row has it.
    CLStatusCode resetContact(CLContact& contact) const;
    int favouritesCount() const;
    // Nine favourites or more.
    bool isFavouritesFull() const override;
    // Saves through the service: a new contact (invalid id) always, an existing one only when the
    // model holds it (SC_NOT_FOUND otherwise, without asking the service). The index of the row
    // saved, or an invalid one; the rows change when the service's contact event comes.
    QModelIndex saveContact(CLContact& contact, CLStatusCode* status = nullptr);

protected:
    void doResetContactsLayout(bool resort) override;

private slots:
    // Takes every contact the loader has read.
    void contactsReady();

private:
    friend class AddressBookModelPrivate;
    AddressBookModelPrivate* d();
    const AddressBookModelPrivate* d() const;
};
