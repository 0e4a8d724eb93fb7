#pragma once

#include "CLContact.h"
#include "CLContactDetails.h"

#include <QByteArray>
#include <QLatin1Char>
#include <QString>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

// What the tests of the contact screens and models feed the program: a directory for slapd, an
// operator file of one company with the user's own contacts and that directory, and contacts of the
// user's own. The including program links the contacts library.
namespace ContactTestData
{

// Makes the program collate under the locale; called from a static initialiser, before Qt reads
// the locale. False when the system lacks it (scripts/install-deps.sh generates it).
inline bool UseLocale(const char* name)
{
    setenv("LC_ALL", name, 1);
    return std::setlocale(LC_ALL, name) != nullptr;
}

// One directory entry; its number is the entry's telephoneNumber and mobile, the directory's
// contacts take it from mobile.
struct Person
{
    QString uid;
    QString givenName;
    QString surname;
    QString telephoneNumber;
};

inline std::string LdifValue(const char* attribute, const QString& value)
{
    return std::string(attribute) + ":: " + value.toUtf8().toBase64().toStdString() + "\n";
}

// The directory: its base, the bind account cn=directory (password "directorypw") and the
// people, all modified long ago so that any change made by a test moves the directory's sync value.
inline std::string Ldif(const std::vector<Person>& people)
{
    std::string text = "dn: dc=example,dc=test\nobjectClass: top\nobjectClass: dcObject\n"
                       "objectClass: organization\no: Example Test\ndc: example\n\n"
                       "dn: cn=directory,dc=example,dc=test\nobjectClass: organizationalRole\n"
                       "objectClass: simpleSecurityObject\ncn: directory\nuserPassword: directorypw\n\n"
                       "dn: ou=people,dc=example,dc=test\nobjectClass: organizationalUnit\nou: people\n\n";
    for (const Person& person : people)
    {
        text += "dn: uid=" + person.uid.toStdString() +
                ",ou=people,dc=example,dc=test\n"
                "objectClass: inetOrgPerson\nuid: " +
                person.uid.toStdString() + "\n";
        text += LdifValue("cn", (person.givenName + QLatin1Char(' ') + person.surname).trimmed());
        if (!person.givenName.isEmpty())
            text += LdifValue("givenName", person.givenName);
        text += LdifValue("sn", person.surname);
        if (!person.telephoneNumber.isEmpty())
            text += LdifValue("telephoneNumber", person.telephoneNumber) +
                    LdifValue("mobile", person.telephoneNumber);
        text += "modifyTimestamp: 20200101000000Z\n\n";
    }
    return text;
}

// One operating company; with the user's own contacts when ownContacts holds, and with the
// directory "Corporate" of slapd at ldapPort unless it is 0.
inline std::string OperatorXml(const std::string& company, int ldapPort, bool ownContacts = true)
{
    std::string xml = "<operators><operator id=\"" + company +
                      "\" name=\"Test\" language=\"en_GB\" config=\"local\" default=\"true\">"
                      "<sipconfig><sipprops><domain>sip.test</domain></sipprops></sipconfig>"
                      "<localcontactlist>" +
                      std::string(ownContacts ? "true" : "false") + "</localcontactlist>";
    if (ldapPort != 0)
        xml += "<ldap config_source=\"local\"><server><address>127.0.0.1</address><port>" +
               std::to_string(ldapPort) +
               "</port><userdn>cn=directory,dc=example,dc=test</userdn><passwd>directorypw</passwd>"
               "<secure>false</secure></server><repository name=\"Corporate\" "
               "base_dn=\"ou=people,dc=example,dc=test\" "
               "search_filter=\"(objectClass=inetOrgPerson)\" update_attribute=\"modifyTimestamp\" "
               "update_interval=\"0\"><attributes key=\"uid\"><string>givenName</string><string>sn</string>"
               "<phone>telephoneNumber</phone><phone>mobile</phone></attributes></repository></ldap>";
    return xml + "</operator></operators>";
}

// A new contact of the user's own with these names and, when given, a number preferred for calls.
inline CLContact OwnContact(const QString& first, const QString& last, const QString& number = QString())
{
    CLContact contact;
    CLContactDetail name(CLContactName::DefinitionName);
    if (!first.isEmpty())
        name.setValue(CLContactName::FieldFirstName, first);
    if (!last.isEmpty())
        name.setValue(CLContactName::FieldLastName, last);
    contact.saveDetail(&name);
    if (!number.isEmpty())
    {
        CLContactPhoneNumber phone;
        phone.setType(CLContactPhoneNumber::TYPE_MOBILE, QString());
        phone.setValue(CLContactPhoneNumber::FieldNumber, number);
        contact.saveDetail(&phone);
        contact.setPreferredDetail(phone, QStringLiteral("voiceCall"));
    }
    return contact;
}

} // namespace ContactTestData
