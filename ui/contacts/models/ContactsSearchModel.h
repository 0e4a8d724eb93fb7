#pragma once

#include "AbstractContactsModel.h"

class Communicator;
class ContactsSearchModelPrivate;

// The rows of a free-text contact search: every backend of the contacts service (the user's own
// contacts and each directory) is asked at once and the answers are shown as they arrive, in
// arrival order. With the number feature on, a search text that is itself a dialable number and
// that no answer carries gets one synthetic contact holding it, so that a number nobody has can
// still be called or picked.
//
// A search lasts until the next search with another text: its requests and the batches not yet
// shown are dropped then, so that answers to an older text never mix with the current ones. A
// large batch is appended in slices over several turns of the event loop, in arrival order, so
// that no turn holds the GUI thread for much longer than a frame. GUI thread only; the answers
// come from the service's threads through queued connections.
class ContactsSearchModel : public AbstractContactsModel
{
    Q_OBJECT
public:
    explicit ContactsSearchModel(Communicator& communicator, QObject* parent = nullptr);
    // Deletes the searches still running.
    ~ContactsSearchModel() override;

    // The synthetic number row, for results that arrive from now on.
    void setAlwaysFindNumbers(bool alwaysFindNumbers);
    // The text of the current search (null before the first one).
    QString searchText() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    CLContact contact(const QModelIndex& index) const override;
    // Nine favourites or more.
    bool isFavouritesFull() const override;

    // Whether the whole text is a dialable number: an optional "+" and a digit 1 to 9 followed by
    // 1 to 15 digits, or 2 to 24 characters out of digits, "+", "#" and "*".
    static bool isDialableNumber(const QString& text);

public slots:
    // Starts a search for the text (nothing when it equals the current one under locale-aware
    // comparison; an empty text only empties the rows). Always true.
    bool search(const QString& text);

protected:
    // The rows keep their arrival order whatever the settings.
    void doResetContactsLayout(bool resort) override;

private:
    friend class ContactsSearchModelPrivate;
    ContactsSearchModelPrivate* d();
    const ContactsSearchModelPrivate* d() const;
};
