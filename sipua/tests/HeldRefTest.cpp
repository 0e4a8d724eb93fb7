// The scope holder of belle-sip references: a floating object it takes goes with the holder,
// one that something else took a reference to meanwhile (a message its header) outlives it, and
// one it hands over lives until its new owner lets go.
#include <gtest/gtest.h>

#include <utility>

#include "HeldRef.h"

namespace
{

using sipua::HeldRef;

void MarkDestroyed(void* flag, belle_sip_object_t*)
{
    *static_cast<bool*>(flag) = true;
}

// A floating header (no reference yet, as belle-sip makes them) that reports its destruction.
belle_sip_header_t* WatchedHeader(bool* destroyed)
{
    belle_sip_header_t* header = belle_sip_header_create("X-Watched", "1");
    belle_sip_object_weak_ref(header, &MarkDestroyed, destroyed);
    return header;
}

TEST(HeldRefTest, FloatingObjectGoesWithTheHolder)
{
    bool destroyed = false;
    {
        HeldRef<belle_sip_header_t> held(WatchedHeader(&destroyed));
        ASSERT_TRUE(held);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(HeldRefTest, ObjectReferencedMeanwhileOutlivesTheHolder)
{
    bool destroyed = false;
    HeldRef<belle_sip_request_t> request(belle_sip_request_new());
    {
        HeldRef<belle_sip_header_t> header(WatchedHeader(&destroyed));
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(request.get()), header.get());
    }
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(belle_sip_message_get_header(BELLE_SIP_MESSAGE(request.get()), "X-Watched"));
    request.reset();
    EXPECT_TRUE(destroyed);
}

TEST(HeldRefTest, HandedOverObjectLivesUntilItsNewOwnerLetsGo)
{
    bool destroyed = false;
    belle_sip_header_t* owned = nullptr;
    {
        HeldRef<belle_sip_header_t> held(WatchedHeader(&destroyed));
        HeldRef<belle_sip_header_t> moved = std::move(held);
        EXPECT_FALSE(held);
        owned = moved.release();
        EXPECT_FALSE(moved);
    }
    EXPECT_FALSE(destroyed);
    belle_sip_object_unref(owned);
    EXPECT_TRUE(destroyed);
}

} // namespace
