#pragma once

#include "CLContact.h"

#include <QDialog>
#include <QString>

#include <functional>

class ContactEditorWidgetPrivate;

// The modal dialog in which the user adds one of their own contacts or edits one: a round picture,
// the first and last names and one phone number, saved through the application's address book.
class ContactEditorWidget : public QDialog
{
    Q_OBJECT
public:
    // How the picture is chosen: the parent, caption, folder and filter of a file dialog; the
    // file's path, or an empty text when the user cancels.
    using ImageFileChooser = std::function<QString(QWidget* parent, const QString& caption,
                                                   const QString& folder, const QString& filter)>;

    explicit ContactEditorWidget(QWidget* parent = nullptr);
    ~ContactEditorWidget() override;

    // Fills the editor from the contact: a stored one is edited, one without an id is added.
    void setContact(const CLContact& contact);
    CLContact contact() const;
    void loadText();

    // Replaces the file dialog for every editor (an empty chooser restores it): for tests.
    static void setImageFileChooser(ImageFileChooser chooser);

private slots:
    void avatarClicked();
    void textFieldChanged(const QString& text);
    void numberFieldChanged(const QString& number);
    void saveButtonClicked();

private:
    ContactEditorWidgetPrivate* d;
};
