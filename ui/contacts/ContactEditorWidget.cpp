#include "ContactEditorWidget.h"

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "AvatarImage.h"
#include "CLContactDetails.h"
#include "NumpadWidget.h"
#include "QuillonApplication.h"
#include "RoundedImage.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace
{

// A picture file may be as large as 5 MiB.
constexpr qint64 MAX_PICTURE_BYTES = 5 * 1024 * 1024;
constexpr double MAX_PICTURE_MIB = 5.0;
constexpr int MAX_NAME_LENGTH = 24;

ContactEditorWidget::ImageFileChooser& imageFileChooser()
{
    static ContactEditorWidget::ImageFileChooser chooser;
    return chooser;
}

QLineEdit* nameField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setMaxLength(MAX_NAME_LENGTH);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    return field;
}

// The contact's first detail of the kind, or a new one.
CLContactDetail firstDetail(const CLContact& contact, QLatin1String kind)
{
    const CLContactDetail found = contact.detail(kind);
    return found.definitionName() == kind ? found : CLContactDetail(kind);
}

} // namespace

class ContactEditorWidgetPrivate
{
public:
    bool canSave() const
    {
        return numberField->hasAcceptableInput() &&
               (pictureChanged || !contact.id().isValid() || numberField->isUndoAvailable() ||
                firstNameField->isUndoAvailable() || lastNameField->isUndoAvailable());
    }

    RoundedImage* picture = nullptr;
    QLabel* firstNameLabel = nullptr;
    QLineEdit* firstNameField = nullptr;
    QLabel* lastNameLabel = nullptr;
    QLineEdit* lastNameField = nullptr;
    QLabel* numberLabel = nullptr;
    QLineEdit* numberField = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;
    CLContact contact;
    CLContactDetail nameDetail{CLContactName::DefinitionName};
    CLContactPhoneNumber numberDetail;
    bool pictureChanged = false;
};

ContactEditorWidget::ContactEditorWidget(QWidget* parent)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint), d(new ContactEditorWidgetPrivate)
{
    setModal(true);
    d->picture = new RoundedImage(QPixmap(QStringLiteral(":/images/v2/Avatars/user_full@2x.png")), this);
    d->firstNameLabel = new QLabel(this);
    d->firstNameField = nameField(this);
    d->lastNameLabel = new QLabel(this);
    d->lastNameField = nameField(this);
    d->numberLabel = new QLabel(this);
    d->numberField = new QLineEdit(this);
    d->numberField->setAttribute(Qt::WA_MacShowFocusRect, false);
    d->numberField->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("^(?:(?:(?:\\+[1-9])?[0-9]{1,15})|[0-9+#*]{2,24})$"),
                                     Qt::CaseSensitive, QRegExp::RegExp),
                             d->numberField));
    d->saveButton = new QPushButton(this);
    d->saveButton->setObjectName(QStringLiteral("saveButton"));
    d->saveButton->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
    d->saveButton->setCursor(Qt::PointingHandCursor);
    d->saveButton->setDefault(true);
    d->saveButton->setEnabled(false);
    d->cancelButton = new QPushButton(this);
    d->cancelButton->setObjectName(QStringLiteral("cancelButton"));
    d->cancelButton->setProperty("buttonStyle", QStringLiteral("secondary"));
    d->cancelButton->setCursor(Qt::PointingHandCursor);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(d->picture);
    form->itemAt(0, QFormLayout::SpanningRole)->setAlignment(Qt::AlignCenter);
    form->addRow(d->firstNameLabel, d->firstNameField);
    form->addRow(d->lastNameLabel, d->lastNameField);
    form->addRow(d->numberLabel, d->numberField);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(d->cancelButton);
    buttons->addWidget(d->saveButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addSpacing(20);
    layout->addLayout(buttons);

    loadText();

    connect(d->picture, &RoundedImage::clicked, this, &ContactEditorWidget::avatarClicked);
    connect(d->firstNameField, &QLineEdit::textChanged, this, &ContactEditorWidget::textFieldChanged);
    connect(d->lastNameField, &QLineEdit::textChanged, this, &ContactEditorWidget::textFieldChanged);
    connect(d->numberField, &QLineEdit::textChanged, this, &ContactEditorWidget::numberFieldChanged);
    connect(d->saveButton, &QPushButton::clicked, this, &ContactEditorWidget::saveButtonClicked);
    connect(d->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

ContactEditorWidget::~ContactEditorWidget()
{
    delete d;
}

void ContactEditorWidget::setImageFileChooser(ImageFileChooser chooser)
{
    imageFileChooser() = std::move(chooser);
}

void ContactEditorWidget::loadText()
{
    d->picture->setToolTip(
        tr("Click to choose picture:\n * Smaller than %L1MiB").arg(MAX_PICTURE_MIB, 0, 'f', 2));
    d->firstNameLabel->setText(tr("First name"));
    d->lastNameLabel->setText(tr("Last name"));
    d->numberLabel->setText(tr("Phone number"));
    d->numberField->setPlaceholderText(tr("E.g.: +123456789"));
    if (d->contact.id().isValid())
    {
        setWindowTitle(tr("Edit contact"));
        d->saveButton->setText(tr("Save"));
    }
    else
    {
        setWindowTitle(tr("Add contact"));
        d->saveButton->setText(tr("Add"));
    }
    d->cancelButton->setText(tr("Cancel"));
}

void ContactEditorWidget::setContact(const CLContact& contact)
{
    if (contact == d->contact)
        return;
    const QImage avatar = contact.detailFieldVariantValue(CLContactDisplayInfo::FieldAvatar).value<QImage>();
    if (!avatar.isNull())
        d->picture->setImage(QPixmap::fromImage(avatar));
    // Each field's change slot runs against the contact edited so far.
    d->nameDetail = firstDetail(contact, CLContactName::DefinitionName);
    d->firstNameField->setText(d->nameDetail.value(CLContactName::FieldFirstName).trimmed());
    d->lastNameField->setText(d->nameDetail.value(CLContactName::FieldLastName).trimmed());
    d->numberDetail = CLContactPhoneNumber::preferredVoiceNumber(contact);
    d->numberField->setText(d->numberDetail.value(CLContactPhoneNumber::FieldNumber));
    d->contact = contact;
    loadText();
}

CLContact ContactEditorWidget::contact() const
{
    return d->contact;
}

void ContactEditorWidget::avatarClicked()
{
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    if (folders.isEmpty())
    {
        qWarning("No suitable locations found for pictures");
        return;
    }
    const QString caption = tr("Select an image for the contact");
    const QString filter = tr("Images (*.jpg *.jpeg *.png)");
    const ImageFileChooser& chooser = imageFileChooser();
    const QString path = chooser ? chooser(this, caption, folders.first(), filter)
                                 : QFileDialog::getOpenFileName(this, caption, folders.first(), filter);
    if (path.isEmpty())
        return;
    const QString title = QGuiApplication::applicationDisplayName();
    if (QFileInfo(path).size() > MAX_PICTURE_BYTES)
    {
        QMessageBox::information(
            this, title,
            tr("Selected image file is too big.\nPlease select a file smaller than %L1MiB")
                .arg(MAX_PICTURE_MIB, 0, 'f', 2),
            QMessageBox::Ok);
        return;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QString error;
    // A small file may declare a picture far too large to decode.
    const QImage image = AvatarImage::read(reader, &error);
    if (image.isNull())
    {
        QMessageBox::warning(this, title, tr("Failed to load selected file"), QMessageBox::Ok);
        qWarning("Failed to load image: %s", qUtf8Printable(error));
        return;
    }
    const QSize size = d->picture->placeholderImage().size();
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    d->picture->setImage(QPixmap::fromImage(scaled.copy(QRect(QPoint(0, 0), size))));
    d->pictureChanged = true;
    d->saveButton->setEnabled(d->canSave());
}

void ContactEditorWidget::textFieldChanged(const QString&)
{
    d->saveButton->setEnabled(d->canSave());
}

void ContactEditorWidget::numberFieldChanged(const QString& number)
{
    // The dial pad's rule: a digit that does not directly follow a "+".
    d->saveButton->setEnabled(!NumpadWidget::normalisedNumber(number).isEmpty() && d->canSave());
}

void ContactEditorWidget::saveButtonClicked()
{
    d->nameDetail.setValue(CLContactName::FieldFirstName, d->firstNameField->text().trimmed());
    d->nameDetail.setValue(CLContactName::FieldLastName, d->lastNameField->text().trimmed());
    d->contact.saveDetail(&d->nameDetail);
    d->numberDetail.setValue(CLContactPhoneNumber::FieldNumber, d->numberField->text().trimmed());
    d->contact.saveDetail(&d->numberDetail);
    d->contact.setPreferredDetail(d->numberDetail, QStringLiteral("voiceCall"));
    if (d->pictureChanged)
    {
        CLContactDetail avatar = firstDetail(d->contact, CLContactAvatar::DefinitionName);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        d->picture->image().save(&buffer, "PNG");
        avatar.setValue(CLContactAvatar::FieldImageData, png);
        avatar.setValue(CLContactAvatar::FieldUrl, QString());
        d->contact.saveDetail(&avatar);
    }
    CLStatusCode status;
    QuillonApplication* app = QuillonApplication::instance();
    if (app != nullptr)
        app->addressBookController()->addressBookModel()->saveContact(d->contact, &status);
    else
        status = zel::makeCLStatusCode(zel::SC_INVALID_OPERATION);
    if (status.code() != 0 && !status.isNonError())
    {
        qCritical("Failed to save contact");
        return;
    }
    accept();
}
