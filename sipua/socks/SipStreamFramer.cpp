/*
 * Cuts a TCP byte stream into SIP messages, whatever the sizes of the chunks it arrives in. Header
 * bytes collect in pending_ until the empty line has come; the complete block is then measured,
 * edited and handed on, and body_ counts down the body bytes that pass straight through. Both
 * carry over between calls, so one framer serves one stream and needs its chunks in order.
 */
#include "SipStreamFramer.h"

#include <algorithm>
#include <cctype>

#include "ViaRport.h"

namespace sipua
{

namespace
{

// The Content-Length ("l" in compact form) of the header block |head|: 0 without one, -1 when
// it is not a number or the header names two different lengths.
long ContentLength(const std::string& head)
{
    long length = 0;
    bool seen = false;
    for (std::size_t line = head.find("\r\n"); line != std::string::npos && line + 2 < head.size();
         line = head.find("\r\n", line + 2))
    {
        const std::size_t begin = line + 2;
        const std::size_t colon = head.find(':', begin);
        const std::size_t end = head.find("\r\n", begin);
        // A colon beyond the line's end belongs to a later header, so this line names none.
        if (colon == std::string::npos || colon > end)
            continue;
        std::size_t nameEnd = colon;
        while (nameEnd > begin && (head[nameEnd - 1] == ' ' || head[nameEnd - 1] == '\t'))
            --nameEnd;
        std::string name;
        for (std::size_t i = begin; i < nameEnd; ++i)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(head[i])));
        if (name != "content-length" && name != "l")
            continue;
        std::size_t at = colon + 1;
        while (at < end && (head[at] == ' ' || head[at] == '\t'))
            ++at;
        long value = 0;
        std::size_t digits = 0;
        // Nine digits always fit a long; a tenth stops the loop short of the line's end, which the
        // check below answers with -1.
        for (; at < end && std::isdigit(static_cast<unsigned char>(head[at])) && digits < 9; ++at, ++digits)
            value = value * 10 + (head[at] - '0');
        while (at < end && (head[at] == ' ' || head[at] == '\t'))
            ++at;
        if (digits == 0 || at != end || (seen && value != length))
            return -1;
        length = value;
        seen = true;
    }
    return length;
}

} // namespace

bool SipStreamFramer::Take(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>* out)
{
    std::size_t at = 0;
    while (at < length)
    {
        if (body_ > 0)
        {
            const std::size_t take = std::min(body_, length - at);
            out->insert(out->end(), bytes + at, bytes + at + take);
            body_ -= take;
            at += take;
            continue;
        }
        // Keep-alives between messages ("\r\n\r\n" and its "\r\n" answer).
        if (pending_.empty() && (bytes[at] == '\r' || bytes[at] == '\n'))
        {
            out->push_back(bytes[at++]);
            continue;
        }
        // The empty line can straddle two chunks: with "\r\n\r" pending and "\n" arriving, the
        // search has to start three bytes back.
        const std::size_t searchFrom = pending_.size() < 3 ? 0 : pending_.size() - 3;
        const std::size_t room = kHeaderBlockMax - pending_.size();
        // One byte beyond the room is taken so that an overlong block shows itself by reaching
        // 16385 bytes.
        const std::size_t take = std::min(room + 1, length - at);
        pending_.append(reinterpret_cast<const char*>(bytes + at), take);
        const std::size_t end = pending_.find("\r\n\r\n", searchFrom);
        if (end == std::string::npos)
        {
            if (pending_.size() > kHeaderBlockMax)
                return false;
            at += take;
            continue;
        }
        // With 10 bytes pending, 100 taken and a head of 80, 30 bytes are left over, so |at|
        // advances by only 70.
        const std::size_t headSize = end + 4;
        if (headSize > kHeaderBlockMax)
            return false;
        // What came after the empty line is taken again on the next round.
        at += take - (pending_.size() - headSize);
        pending_.resize(headSize);
        // The limits apply to the block as received, before AskForSourcePort edits it. Without a
        // Content-Length the body is 0 and the next byte starts a new message.
        const long body = ContentLength(pending_);
        if (body < 0 || headSize + static_cast<std::size_t>(body) > kMessageMax)
            return false;
        AskForSourcePort(&pending_);
        out->insert(out->end(), pending_.begin(), pending_.end());
        pending_.clear();
        body_ = static_cast<std::size_t>(body);
    }
    return true;
}

} // namespace sipua
