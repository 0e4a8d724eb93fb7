// Codec sets: listing the codecs and choosing, per set, which are offered and in which order.
#include <cstdlib>
#include <cwchar>

#include "ApiScope.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

// Turns the codec table into a tab-separated wide string and turns such a list back into
// priorities. Both getters run JoinCodecs on the normal set under the library lock and give the
// caller heap text that goes back through the free functions. The setters share zsua_set_codecs2,
// which switches the whole chosen set off and then gives the listed codecs falling priorities, so
// list order becomes preference order. Priority 0 links the two halves: the setter writes it to
// disable a codec, and zsua_get_codecs leaves such codecs out.
constexpr unsigned kFirstPriority = 255;
constexpr std::size_t kTokenMax = 255;

// Library lock held. Joins the ids of the normal set with TAB; only enabled ones when asked.
zsua_error JoinCodecs(wchar_t** list, bool enabledOnly, const char* name)
{
    const std::vector<CodecInfo>& codecs = internal_data.media->Codecs(false).Codecs();
    if (codecs.size() > CodecManager::kMaxCodecs)
        return ZSUA_ERR_NOT_FOUND;
    std::string joined;
    for (const CodecInfo& codec : codecs)
    {
        if (enabledOnly && codec.priority == 0)
            continue;
        std::string id = codec.Id();
        if (id.empty())
            continue;
        // The separator goes in front of an id only once some text exists, so codecs skipped above
        // leave no leading or doubled tab.
        if (!joined.empty())
            joined += '\t';
        joined += id;
    }
    if (joined.empty())
    {
        log_error("%s: empty codec names", name);
        return ZSUA_ERR_NOT_FOUND;
    }
    *list = NewWideText(joined);
    return *list ? ZSUA_SUCCESS : ZSUA_ERR_UNKNOWN;
}

} // namespace

} // namespace sipua

using namespace sipua;

extern "C"
{

    zsua_error zsua_get_codec_list(wchar_t** list)
    {
        if (!list)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        return JoinCodecs(list, false, "get_codec_list");
    }

    zsua_error zsua_get_codecs(wchar_t** list)
    {
        if (!list)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        return JoinCodecs(list, true, "get_codecs");
    }

    zsua_error zsua_free_codec_list(wchar_t* list)
    {
        if (!list)
            return ZSUA_ERR_INVALID_PARAMS;
        // Releasing the text touches no library state, so neither ApiScope nor the lock is needed
        // here.
        std::free(list);
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_free_codecs(wchar_t* list)
    {
        if (!list)
            return ZSUA_ERR_INVALID_PARAMS;
        std::free(list);
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_set_codecs2(const wchar_t* list, int fac)
    {
        if (!list || !*list)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        MediaEndpoint& media = *internal_data.media;
        std::size_t count = media.Codecs(fac != 0).Codecs().size();
        if (count > CodecManager::kMaxCodecs)
            return ZSUA_ERR_NOT_FOUND;
        log_debug("set_codecs: %d codecs found", static_cast<int>(count));
        log_debug("set_codecs: disabling all codecs");
        // The wildcard zeroes the set before the list is read, so a codec that the list omits ends
        // up disabled. A list of blanks alone disables the whole set and still succeeds.
        if (count > 0)
            media.pjsua_codec_set_priority2("*", 0, fac != 0);
        log_debug("set_codecs: enabling all codecs in the input list, ordered by priority");
        unsigned priority = kFirstPriority;
        const wchar_t* p = list;
        while (*p)
        {
            while (*p == L' ' || *p == L'\t')
                ++p;
            const wchar_t* start = p;
            while (*p && *p != L' ' && *p != L'\t')
                ++p;
            if (p == start)
                continue;
            std::string token = ToNarrow(std::wstring(start, p));
            if (token.size() > kTokenMax)
                token.resize(kTokenMax);
            // The first token gets 255, the second 254 and the 255th gets 1. A 256th would need 0,
            // which means disabled, so it is refused; tokens already handled keep their
            // priorities.
            if (priority == 0 || media.pjsua_codec_set_priority2(token, priority, fac != 0) != kSuccess)
            {
                log_error("set_codecs: unable to set codec priority");
                return ZSUA_ERR_INVALID_PARAMS;
            }
            --priority;
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_set_codecs(const wchar_t* list)
    {
        return zsua_set_codecs2(list, 0);
    }

    zsua_error zsua_set_fac_codecs(const wchar_t* list)
    {
        return zsua_set_codecs2(list, 1);
    }

} // extern "C"
