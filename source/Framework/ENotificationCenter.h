#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Framework/EArray.h"
#include "Framework/ENotification.h"
#include "Framework/EObject.h"

// Keys the game posts on the static centre (sender = the game, object = the
// core object or null).
constexpr int32_t kNotificationKeyCoreCreated = 5;   // a core object exists and is published
constexpr int32_t kNotificationKeyCoreRecreated = 6; // ... and it is not the first one
constexpr int32_t kNotificationKeyWindowReady = 7;   // the game window exists, before the splash

// The name the core posts on the singleton when the content "se" is swapped in.
constexpr const char* kNotificationContentLoaded = "data_se_content_loaded";

// What a listener runs for one notification name.
class NotificationHandler {
public:
    virtual ~NotificationHandler() = default;
    virtual void invoke() = 0;
};

// A handler that calls a function.
class NotificationFunctionHandler : public NotificationHandler {
public:
    explicit NotificationFunctionHandler(std::function<void()> function)
        : m_function(std::move(function))
    {
    }
    void invoke() override
    {
        if (m_function)
            m_function();
    }

private:
    std::function<void()> m_function;
};

// A subscriber: its own map from notification name to handler. The listener
// owns its handlers. Its owner keeps it alive while a centre lists it and
// calls ENotificationCenter::removeListener before deleting it.
class NotificationListner {
public:
    NotificationListner() = default;
    NotificationListner(const NotificationListner&) = delete;
    NotificationListner& operator=(const NotificationListner&) = delete;
    virtual ~NotificationListner() = default;

    // Replaces (and deletes) any handler the name had.
    void setHandler(const std::string& name, std::unique_ptr<NotificationHandler> handler);
    // The name's handler, or null.
    NotificationHandler* handler(const std::string& name) const;
    // Deletes the name's handler; false when it had none.
    bool removeHandler(const std::string& name);
    size_t handlerCount() const { return m_handlers.size(); }

private:
    std::map<std::string, std::unique_ptr<NotificationHandler>> m_handlers;
};

// A function called for a key, with the poster's sender and object.
using ENotificationCallback = void (*)(void* sender, void* object);

// The callbacks of one key, in order of registration.
struct ENotificationList {
    int32_t key = 0;
    EArray<ENotificationCallback, 0> callbacks;
};

// A small publish-and-subscribe hub. Posts by name reach the listeners
// registered for the name; posts by key reach the callbacks of the key. With
// no one listening a post does nothing.
//
// Two centres exist: staticCenter(), which lives as long as the process and on
// which the game posts the keys above; and the singleton getInstance(),
// created on first use and deleted by destroyInstance() (the core object does
// so when it is destroyed; the next use makes a new one).
//
// Nothing locks: centres are used on the main thread. A handler or callback
// may post, register or remove listeners while it runs.
class ENotificationCenter : public EObject {
public:
    ENotificationCenter();
    ENotificationCenter(const ENotificationCenter&) = delete;
    ENotificationCenter& operator=(const ENotificationCenter&) = delete;
    // Removes every listener of every name (deleting the handlers those names
    // have in the listeners) and deletes the key lists. Listeners themselves
    // are not deleted.
    ~ENotificationCenter() override;

    static ENotificationCenter* getInstance();
    static void destroyInstance();
    static ENotificationCenter& staticCenter();

    // Builds a notification with the name and dispatches it.
    void postName(const char* name);

    // Visits the listeners of the notification's name in registration order
    // and invokes each one's handler for that name. A name without listeners,
    // or a listener without a handler for it, is passed over.
    void dispatch(const ENotification& notification);

    // Calls the callbacks of the first list with the key, last added first.
    // No list with the key: nothing.
    void postKey(int32_t key, void* sender, void* object);

    // Subscribes: appends the listener to the name's list (once) and gives it
    // the handler for the name (replacing an older one).
    void addListener(const char* name, NotificationListner* listener,
                     std::unique_ptr<NotificationHandler> handler);

    // Appends a callback to the key's list, making the list when the key has
    // none.
    void addKeyCallback(int32_t key, ENotificationCallback callback);

    // For every name whose list holds the listener: deletes the listener's
    // handler for that name and takes every occurrence of the listener out of
    // the list.
    void removeListener(NotificationListner* listener);

    // The listeners of a name, in registration order (empty when none).
    std::vector<NotificationListner*> listenersOf(const std::string& name) const;

private:
    EArray<NotificationListner*, 0> m_listeners;
    std::map<std::string, std::vector<NotificationListner*>> m_names;
    EArray<ENotificationList*, 0> m_keys;
};
