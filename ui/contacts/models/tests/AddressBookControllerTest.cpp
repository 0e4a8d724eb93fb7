#include "AddressBookController.h"
#include "AddressBookTestRig.h"
#include "PhoneNumberResolver.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include <memory>

using namespace AddressBookTestRig;

namespace
{

const QString mimeType = QStringLiteral("application/x-ts-contact");

CLContact Named(const QVariant& name)
{
    CLContact contact;
    CLContactDetail display(contact.detail(CLContactDisplayInfo::DefinitionName),
                            CLContactDisplayInfo::DefinitionName);
    display.setValue(CLContactDisplayInfo::FieldDisplayName, name);
    contact.saveDetail(&display);
    return contact;
}

CLContactPhoneNumber Phone(CLContactPhoneNumber::Type type, const QString& number, bool isShort,
                           const QVariant& capabilities = QVariant())
{
    CLContactPhoneNumber phone;
    phone.setType(type, QString());
    phone.setValue(CLContactPhoneNumber::FieldNumber, number);
    phone.setValue(CLContactPhoneNumber::FieldShortFlag, isShort);
    phone.setValue(CLContactPhoneNumber::FieldCapabilities, capabilities);
    return phone;
}

QByteArray Written(const CLContact& contact)
{
    QMimeData data;
    CLStatusCode status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    AddressBookController::setContactMimeData(&data, contact, &status);
    EXPECT_EQ(status, CLStatusCode());
    return data.data(mimeType);
}

CLContact Read(const QByteArray& bytes, CLStatusCode* status)
{
    QMimeData data;
    data.setData(mimeType, bytes);
    return AddressBookController::readContactMimeData(&data, status);
}

// A text as the data holds it, in hex: its byte count, then its UTF-16 units, big-endian.
QByteArray String(const char* text)
{
    const QString value = QString::fromUtf8(text);
    QByteArray hex = QByteArray::number(value.size() * 2, 16).rightJustified(8, '0');
    for (const QChar unit : value)
        hex += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0');
    return hex;
}

QString Number(const CLContactDetail& phone)
{
    return phone.value(CLContactPhoneNumber::FieldNumber);
}

TEST(ContactDragDataTest, TheBytesOfNamesNumbersAndPreferences)
{
    // A name and no numbers: version, name, end marker.
    EXPECT_EQ(Written(Named(QStringLiteral("Ann"))).toHex(), "01"
                                                             "00000006"
                                                             "0041006e006e"
                                                             "00000000");
    EXPECT_EQ(String("Ann"), "00000006"
                             "0041006e006e");

    // A null name: the byte count 0xFFFFFFFF. One record: marker, type, short flag, number,
    // capabilities, no contexts.
    CLContact unnamed = Named(QVariant());
    CLContactPhoneNumber mobile = Phone(CLContactPhoneNumber::TYPE_MOBILE, QStringLiteral("12"), false, 4u);
    unnamed.saveDetail(&mobile);
    EXPECT_EQ(Written(unnamed).toHex(), "01"
                                        "ffffffff"
                                        "01"
                                        "02"
                                        "00"
                                        "00000004"
                                        "00310032"
                                        "00000004"
                                        "00000000"
                                        "00000000");

    // A number preferred for two actions carries both, in ascending order; so does a detail with
    // the same values.
    CLContact preferred = Named(QStringLiteral("B"));
    CLContactPhoneNumber pc = Phone(CLContactPhoneNumber::TYPE_OPERATOR_PC, QStringLiteral("7"), true, 1u);
    CLContactPhoneNumber same = Phone(CLContactPhoneNumber::TYPE_OPERATOR_PC, QStringLiteral("7"), true, 1u);
    preferred.saveDetail(&pc);
    preferred.saveDetail(&same);
    preferred.setPreferredDetail(pc, QStringLiteral("voiceExtension"));
    preferred.setPreferredDetail(pc, QStringLiteral("voiceCall"));
    const QByteArray record = "01"
                              "25"
                              "01" +
                              String("7") +
                              "00000001"
                              "00000002" +
                              String("voiceCall") + String("voiceExtension");
    const QByteArray bytes = Written(preferred);
    EXPECT_EQ(bytes.toHex(), "01" + String("B") + record + record + "00000000");

    CLStatusCode status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    const CLContact read = Read(bytes, &status);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(read.displayName(), "B");
    const QList<CLContactPhoneNumber> numbers = read.details<CLContactPhoneNumber>();
    ASSERT_EQ(numbers.size(), 2);
    EXPECT_EQ(numbers.at(0).type(), CLContactPhoneNumber::TYPE_OPERATOR_PC);
    EXPECT_TRUE(numbers.at(0).variantValue(CLContactPhoneNumber::FieldShortFlag).toBool());
    EXPECT_EQ(Number(CLContactPhoneNumber::preferredVoiceNumber(read)), "7");
    EXPECT_EQ(Number(CLContactPhoneNumber::preferredVoiceExtension(read)), "7");
}

TEST(ContactDragDataTest, ValuesRoundTripAsTheReaderCanTakeThem)
{
    CLContact contact = Named(QStringLiteral("Zoë"));
    CLContactPhoneNumber labelled =
        Phone(CLContactPhoneNumber::TYPE_MOBILE, QStringLiteral("+44 7700"), false, 0xFFFFFFFFu);
    // Type 64 is kept only with a label, which the data does not carry.
    labelled.setValue(CLContactPhoneNumber::FieldType, CLContactPhoneNumber::TYPE_LABELED);
    CLContactPhoneNumber fixed =
        Phone(CLContactPhoneNumber::TYPE_OPERATOR_FIXED, QStringLiteral("0113"), true);
    contact.saveDetail(&labelled);
    contact.saveDetail(&fixed);
    contact.setPreferredDetail(fixed, QStringLiteral("voiceCall"));

    CLStatusCode status;
    const CLContact read = Read(Written(contact), &status);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(read.displayName(), QString::fromUtf8("Zoë"));
    const QList<CLContactPhoneNumber> numbers = read.details<CLContactPhoneNumber>();
    ASSERT_EQ(numbers.size(), 2);
    EXPECT_FALSE(numbers.at(0).hasValue(CLContactPhoneNumber::FieldType));
    EXPECT_EQ(numbers.at(0).variantValue(CLContactPhoneNumber::FieldCapabilities).toUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(Number(numbers.at(0)), "+44 7700");
    EXPECT_EQ(numbers.at(1).type(), CLContactPhoneNumber::TYPE_OPERATOR_FIXED);
    EXPECT_EQ(numbers.at(1).variantValue(CLContactPhoneNumber::FieldCapabilities).toUInt(), 0u);
    EXPECT_EQ(Number(CLContactPhoneNumber::preferredVoiceNumber(read)), "0113");
    EXPECT_TRUE(CLContactPhoneNumber::preferredVoiceExtension(read).isEmpty());
}

// Data from outside: another version, data cut short, and a context count the data cannot hold.
TEST(ContactDragDataTest, TheReaderTakesWhatTheDataHoldsAndNoMore)
{
    Messages messages;
    CLStatusCode status;
    EXPECT_TRUE(Read(QByteArray::fromHex("02"
                                         "00000006"
                                         "0041006e006e"
                                         "00000000"),
                     &status)
                    .isEmpty());
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));
    EXPECT_EQ(messages.all(), QStringList{"Failed to read Contact Mime Data - invalid format version"});
    messages.clear();
    EXPECT_TRUE(Read(QByteArray::fromHex("02"), nullptr).isEmpty());
    EXPECT_TRUE(messages.all().isEmpty()) << "silent without a status";

    status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    const CLContact cut = Read(QByteArray::fromHex("01"
                                                   "00000006"
                                                   "0041006e006e"),
                               &status);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(cut.displayName(), "Ann");
    EXPECT_TRUE(cut.details(CLContactPhoneNumber::DefinitionName).isEmpty());

    // 0x7fffffff contexts announced, one present: read one by one, never reserved for.
    status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    const CLContact huge = Read(QByteArray::fromHex("01" + String("A") +
                                                    "01"
                                                    "02"
                                                    "00" +
                                                    String("1") +
                                                    "00000000"
                                                    "7fffffff" +
                                                    String("voiceCall")),
                                &status);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(Number(CLContactPhoneNumber::preferredVoiceNumber(huge)), "1");
    // A string longer than the data ends the contexts too.
    const CLContact longer = Read(QByteArray::fromHex("01" + String("A") +
                                                      "01"
                                                      "02"
                                                      "00" +
                                                      String("1") +
                                                      "00000000"
                                                      "00000001"
                                                      "7ffffffe"
                                                      "0041"),
                                  &status);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(longer.details(CLContactPhoneNumber::DefinitionName).size(), 1);
    EXPECT_TRUE(CLContactPhoneNumber::preferredVoiceNumber(longer).isEmpty());

    messages.clear();
    QMimeData other;
    other.setText(QStringLiteral("Ann"));
    EXPECT_FALSE(AddressBookController::hasContactMimeData(&other));
    EXPECT_TRUE(AddressBookController::readContactMimeData(&other, &status).isEmpty());
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));
    EXPECT_TRUE(AddressBookController::readContactMimeData(nullptr).isEmpty());
    EXPECT_EQ(messages.count("Failed to read Contact Mime Data - empty mimeData"), 2);
}

TEST(ContactDragDataTest, AnEmptyContactGivesNoData)
{
    Messages messages;
    CLStatusCode status;
    EXPECT_EQ(AddressBookController::createContactMimeData(CLContact(), &status), nullptr);
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));
    EXPECT_EQ(messages.count("Failed to create Contact Mime Data - empty contact"), 1);

    status = zel::makeCLStatusCode(zel::SC_UNKNOWN);
    AddressBookController::setContactMimeData(nullptr, Named(QStringLiteral("Ann")), &status);
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_UNKNOWN)) << "a null target changes nothing";

    std::unique_ptr<QMimeData> data(
        AddressBookController::createContactMimeData(Named(QStringLiteral("Ann")), &status));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_TRUE(AddressBookController::hasContactMimeData(data.get()));
    EXPECT_EQ(data->formats(), QStringList{mimeType});
}

// The controller's resolver completes its matches from the controller's model.
TEST(AddressBookControllerTest, OwnsTheSharedModelAndTheResolverThatUsesIt)
{
    Rig rig;
    ASSERT_TRUE(rig.Start());
    AddressBookController& controller = *rig.controller;
    ASSERT_NE(controller.addressBookModel(), nullptr);
    ASSERT_NE(controller.phoneNumberResolver(), nullptr);
    EXPECT_EQ(controller.phoneNumberResolver()->addressBookModel(), controller.addressBookModel());
    EXPECT_EQ(controller.addressBookModel()->rowCount(), 0);
}

} // namespace
