#include "LyncLoginManager.h"
#include "LyncCallEvent.h"
#include "LyncStateEvent.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> messages;

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    messages.push_back(std::to_string(type) + " " + (context.category ? context.category : "") + " " +
                       text.toStdString());
}

TEST(LyncLoginManagerTest, SucceedsAndOnlyLogsTheBusyState)
{
    LyncLoginManager lync(nullptr);
    EXPECT_EQ(lync.GetId().Value(), 17);
    EXPECT_EQ(lync.GetName(), L"Lync Plugin");
    EXPECT_EQ(lync.Initialize(), CLStatusCode());
    EXPECT_TRUE(lync.Setup());
    EXPECT_EQ(lync.Start(), CLStatusCode());
    EXPECT_EQ(lync.Stop(), CLStatusCode());
    EXPECT_TRUE(lync.IsLyncReady());

    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    lync.SetBusy(true);
    lync.SetBusy(false);
    qInstallMessageHandler(previous);
    EXPECT_EQ(messages, (std::vector<std::string>{"0 default LyncManager - set busy true",
                                                  "0 default LyncManager - set busy false"}));
}

TEST(LyncLoginManagerTest, StateAndCallEvents)
{
    LyncStateEvent ready(true);
    EXPECT_TRUE(ready.isLyncReady());
    EXPECT_FALSE(ready.isFatal());
    ready.SetFatal(true);
    EXPECT_TRUE(ready.isFatal());
    ready.SetFatal(false);
    EXPECT_FALSE(ready.isFatal());
    EXPECT_FALSE(LyncStateEvent(false).isLyncReady());
    EXPECT_TRUE(ready.GetType() == LyncStateEvent::EventType);

    EXPECT_TRUE(LyncCallEvent(CLString()).getNumber().IsEmpty());
    const LyncCallEvent call(CLString(L"+441234"));
    EXPECT_EQ(call.getNumber(), L"+441234");
    EXPECT_TRUE(call.GetType() == LyncCallEvent::EventType);
    EXPECT_FALSE(LyncCallEvent::EventType == LyncStateEvent::EventType);
}

} // namespace
