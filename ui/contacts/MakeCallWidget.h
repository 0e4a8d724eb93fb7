#pragma once

#include "CLContact.h"
#include "CLContactDetails.h"
#include "TranslatableWidget.h"

#include <QItemSelection>
#include <QModelIndex>
#include <QPoint>
#include <QString>

#include <functional>

class AbstractContactsModel;
class MakeCallWidgetPrivate;
class QMenu;

// The contacts tab: a search field over the address book, the add menu (a new contact, the CSV
// import), and a stack of four pages: the empty-state panel, the address book, the search results
// and the dial pad; optionally a dial-pad button and a call button. Every contact row has a
// context menu. It places no call: it emits makeCallTriggered, and its owner then asks
// phoneNumber which number and contact to call. Needs the application object.
class MakeCallWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    MakeCallWidget(bool showDialpadButton, bool showMakeCallButton, QWidget* parent = nullptr);
    ~MakeCallWidget() override;

    // The address book to list; the add button shows when it offers the user's own contacts.
    void setContactsModel(AbstractContactsModel* model);
    // The selected row's preferred voice number, and its contact through the out-parameter (may be
    // null; emptied for a row that is stored nowhere); the dial pad's dialable number on its page.
    CLContactPhoneNumber phoneNumber(CLContact* contact = nullptr) const;
    // Back to the address book with an empty search field that has the focus.
    void clear();
    // Searches for the text as if typed (places no call).
    void lyncSearchAndCall(const QString& text);
    void loadText() override;

    // Called with the number of the row under the context menu and the menu being built, to add
    // the owner's entries; empty at first.
    std::function<void(const QString& number, QMenu* menu)> extraContactMenuOptions;

signals:
    void makeCallTriggered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void showDialpad(bool show);
    void addActionTriggered();
    void editActionTriggered();
    void deleteActionTriggered();
    void importActionTriggered();
    void doSearch();
    void dialpadTextChanged(const QString& text);
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void contactActivated(const QModelIndex& index);
    void makeCall();
    void dialpadMakeCall();
    void copySelectedNumber();
    void contactListChanged(const QModelIndex& parent, int first, int last);
    void contactListReset();
    void contactContextMenuRequested(const QPoint& pos);

private:
    friend class MakeCallWidgetPrivate;
    MakeCallWidgetPrivate* d;
};
