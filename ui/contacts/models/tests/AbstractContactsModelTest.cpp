#include "AbstractContactsModel.h"
#include "AddressBookTestRig.h"
#include "ConfigurationManager.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QSequentialIterable>
#include <QSignalSpy>

#include <memory>

using namespace AddressBookTestRig;

namespace
{

const bool collationLocale = UseLocale("en_GB.UTF-8");

const QChar sectionSeparator(0x1E);
const QChar nameSeparator(0x1F);
const QChar otherSection(0x2126);

QString order(QChar section, const QString& key)
{
    return QString(section) + sectionSeparator + key;
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

CLContactId id(quint64 local, const QString& uri)
{
    CLContactId value;
    value.setLocalId(local);
    value.setManagerUri(uri);
    return value;
}

// A contact with one detail holding one value.
CLContact Holding(const CLContactDetailFieldId& field, const QVariant& value)
{
    CLContact contact;
    CLContactDetail detail(field.detailType().name());
    detail.setValue(field, value);
    contact.saveDetail(&detail);
    return contact;
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class AbstractContactsModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(collationLocale) << "en_GB.UTF-8 is missing: run scripts/install-deps.sh";
        ASSERT_TRUE(rig.Start());
    }
    AddressBookModel& model() { return rig.Model(); }
    CLContact synthesized(CLContact contact)
    {
        model().synthesizeDisplayInfo(&contact);
        return contact;
    }
    QString orderString(const CLContact& contact)
    {
        return model().contactData(contact, AbstractContactsModel::OrderStringRole).toString();
    }
    QModelIndex rowOf(const QString& name)
    {
        for (int row = 0; row < model().rowCount(); ++row)
            if (model().index(row, 0).data().toString() == name)
                return model().index(row, 0);
        return QModelIndex();
    }

    Rig rig;
};

TEST_F(AbstractContactsModelTest, DisplayNameOrderStringAndNamePartsFollowTheTwoSettings)
{
    struct Case
    {
        QString first;
        QString last;
        int sortOrder;
        int nameOrder;
        QString display;
        QString order;
        QString firstPart;
        QString secondPart;
    };
    const Case cases[] = {
        {"anna", "Smith", 0, 1, "anna Smith", order('S', "Smith" + QString(nameSeparator) + "anna"), "anna",
         "Smith"},
        {"anna", "Smith", 1, 1, "anna Smith", order('A', "anna" + QString(nameSeparator) + "Smith"), "anna",
         "Smith"},
        {"anna", "Smith", 0, 0, "Smith, anna", order('S', "Smith" + QString(nameSeparator) + "anna"), "Smith",
         "anna"},
        // Values other than 0 and 1: sort order 0, name order 1.
        {"anna", "Smith", 7, 7, "anna Smith", order('S', "Smith" + QString(nameSeparator) + "anna"), "anna",
         "Smith"},
        // Names are trimmed for the display, not for the name parts.
        {" anna ", "Smith ", 1, 0, "Smith, anna", order('A', "anna" + QString(nameSeparator) + "Smith"),
         "Smith ", " anna "},
        // One name part: the parts follow the sort order.
        {"", "Smith", 0, 1, "Smith", order('S', "Smith"), "", "Smith"},
        {"", "Smith", 1, 1, "Smith", order('S', "Smith"), "Smith", ""},
        {"", "42 Street", 0, 1, "42 Street", order(otherSection, "42 Street"), "", "42 Street"},
        {text("Élodie"), "", 1, 1, text("Élodie"), order('E', text("Élodie")), text("Élodie"), ""},
        {text("zoë"), "", 1, 1, text("zoë"), order('Z', text("zoë")), text("zoë"), ""},
        {text("Øyvind"), "", 1, 1, text("Øyvind"), order('O', text("Øyvind")), text("Øyvind"), ""},
        {text("ßig"), "", 1, 1, text("ßig"), order('S', text("ßig")), text("ßig"), ""},
        // Letters that sort after Z, and no letter at all.
        {text("Ωmega"), "", 1, 1, text("Ωmega"), order(otherSection, text("Ωmega")), text("Ωmega"), ""},
        {"_under", "", 1, 1, "_under", order(otherSection, "_under"), "_under", ""},
    };
    for (const Case& c : cases)
    {
        model().resetContactsLayout(c.sortOrder, c.nameOrder);
        const CLContact contact = synthesized(OwnContact(c.first, c.last));
        const QString what = c.first + "/" + c.last;
        EXPECT_EQ(contact.displayName(), c.display) << qPrintable(what);
        EXPECT_EQ(orderString(contact), c.order) << qPrintable(what);
        EXPECT_EQ(model().contactData(contact, AbstractContactsModel::FirstNamePartRole).toString(),
                  c.firstPart)
            << qPrintable(what);
        EXPECT_EQ(model().contactData(contact, AbstractContactsModel::SecondNamePartRole).toString(),
                  c.secondPart)
            << qPrintable(what);
    }
}

TEST_F(AbstractContactsModelTest, ContactsWithoutNamesAreNamedByWhatTheyHold)
{
    CLContact numberOnly = OwnContact("", "", "07700900123");
    numberOnly = synthesized(numberOnly);
    EXPECT_EQ(numberOnly.displayName(), "07700900123");
    EXPECT_EQ(orderString(numberOnly), order(otherSection, "07700900123"));
    // The tool tip of a contact named by its number is the number alone.
    EXPECT_EQ(model().contactData(numberOnly, Qt::ToolTipRole).toString(), "07700900123");

    const CLContact company =
        synthesized(Holding(CLContactOrganization::FieldName, QStringLiteral("acme Ltd")));
    EXPECT_EQ(company.displayName(), "acme Ltd");
    EXPECT_EQ(orderString(company), order('A', "acme Ltd"));

    EXPECT_EQ(
        orderString(synthesized(Holding(CLContactEmail::FieldAddress, QStringLiteral("yves@example.test")))),
        order('Y', "yves@example.test"));

    // A stored display name stays and gives the sort key.
    CLContact named;
    CLContactDetail display(named.detail(CLContactDisplayInfo::DefinitionName),
                            CLContactDisplayInfo::DefinitionName);
    display.setValue(CLContactDisplayInfo::FieldDisplayName, QStringLiteral("Reception"));
    named.saveDetail(&display);
    CLContactDetail address(CLContactEmail::DefinitionName);
    address.setValue(CLContactEmail::FieldAddress, QStringLiteral("yves@example.test"));
    named.saveDetail(&address);
    named = synthesized(named);
    EXPECT_EQ(named.displayName(), "Reception");
    EXPECT_EQ(orderString(named), order('R', "Reception"));

    // A contact with nothing at all: an empty name under the last section.
    const CLContact nothing = synthesized(Holding(CLContactNote::FieldNote, QStringLiteral("n")));
    EXPECT_EQ(nothing.displayName(), "");
    EXPECT_EQ(orderString(nothing), order(otherSection, ""));
}

TEST_F(AbstractContactsModelTest, EveryRoleOfAContact)
{
    CLContact contact = OwnContact("Dora", "Local", "07700900123");
    CLContactPhoneNumber extension;
    extension.setType(CLContactPhoneNumber::TYPE_OPERATOR_PC, QString());
    extension.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("4455"));
    contact.saveDetail(&extension);
    contact.setPreferredDetail(extension, QStringLiteral("voiceExtension"));
    CLContactDetail organization(CLContactOrganization::DefinitionName);
    organization.setValue(CLContactOrganization::FieldTitle, QStringLiteral("Buyer"));
    organization.setValue(CLContactOrganization::FieldDepartment, QStringLiteral("Sales"));
    organization.setValue(CLContactOrganization::FieldLocation, QStringLiteral("Leeds"));
    contact.saveDetail(&organization);
    CLContactDetail mail(CLContactEmail::DefinitionName);
    mail.setValue(CLContactEmail::FieldAddress, QStringLiteral("dora@example.test"));
    contact.saveDetail(&mail);
    CLContactDetail favourite(CLContactFavorite::DefinitionName);
    favourite.setValue(CLContactFavorite::FieldFavorite, true);
    contact.saveDetail(&favourite);
    CLContactDetail avatar(CLContactAvatar::DefinitionName);
    avatar.setValue(CLContactAvatar::FieldImageData, png(40, 30));
    contact.saveDetail(&avatar);
    contact.setId(id(7, "contacts:local"));
    contact = synthesized(contact);

    const auto role = [&](int r) { return model().contactData(contact, r); };
    EXPECT_EQ(role(Qt::DisplayRole).toString(), "Dora Local");
    EXPECT_EQ(role(Qt::ToolTipRole).toString(), "Dora Local\n07700900123");
    EXPECT_EQ(role(AbstractContactsModel::ContactRole).value<CLContact>(), contact);
    EXPECT_EQ(role(AbstractContactsModel::DisplayNameRole).toString(), "Dora Local");
    EXPECT_FALSE(role(AbstractContactsModel::LyncIconRole).isValid());
    EXPECT_EQ(role(AbstractContactsModel::AvatarRole).value<QImage>().size(), QSize(40, 30));
    EXPECT_EQ(role(AbstractContactsModel::TitleRole).toString(), "Buyer");
    EXPECT_EQ(role(AbstractContactsModel::DepartmentRole).toString(), "Sales");
    EXPECT_EQ(role(AbstractContactsModel::LocationRole).toString(), "Leeds");
    EXPECT_FALSE(role(AbstractContactsModel::UnsavedRole).toBool());
    EXPECT_TRUE(role(AbstractContactsModel::LocalContactRole).toBool());
    EXPECT_FALSE(role(AbstractContactsModel::CorporateContactRole).toBool());
    EXPECT_TRUE(role(AbstractContactsModel::FavoriteRole).toBool());
    EXPECT_EQ(role(AbstractContactsModel::PreferredNumberRole).toString(), "07700900123");
    EXPECT_EQ(role(AbstractContactsModel::PreferredExtensionRole).toString(), "4455");
    const QVariant phones = role(AbstractContactsModel::PhoneNumbersRole);
    EXPECT_EQ(phones.userType(), QMetaType::type("CLContactPhonesList"));
    ASSERT_TRUE(phones.canConvert<QVariantList>());
    QStringList numbers;
    for (const QVariant& phone : phones.value<QSequentialIterable>())
        numbers.append(phone.value<CLContactPhoneNumber>().value(CLContactPhoneNumber::FieldNumber));
    EXPECT_EQ(numbers, (QStringList{"07700900123", "4455"}));
    EXPECT_EQ(role(AbstractContactsModel::PhoneNumberCountRole).toInt(), 2);
    EXPECT_EQ(role(AbstractContactsModel::EmailRole).toString(), "dora@example.test");
    EXPECT_FALSE(role(AbstractContactsModel::SectionHeaderRole).toBool());
    EXPECT_FALSE(role(AbstractContactsModel::SectionKeyRole).isValid()) << "the address-book model's own";
    EXPECT_EQ(role(AbstractContactsModel::OrderStringRole).toString(),
              order('L', "Local" + QString(nameSeparator) + "Dora"));
    EXPECT_FALSE(role(Qt::UserRole + 99).isValid());

    // Where the contact is kept.
    contact.setId(id(7, "ts:ldap:Corporate"));
    EXPECT_TRUE(role(AbstractContactsModel::CorporateContactRole).toBool());
    EXPECT_FALSE(role(AbstractContactsModel::LocalContactRole).toBool());
    contact.setId(id(7, "contacts:lync"));
    EXPECT_EQ(role(AbstractContactsModel::LyncIconRole).userType(), qMetaTypeId<QIcon>());
    contact.setId(CLContactId());
    EXPECT_TRUE(role(AbstractContactsModel::UnsavedRole).toBool());
    EXPECT_FALSE(role(AbstractContactsModel::CorporateContactRole).toBool());
    EXPECT_FALSE(role(AbstractContactsModel::LyncIconRole).isValid());

    // The role types by the names they are registered under.
    EXPECT_EQ(QMetaType::type("CLContact"), qMetaTypeId<CLContact>());
    EXPECT_EQ(QMetaType::type("CLContactPhoneNumber"), qMetaTypeId<CLContactPhoneNumber>());

    // Every role of an empty contact is invalid.
    for (int r = 0; r < Qt::UserRole + 40; ++r)
        EXPECT_FALSE(model().contactData(CLContact(), r).isValid()) << r;
}

// A picture that declares more than 8192 pixels a side is not decoded: a PNG of 10,000 x 10,000
// pixels, 400 MB once decoded, gives no avatar; 8192 x 1 does.
TEST_F(AbstractContactsModelTest, AvatarsAboveTheSizeLimitAreNotDecoded)
{
    struct Case
    {
        int width;
        int height;
        bool decoded;
    };
    for (const Case& c : {Case{8192, 1, true}, Case{8193, 1, false}, Case{1, 8193, false}})
    {
        CLContact contact = OwnContact("Pic", "Ture");
        CLContactDetail avatar(CLContactAvatar::DefinitionName);
        avatar.setValue(CLContactAvatar::FieldImageData, png(c.width, c.height));
        contact.saveDetail(&avatar);
        contact = synthesized(contact);
        const QImage image = model().contactData(contact, AbstractContactsModel::AvatarRole).value<QImage>();
        EXPECT_EQ(!image.isNull(), c.decoded) << c.width << "x" << c.height;
    }
}

// Favourite and remove edits reach the store, the rows follow its events; flags, drag data and
// the two settings act on the rows.
TEST_F(AbstractContactsModelTest, EditsGoThroughTheContactsServiceAndSettingsRelayTheRows)
{
    ASSERT_TRUE(rig.Login());
    EXPECT_TRUE(model().supportsLocalContacts());
    rig.Save(OwnContact("Dora", "Local", "07700900123"));
    rig.Save(OwnContact("Eve", "Young"));
    ASSERT_TRUE(rig.WaitForRows({"L", "Dora Local", "Y", "Eve Young"}));

    const QModelIndex header = model().index(0, 0);
    const QModelIndex dora = rowOf("Dora Local");
    const QModelIndex eve = rowOf("Eve Young");
    EXPECT_EQ(model().flags(header), Qt::NoItemFlags);
    EXPECT_TRUE(model().flags(dora).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_TRUE(model().flags(dora).testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(model().flags(eve).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_TRUE(model().flags(eve).testFlag(Qt::ItemIsEnabled));
    EXPECT_EQ(model().flags(model().index(9, 0)), Qt::NoItemFlags);

    // Drag data: one index only, a header's too.
    EXPECT_EQ(model().mimeTypes(), QStringList{"application/x-ts-contact"});
    EXPECT_EQ(model().mimeData({dora, eve}), nullptr);
    std::unique_ptr<QMimeData> headerData(model().mimeData({header}));
    EXPECT_NE(headerData, nullptr);
    std::unique_ptr<QMimeData> doraData(model().mimeData({dora}));
    ASSERT_NE(doraData, nullptr);
    const CLContact dragged = AddressBookController::readContactMimeData(doraData.get());
    EXPECT_EQ(dragged.displayName(), "Dora Local");
    EXPECT_EQ(CLContactPhoneNumber::preferredVoiceNumber(dragged).value(CLContactPhoneNumber::FieldNumber),
              "07700900123");

    // Sorting by a view changes nothing.
    QSignalSpy layout(&model(), &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
    model().sort(0, Qt::DescendingOrder);
    EXPECT_EQ(layout.count() + reset.count() + changed.count(), 0);
    EXPECT_EQ(rig.Rows(), (QStringList{"L", "Dora Local", "Y", "Eve Young"}));

    // The name order relays the names in place, the sort order re-sorts and repairs the sections.
    QSignalSpy names(&model(), &AbstractContactsModel::namesDisplayOrderChanged);
    QSignalSpy sorting(&model(), &AbstractContactsModel::sortOrderChanged);
    ConfigurationManager& configuration = *rig.core->Configuration();
    configuration.SetPropertyValue(Properties::CM_PROP_DIRECTORY_SETTINGS_CONTACTS_NAME_ORDER, 0, false);
    ASSERT_TRUE(rig.WaitForRows({"L", "Local, Dora", "Y", "Young, Eve"}));
    ASSERT_EQ(names.count(), 1);
    EXPECT_EQ(names.at(0).at(0).toInt(), AbstractContactsModel::SecondNamePartRole);
    configuration.SetPropertyValue(Properties::CM_PROP_DIRECTORY_SETTINGS_CONTACTS_SORT_ORDER, 1, false);
    ASSERT_TRUE(rig.WaitForRows({"D", "Local, Dora", "E", "Young, Eve"}));
    ASSERT_EQ(sorting.count(), 1);
    EXPECT_EQ(sorting.at(0).at(0).toInt(), AbstractContactsModel::FirstNamePartRole);
    EXPECT_EQ(model().sortOrder(), AbstractContactsModel::FIRST_NAME_FIRST);
    EXPECT_EQ(model().nameDisplayOrder(), AbstractContactsModel::LAST_NAME_FIRST);

    // Favourite: through setData, the row changes when the store's event comes.
    const QModelIndex doraNow = rowOf("Local, Dora");
    EXPECT_FALSE(model().setData(doraNow, true, Qt::DisplayRole));
    EXPECT_FALSE(doraNow.data(AbstractContactsModel::FavoriteRole).toBool());
    EXPECT_TRUE(model().setData(doraNow, true, AbstractContactsModel::FavoriteRole));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return rowOf("Local, Dora").data(AbstractContactsModel::FavoriteRole).toBool(); }));
    EXPECT_TRUE(model().setData(rowOf("Local, Dora"), true, AbstractContactsModel::FavoriteRole));
    EXPECT_EQ(model().favouritesCount(), 1);
    EXPECT_EQ(model().setFavoriteContact(QModelIndex(), true),
              zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));

    // Remove: one row without a parent only.
    const int eveRow = rowOf("Young, Eve").row();
    EXPECT_FALSE(model().removeRows(eveRow, 2, QModelIndex()));
    EXPECT_FALSE(model().removeRows(eveRow, 1, header));
    EXPECT_FALSE(model().removeRows(99, 1, QModelIndex()));
    EXPECT_EQ(rig.Rows().size(), 4);
    EXPECT_TRUE(model().removeRows(eveRow, 1, QModelIndex()));
    EXPECT_TRUE(rig.WaitForRows({"D", "Local, Dora"}));
}

} // namespace
