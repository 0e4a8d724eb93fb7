#pragma once

#include "CLContactDetails.h"
#include "ContactAsyncRequest.h"
#include "ContactFilter.h"
#include "MemoryContactsBackend.h"

#include <atomic>

// A directory that cannot be searched while the caller waits: its immediate search answers
// "timed out", so the contacts service hands the caller a search request; started, the request
// finds the contacts by phone number at once, from inside start(), as a directory answering from
// its cache does. It lists nothing, so an address book never shows its contacts. The test
// registers it with the contacts service and unregisters it before it goes.
class LateDirectory : public MemoryContactsBackend
{
public:
    explicit LateDirectory(const QString& uri = QStringLiteral("contacts:late")) : MemoryContactsBackend(uri)
    {
    }
    ~LateDirectory() override { retire(); }

    CLStatusCode listContacts(QList<CLContact>&) const override { return CLStatusCode(); }
    CLStatusCode listContacts(QList<CLContact>&, const ContactFilter&) const override
    {
        ++m_searches;
        return zel::makeCLStatusCode(zel::SC_TIMED_OUT);
    }
    bool startAsyncRequest(ContactAsyncRequest* request) override
    {
        auto* search = qobject_cast<ContactSearchRequest*>(request);
        if (search == nullptr)
            return false;
        const QString number = search->filter().searchString();
        QList<CLContact> found;
        for (const CLContact& contact : contacts())
        {
            for (const CLContactPhoneNumber& phone : contact.details<CLContactPhoneNumber>())
            {
                if (phone.value(CLContactPhoneNumber::FieldNumber) == number)
                {
                    found.append(contact);
                    break;
                }
            }
        }
        updateContactSearchRequest(search, found, CLStatusCode(), ContactAsyncRequest::STATE_FINISHED);
        return true;
    }

    // The immediate searches asked of it.
    int Searches() const { return m_searches; }

private:
    mutable std::atomic<int> m_searches{0};
};
