#include "CodecManager.h"

#include <strings.h>

#include <algorithm>

namespace sipua
{

std::string CodecInfo::Id() const
{
    return encodingName + "/" + std::to_string(clockRate) + "/" + std::to_string(channels);
}

void CodecManager::Register(const CodecInfo& codec)
{
    codecs_.push_back(codec);
    Sort();
}

Status CodecManager::SetPriority(const std::string& idPrefix, unsigned priority)
{
    bool found = false;
    for (CodecInfo& codec : codecs_)
    {
        std::string id = codec.Id();
        if (id.size() >= idPrefix.size() && strncasecmp(id.c_str(), idPrefix.c_str(), idPrefix.size()) == 0)
        {
            codec.priority = priority;
            found = true;
        }
    }
    if (!found)
        return kNotFound;
    Sort();
    return kSuccess;
}

void CodecManager::SetDecoderFmtp(int payloadType,
                                  const std::vector<std::pair<std::string, std::string>>& fmtp)
{
    for (CodecInfo& codec : codecs_)
    {
        if (codec.payloadType == payloadType)
            codec.decoderFmtp = fmtp;
    }
}

void CodecManager::Sort()
{
    std::stable_sort(codecs_.begin(), codecs_.end(),
                     [](const CodecInfo& a, const CodecInfo& b) { return a.priority > b.priority; });
}

} // namespace sipua
