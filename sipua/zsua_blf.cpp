// The busy-lamp buddies of the API (sender "zsua_blf"): address normalisation and the slot
// operations, each under the library lock, and the delivery of their states to slot 8.
#include <cstring>
#include <cwchar>

#include "ApiScope.h"
#include "BusyLampField.h"
#include "HeldRef.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

constexpr std::size_t kBlfUriMax = 256;

// Stack thread, library lock held: slot 8 of the application.
void on_blf_state(int id, bool terminated, int state, void* userData)
{
    // A state is dropped while the library is not initialised or when no callback is set. The
    // callback runs with the library lock held, so slow work in it delays other API calls that
    // need the lock.
    if (initialized && internal_data.callbacks.on_blf_state_cb)
        internal_data.callbacks.on_blf_state_cb(id, terminated ? ZSUA_TRUE : ZSUA_FALSE, state, userData);
}

// The callers use the pointer without a null check, so they ask api.Entered() first;
// zsua_blf_shutdown() sets it to null.
BusyLampField* Field()
{
    return internal_data.blf;
}

} // namespace

Status zsua_blf_init()
{
    // The module goes first: if it fails, no field is created and the status goes back to the
    // caller. The stack, subscriptions and accounts are dereferenced in this function, so they
    // must exist by now.
    Status status = pjsipx_blf_init_module(*internal_data.subscriptions);
    if (status != kSuccess)
    {
        log_error("Unable to init zsua BLF module (error_code=%d)", status);
        return status;
    }
    internal_data.blf = new BusyLampField(*internal_data.stack, *internal_data.subscriptions,
                                          *internal_data.accounts, &on_blf_state);
    return kSuccess;
}

void zsua_blf_shutdown()
{
    delete internal_data.blf;
    // Cleared so that a second shutdown deletes a null pointer, which does nothing.
    internal_data.blf = nullptr;
}

} // namespace sipua

using namespace sipua;

extern "C"
{

    // Returns the length written without the NUL, -1 on failure, or |size| when the text does not
    // fit, so a caller must test for both kinds of failure. |out| is written only on success.
    int normalize_zsua_uri(char* out, size_t size, const wchar_t* uri)
    {
        if (!out || !uri || size == 0)
            return -1;
        std::string text = ToNarrow(uri);
        if (text.size() >= size)
        {
            log_error("normalize_zsua_uri: buffer too small to hold uri");
            return static_cast<int>(size);
        }
        if (!HeldRef<belle_sip_uri_t>(belle_sip_uri_parse(text.c_str())))
            text = "sip:" + text;
        if (text.find('@') == std::string::npos)
        {
            // The lock is needed only on this path, for the account lookup; a text that already
            // has an '@' never takes it.
            ApiScope api;
            if (api.Entered() != ZSUA_SUCCESS)
            {
                log_error("normalize_zsua_uri: account is not valid");
                return -1;
            }
            int account = internal_data.accountId;
            if (account < 0 || !internal_data.accounts->pjsua_acc_is_valid(account))
            {
                api.Unlock();
                log_error("normalize_zsua_uri: account is not valid");
                return -1;
            }
            AccountInfo info;
            Status status = internal_data.accounts->pjsua_acc_get_info(account, &info);
            // |info| is a local copy, so the lock can go before the text work and the logging.
            api.Unlock();
            if (status != kSuccess)
            {
                log_error("normalize_zsua_uri: unable to get account information to retrieve the domain");
                return -1;
            }
            std::size_t at = info.uri.find('@');
            if (at == std::string::npos)
            {
                log_error("normalize_zsua_uri: unable to get domain from the registered account");
                return -1;
            }
            // With the account URI "<sip:200@host>;x" this gives "@host>;x", which the next step
            // cuts to "@host"; "sip:1001" then becomes "sip:1001@host".
            std::string domain = info.uri.substr(at);
            domain = domain.substr(0, domain.find_first_of(">;"));
            text += domain;
        }
        // Tested again because the scheme and the domain may have made the text longer. One byte
        // is kept for the NUL: a size of 256 takes at most 255 characters.
        if (text.size() >= size)
        {
            log_error("normalize_zsua_uri: buffer too small to hold address");
            return static_cast<int>(size);
        }
        std::memcpy(out, text.c_str(), text.size() + 1);
        return static_cast<int>(text.size());
    }

    zsua_error zsua_blf_add_buddy(const wchar_t* uri, int subscribe, int expires, void* user_data, int* id)
    {
        if (!uri || !*uri || !id || expires < -1 || expires > BusyLampField::kMaxExpires)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api(ApiScope::kLockLater);
        if (zsua_error code = api.Entered())
            return code;
        char normalized[kBlfUriMax];
        int length = normalize_zsua_uri(normalized, sizeof normalized, uri);
        // Both failures of normalize_zsua_uri() end here: -1, and 256 for a text too long for the
        // buffer.
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof normalized)
        {
            log_error("zsua_dialog_info_unsubscribe: Unable to normalize URI!");
            return ZSUA_ERR_UNKNOWN;
        }
        // Taken only now, since normalize_zsua_uri() may take and release the lock in a scope of
        // its own.
        api.Lock();
        Status status = Field()->Add(normalized, subscribe, expires, user_data, id);
        return zsua_err_from_pj_status(status);
    }

    zsua_error zsua_blf_del_buddy(int id)
    {
        if (id < 0 || id >= BusyLampField::kSlots)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        return zsua_err_from_pj_status(Field()->Delete(id));
    }

    zsua_error zsua_blf_set_subscribe(int id, int on)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        // A failure comes back as ZSUA_ERR_UNKNOWN whatever its status, while the add and delete
        // calls translate the status.
        Status status = Field()->SetSubscribe(id, on);
        return status == kSuccess ? ZSUA_SUCCESS : ZSUA_ERR_UNKNOWN;
    }

    zsua_error zsua_blf_stop_refresh(int id)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        Status status = Field()->StopRefresh(id);
        return status == kSuccess ? ZSUA_SUCCESS : ZSUA_ERR_INVALID_PARAMS;
    }

    zsua_error zsua_blf_refresh(int id)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        Status status = Field()->Refresh(id);
        return status == kSuccess ? ZSUA_SUCCESS : ZSUA_ERR_INVALID_PARAMS;
    }

    zsua_error zsua_blf_reset(void)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        bool failed = false;
        // Delete() stands left of the ||, so it runs for each slot even after one has failed; with
        // the operands swapped, the first failure would leave the later slots in place.
        for (int id = 0; id < BusyLampField::kSlots; ++id)
            failed = Field()->Delete(id) != kSuccess || failed;
        return failed ? ZSUA_ERR_UNKNOWN : ZSUA_SUCCESS;
    }

} // extern "C"
