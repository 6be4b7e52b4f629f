/*
 * Routes posts to subscribers through two separate registries: a map from name to listeners, and a
 * list of callback lists searched by key. A post by name runs from postName through dispatch to
 * the handler stored inside each listener, while a post by key calls plain functions directly.
 * Subscribing by name therefore writes to both the centre and the listener, and removeListener
 * undoes both sides, so the listener must still be alive when it runs.
 */
#include "Framework/ENotificationCenter.h"

#include <algorithm>

namespace {

ENotificationCenter* singleton = nullptr;

} // namespace

void NotificationListner::setHandler(const std::string& name,
                                     std::unique_ptr<NotificationHandler> handler)
{
    m_handlers[name] = std::move(handler);
}

NotificationHandler* NotificationListner::handler(const std::string& name) const
{
    auto found = m_handlers.find(name);
    // A name stored with a null handler gives the same result as a name never set.
    return found == m_handlers.end() ? nullptr : found->second.get();
}

bool NotificationListner::removeHandler(const std::string& name)
{
    return m_handlers.erase(name) != 0;
}

ENotificationCenter::ENotificationCenter() = default;

ENotificationCenter::~ENotificationCenter()
{
    // removeListener takes the front listener out of every name, which is what ends the inner
    // loop. It relies on addListener refusing null, since removeListener ignores null and the list
    // would never shrink.
    while (!m_names.empty()) {
        auto first = m_names.begin();
        while (!first->second.empty())
            removeListener(first->second.front());
        m_names.erase(first);
    }
    m_keys.deleteAll();
    m_listeners.clear();
}

ENotificationCenter* ENotificationCenter::getInstance()
{
    if (singleton == nullptr)
        singleton = new ENotificationCenter();
    return singleton;
}

void ENotificationCenter::destroyInstance()
{
    delete singleton;
    singleton = nullptr;
}

ENotificationCenter& ENotificationCenter::staticCenter()
{
    static ENotificationCenter center;
    return center;
}

void ENotificationCenter::postName(const char* name)
{
    if (name == nullptr)
        return;
    ENotification notification(name);
    dispatch(notification);
}

void ENotificationCenter::dispatch(const ENotification& notification)
{
    auto entry = m_names.find(notification.name());
    if (entry == m_names.end())
        return;
    // Handlers may change the registry while they run: walk a copy, and visit a
    // listener only while the name still lists it.
    std::vector<NotificationListner*> listeners = entry->second;
    for (NotificationListner* listener : listeners) {
        auto current = m_names.find(notification.name());
        if (current == m_names.end())
            return;
        const auto& live = current->second;
        // The search compares pointers only, so a listener that an earlier handler removed is
        // skipped without being dereferenced. With A, B and C listed, if A's handler removes B,
        // the walk goes on to C; a listener added meanwhile waits for the next post.
        if (std::find(live.begin(), live.end(), listener) == live.end())
            continue;
        if (NotificationHandler* handler = listener->handler(notification.name()))
            handler->invoke();
    }
}

void ENotificationCenter::postKey(int32_t key, void* sender, void* object)
{
    ENotificationList* list = nullptr;
    for (ENotificationList* candidate : m_keys) {
        if (candidate->key == key) {
            list = candidate;
            break;
        }
    }
    if (list == nullptr)
        return;
    // Walking down keeps callbacks appended during the post out of it: with three callbacks the
    // walk starts at 2, and one added then lands at 3.
    for (int32_t i = list->callbacks.count() - 1; i >= 0; --i) {
        // A callback may have added or removed callbacks.
        if (i >= list->callbacks.count())
            continue;
        if (ENotificationCallback callback = list->callbacks[i])
            callback(sender, object);
    }
}

void ENotificationCenter::addListener(const char* name, NotificationListner* listener,
                                      std::unique_ptr<NotificationHandler> handler)
{
    if (name == nullptr || listener == nullptr)
        return;
    std::vector<NotificationListner*>& list = m_names[name];
    // A listener already listed keeps its place in the order; only its handler is replaced below.
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
    listener->setHandler(name, std::move(handler));
    m_listeners.addUnique(listener);
}

void ENotificationCenter::addKeyCallback(int32_t key, ENotificationCallback callback)
{
    ENotificationList* list = nullptr;
    for (ENotificationList* candidate : m_keys) {
        if (candidate->key == key) {
            list = candidate;
            break;
        }
    }
    if (list == nullptr) {
        list = new ENotificationList();
        list->key = key;
        list->callbacks.setGrowStep(10);
        m_keys.append(list);
    }
    // Duplicates are kept, so a callback registered twice runs twice per post.
    list->callbacks.append(callback);
}

void ENotificationCenter::removeListener(NotificationListner* listener)
{
    if (listener == nullptr)
        return;
    // Only the lists shrink; an emptied name stays in the map, which keeps this loop's iteration
    // valid.
    for (auto& [name, list] : m_names) {
        if (std::find(list.begin(), list.end(), listener) == list.end())
            continue;
        listener->removeHandler(name);
        list.erase(std::remove(list.begin(), list.end(), listener), list.end());
    }
    while (m_listeners.remove(listener) != nullptr) {
    }
}

std::vector<NotificationListner*> ENotificationCenter::listenersOf(const std::string& name) const
{
    auto found = m_names.find(name);
    return found == m_names.end() ? std::vector<NotificationListner*>() : found->second;
}
