#pragma once

#include <cstddef>

// The bounds every reader of XML from outside the program keeps to (a server's answer, a peer's
// message body, an operator or configuration file): a document larger than kMaxDocumentBytes or
// nesting elements deeper than kMaxDepth is refused as invalid before or while it is read, so that
// no reader recurses, allocates or loops without bound on what another party sent. The documents
// the program's partners send are a few kilobytes and at most a dozen levels deep; the bounds leave
// ample room. Plain C++, so that the SIP user agent, which knows nothing of the rest of the client
// library, shares them.
namespace XMLLimits
{

constexpr int kMaxDepth = 256;
constexpr std::size_t kMaxDocumentBytes = 512 * 1024;

// The reasons a reader gives for a refused document (English, for logs).
constexpr const char* kTooDeep = "the document nests elements deeper than 256 levels";
constexpr const char* kTooLarge = "the document is larger than 512 KiB";

inline bool FitsSize(std::size_t bytes)
{
    return bytes <= kMaxDocumentBytes;
}

// The open elements of one document being read: a reader calls Enter at each start tag and Leave
// at each end tag, and stops reading when Enter refuses.
class DepthGuard
{
public:
    // One more open element; false, and not counted, when it would lie deeper than kMaxDepth.
    bool Enter()
    {
        if (m_depth >= kMaxDepth)
            return false;
        ++m_depth;
        return true;
    }
    void Leave()
    {
        if (m_depth > 0)
            --m_depth;
    }
    int Depth() const { return m_depth; }
    void Reset() { m_depth = 0; }

private:
    int m_depth = 0;
};

} // namespace XMLLimits
