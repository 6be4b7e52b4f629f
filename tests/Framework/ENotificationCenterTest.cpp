/*
 * Tests the notification centre's two ways of delivery: by name to listener objects that hold
 * handlers, and by number to plain callbacks given a sender and an object. Handlers and callbacks
 * write to two global lists, and the tests compare these with the expected order of calls and
 * deletions. A centre deletes the handlers of the listeners it still lists when it is destroyed,
 * so listeners must outlive it. The last tests cover the shared instance and the ownership of a
 * notification's extra values.
 */
#include "Framework/ENotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds invocations and deletions in one sequence, so a test can check their order against each
// other.
std::vector<std::string> calls;

// A handler that records its invocations and its deletion.
class RecordingHandler : public NotificationHandler {
public:
    explicit RecordingHandler(std::string label) : m_label(std::move(label)) {}
    // The deletion is recorded from the destructor, which shows the exact moment at which a
    // handler is freed.
    ~RecordingHandler() override { calls.push_back("deleted " + m_label); }
    void invoke() override { calls.push_back(m_label); }

private:
    std::string m_label;
};

std::unique_ptr<NotificationHandler> recorder(const std::string& label)
{
    return std::make_unique<RecordingHandler>(label);
}

struct KeyRecord {
    std::string callback;
    void* sender;
    void* object;
};
std::vector<KeyRecord> keyCalls;

// Plain functions carry no state of their own, so each one writes a fixed label to tell them
// apart.
void firstCallback(void* sender, void* object)
{
    keyCalls.push_back({"first", sender, object});
}
void secondCallback(void* sender, void* object)
{
    keyCalls.push_back({"second", sender, object});
}
void thirdCallback(void* sender, void* object)
{
    keyCalls.push_back({"third", sender, object});
}

class ENotificationCenterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Centres destroyed at the end of the previous test record more deletions after its last
        // check, so both lists have to be emptied here.
        calls.clear();
        keyCalls.clear();
    }
};

} // namespace

TEST_F(ENotificationCenterTest, PostingWithNoOneListeningDoesNothing)
{
    ENotificationCenter center;
    center.postName("data_se_content_loaded");
    // A null name is accepted and ignored.
    center.postName(nullptr);
    center.postKey(kNotificationKeyCoreCreated, nullptr, nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(keyCalls.empty());
}

TEST_F(ENotificationCenterTest, NamePostsReachListenersInRegistrationOrder)
{
    // Locals are destroyed in reverse order, so declaring the listeners first keeps them alive
    // while the centre deletes their handlers.
    NotificationListner first, second, other;
    ENotificationCenter center; // destroyed before its listeners
    // "second" is added before "first" on purpose: the expected order follows registration, not
    // the labels or the order of declaration.
    center.addListener(kNotificationContentLoaded, &second, recorder("second"));
    center.addListener(kNotificationContentLoaded, &first, recorder("first"));
    center.addListener("other", &other, recorder("other"));
    center.addListener("other", &first, recorder("first on other"));

    // The listeners were added under the constant and the post uses the literal text, which ties
    // the constant to that text.
    center.postName("data_se_content_loaded");
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));

    calls.clear();
    // A notification made from a name alone has key 0 and no extra values.
    ENotification notification("other");
    center.dispatch(notification);
    EXPECT_EQ(calls, (std::vector<std::string>{"other", "first on other"}));
    EXPECT_EQ(notification.key(), 0);
    EXPECT_EQ(notification.extraValues(), nullptr);

    calls.clear();
    center.postName("unknown");
    EXPECT_TRUE(calls.empty());
}

TEST_F(ENotificationCenterTest, ListenerWithoutAHandlerForTheNameIsSkipped)
{
    NotificationListner silent, loud;
    ENotificationCenter center; // destroyed before its listeners
    center.addListener("tick", &silent, recorder("silent"));
    center.addListener("tick", &loud, recorder("loud"));
    // This deletes the handler but leaves the listener listed in the centre, so the post meets a
    // listener with nothing to call and must go on to the next.
    EXPECT_TRUE(silent.removeHandler("tick"));
    center.postName("tick");
    EXPECT_EQ(calls, (std::vector<std::string>{"deleted silent", "loud"}));
}

TEST_F(ENotificationCenterTest, SubscribingTwiceReplacesTheHandlerAndListsOnce)
{
    NotificationListner listener;
    ENotificationCenter center; // destroyed before its listeners
    center.addListener("tick", &listener, recorder("old"));
    // The new handler takes the place of the old one, which is deleted at once. The listener is
    // not listed again, so one post makes one call.
    center.addListener("tick", &listener, recorder("new"));
    center.postName("tick");
    EXPECT_EQ(calls, (std::vector<std::string>{"deleted old", "new"}));
    EXPECT_EQ(center.listenersOf("tick").size(), 1u);
}

TEST_F(ENotificationCenterTest, KeyCallbacksRunLastAddedFirstWithSenderAndObject)
{
    ENotificationCenter center;
    // Only the addresses matter; they let the test recognise the sender and object handed through
    // as untyped pointers.
    int game = 0, core = 0;
    center.addKeyCallback(kNotificationKeyCoreCreated, firstCallback);
    // Added between the two callbacks of the other key, so the test also shows that a post does
    // not run callbacks of a different key.
    center.addKeyCallback(kNotificationKeyWindowReady, thirdCallback);
    center.addKeyCallback(kNotificationKeyCoreCreated, secondCallback);

    center.postKey(kNotificationKeyCoreCreated, &game, &core);
    ASSERT_EQ(keyCalls.size(), 2u);
    // Callbacks run newest first, the opposite of the order used for named listeners.
    EXPECT_EQ(keyCalls[0].callback, "second");
    EXPECT_EQ(keyCalls[1].callback, "first");
    EXPECT_EQ(keyCalls[0].sender, &game);
    EXPECT_EQ(keyCalls[0].object, &core);

    keyCalls.clear();
    center.postKey(kNotificationKeyCoreRecreated, &game, nullptr);
    EXPECT_TRUE(keyCalls.empty());
    center.postKey(kNotificationKeyWindowReady, &game, nullptr);
    ASSERT_EQ(keyCalls.size(), 1u);
    EXPECT_EQ(keyCalls[0].callback, "third");
    EXPECT_EQ(keyCalls[0].object, nullptr);
}

TEST_F(ENotificationCenterTest, RemoveListenerDeletesItsHandlersForListedNamesOnly)
{
    NotificationListner leaving, staying;
    ENotificationCenter center; // destroyed before its listeners
    center.addListener("a", &leaving, recorder("leaving a"));
    center.addListener("b", &leaving, recorder("leaving b"));
    center.addListener("a", &staying, recorder("staying a"));
    // A handler for a name the listener is not listed under stays its own.
    leaving.setHandler("c", recorder("leaving c"));

    center.removeListener(&leaving);
    // The handlers go as part of the removal, name by name, and not at the next post.
    EXPECT_EQ(calls, (std::vector<std::string>{"deleted leaving a", "deleted leaving b"}));
    // The centre never listed the listener under "c", so that handler remains with the listener
    // and is freed by it.
    EXPECT_EQ(leaving.handlerCount(), 1u);
    EXPECT_NE(leaving.handler("c"), nullptr);

    calls.clear();
    center.postName("a");
    center.postName("b");
    EXPECT_EQ(calls, (std::vector<std::string>{"staying a"}));
    EXPECT_TRUE(center.listenersOf("b").empty());
}

TEST_F(ENotificationCenterTest, HandlersMayRemoveListenersWhileTheNameIsDispatched)
{
    NotificationListner first, second;
    ENotificationCenter center; // destroyed before its listeners
    center.addListener("go", &first, std::make_unique<NotificationFunctionHandler>([&] {
                           calls.push_back("first");
                           // This changes the list while the centre is walking it. The second
                           // handler is deleted before its turn, so the dispatch must notice that
                           // and not call it.
                           center.removeListener(&second);
                       }));
    center.addListener("go", &second, recorder("second"));
    center.postName("go");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "deleted second"}));
}

TEST_F(ENotificationCenterTest, DestroyingACentreDeletesTheListedHandlers)
{
    NotificationListner a, b;
    {
        // The inner scope ends the centre's life while both listeners still exist, so their
        // handler counts can be checked afterwards.
        ENotificationCenter center;
        center.addListener("x", &a, recorder("a x"));
        center.addListener("y", &a, recorder("a y"));
        center.addListener("y", &b, recorder("b y"));
        // A key callback is a bare function with nothing to delete, so it adds no entry to the
        // list.
        center.addKeyCallback(5, firstCallback);
    }
    // Sorting keeps the test independent of the order in which names and listeners are taken down.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"deleted a x", "deleted a y", "deleted b y"}));
    EXPECT_EQ(a.handlerCount(), 0u);
    EXPECT_EQ(b.handlerCount(), 0u);
}

TEST_F(ENotificationCenterTest, SingletonIsMadeOnFirstUseAndAgainAfterDestruction)
{
    ENotificationCenter* instance = ENotificationCenter::getInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(ENotificationCenter::getInstance(), instance);
    NotificationListner listener;
    // Destroying the instance reaches into this listener to delete its handler, so the listener
    // must still be alive then.
    instance->addListener("ping", &listener, recorder("ping"));
    ENotificationCenter::destroyInstance();
    EXPECT_EQ(calls, (std::vector<std::string>{"deleted ping"}));

    calls.clear();
    // getInstance makes a fresh centre here, which knows nothing of the earlier listener.
    ENotificationCenter::getInstance()->postName("ping");
    EXPECT_TRUE(calls.empty());
    ENotificationCenter::destroyInstance();
    ENotificationCenter::destroyInstance(); // nothing left to delete

    // Both calls must refer to the same object, or listeners added through one would be missed by
    // posts through the other.
    EXPECT_EQ(&ENotificationCenter::staticCenter(), &ENotificationCenter::staticCenter());
}

TEST_F(ENotificationCenterTest, NotificationsAreDeletedThroughTheirBase)
{
    auto values = std::make_unique<ENotification::ExtraValues>();
    (*values)["level"] = "3";
    // Held through the base pointer so that the final delete depends on a virtual destructor.
    EObject* object = new ENotification("keyed", 12);
    auto* notification = static_cast<ENotification*>(object);
    // Ownership of the map passes to the notification, and the local pointer is empty from here
    // on.
    notification->setExtraValues(std::move(values));
    EXPECT_EQ(notification->key(), 12);
    EXPECT_EQ(notification->extraValues()->at("level"), "3");
    delete object; // frees the extra values too (checked by the leak sanitizer)
}
