// A call fixture whose machine has one sound card, "Headset", playing into the file speaker_
// and recording the test's tone, and calls with baresip; the stack log's text with its SDP bodies.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CallTap.h"
#include "TestSoundCards.h"
#include "ZsuaCallFixture.h"

class HeadsetCallFixture : public ZsuaCallFixture
{
protected:
    void SetUp() override
    {
        speaker_ = environment_.File("speaker.wav");
        sipua::SetTestSoundCards({{"Headset", true, true, speaker_, false}});
        ZsuaCallFixture::SetUp();
    }

    void TearDown() override
    {
        ZsuaCallFixture::TearDown();
        sipua::SetTestSoundCards({});
    }

    // A call with |bob| on line 0, placed by alice or by bob (answered by alice), until connected.
    void ConnectWithBob(BaresipPeer& bob, bool outgoing)
    {
        if (outgoing)
        {
            ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
        }
        else
        {
            ASSERT_TRUE(bob.Dial("sip:alice@sip.test"));
            ASSERT_TRUE(WaitState(0, ZSUA_CALL_RINGING)) << bob.LogText();
            ASSERT_EQ(ZSUA_SUCCESS, zsua_answer(0));
        }
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << bob.LogText();
    }

    // Plays the sound file |tone| into line 0's call for |ms| while recording what it receives;
    // then hangs up.
    void TalkAndHangUp(const std::string& tone, int ms)
    {
        CallTap tap;
        ASSERT_TRUE(tap.Attach(0, tone, environment_.File("received.wav")));
        usleep(ms * 1000);
        tap.Detach();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    }

    std::string speaker_;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The SDP bodies of the stack log's text |log|, in order.
inline std::vector<std::string> SdpBodies(const std::string& log)
{
    std::vector<std::string> bodies;
    for (std::size_t at = log.find("v=0"); at != std::string::npos; at = log.find("v=0", at + 1))
    {
        std::size_t end = log.find("\n20", at); // the next log line starts with its date
        bodies.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return bodies;
}
