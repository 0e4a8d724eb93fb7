// The AMR and AMR-WB encoder and decoder filters of the media graph: opencore-amr's AMR codec and
// AMR-WB decoder, VisualOn's AMR-WB encoder, each behind the RFC 4867 payload (AmrPayload.h).
// The encoder sends one 20 ms frame per packet at the highest mode the far end's mode set allows,
// or the mode its last mode request (CMR) asked for; voice activity detection and comfort noise
// follow zel_use_vad_with_g729 at the filter's creation. The decoder conceals a lost frame, and
// drops a malformed payload (counted, and told once at the end at debug level) to conceal it too.
// The fmtp parameters (MS_FILTER_ADD_FMTP) give the layout ("octet-align") and the mode set; the
// filters run on the media ticker.
#pragma once

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>

namespace sipua
{

// Registers the four filters with |factory|, so that it encodes and decodes "AMR" and "AMR-WB".
void RegisterAmrFilters(MSFactory* factory);

// The mode requests that |decoder| receives reach |encoder|, when both are AMR filters of one
// band (nothing otherwise). Before the two run.
void LinkAmrFilters(MSFilter* decoder, MSFilter* encoder);

} // namespace sipua
