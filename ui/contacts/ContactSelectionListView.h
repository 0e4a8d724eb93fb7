#pragma once

#include <QColor>
#include <QString>
#include <QTableView>

class ContactSelectionModel;
class EditContactDelegate;

// The table of the CSV import: the contacts of the file sorted by first name, a check box per row,
// names and the mobile number editable in place (double click, a click on the selected cell, F2).
// The style properties are kept for the style sheets; the painting does not read them.
class ContactSelectionListView : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(QString firstNameTextFont MEMBER m_firstNameTextFont)
    Q_PROPERTY(QString titleTextFont MEMBER m_titleTextFont)
    Q_PROPERTY(QColor firstNameTextColor MEMBER m_firstNameTextColor)
    Q_PROPERTY(QColor lastNameTextColor MEMBER m_lastNameTextColor)
    Q_PROPERTY(QColor titleTextColor MEMBER m_titleTextColor)
    Q_PROPERTY(QColor separatorColor MEMBER m_separatorColor)
    Q_PROPERTY(QColor dividerColor MEMBER m_dividerColor)
    Q_PROPERTY(int leftPadding MEMBER m_leftPadding)
    Q_PROPERTY(int rightPadding MEMBER m_rightPadding)
    Q_PROPERTY(int topBottomPadding MEMBER m_topBottomPadding)
    Q_PROPERTY(int nameRightPadding MEMBER m_nameRightPadding)
    Q_PROPERTY(int telephoneItemHeight MEMBER m_telephoneItemHeight)
    Q_PROPERTY(int telephoneListTopPadding MEMBER m_telephoneListTopPadding)
    Q_PROPERTY(int telephoneListBottomPadding MEMBER m_telephoneListBottomPadding)
    Q_PROPERTY(int telephoneNumberLeftPadding MEMBER m_telephoneNumberLeftPadding)
public:
    // The model is not owned.
    explicit ContactSelectionListView(ContactSelectionModel* model, QWidget* parent = nullptr);

    ContactSelectionModel* getModel() const { return m_model; }
    ContactSelectionModel* getContactSelectionModel() const { return m_model; }
    void selectAllContacts(bool select);

signals:
    // A row was checked or unchecked.
    void selectedContactsChanged();

public slots:
    void itemPressed(QModelIndex index);
    void contactsDataChanged(QModelIndex topLeft, QModelIndex bottomRight);

private:
    ContactSelectionModel* m_model;
    EditContactDelegate* m_delegate;
    QString m_firstNameTextFont;
    QString m_titleTextFont;
    QColor m_firstNameTextColor;
    QColor m_lastNameTextColor;
    QColor m_titleTextColor;
    QColor m_separatorColor;
    QColor m_dividerColor;
    int m_leftPadding = 0;
    int m_rightPadding = 0;
    int m_topBottomPadding = 0;
    int m_nameRightPadding = 0;
    int m_telephoneItemHeight = 0;
    int m_telephoneListTopPadding = 0;
    int m_telephoneListBottomPadding = 0;
    int m_telephoneNumberLeftPadding = 0;
};
