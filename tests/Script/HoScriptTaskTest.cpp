/*
 * Checks task state, sub-tasks and both save forms of a task. Two small archives take the place of
 * real save files: one builds and reads XML nodes, the other keeps a plain list of records and can
 * be told to fail at a chosen transfer. A round trip saves a task prepared by makeSavedTask, loads
 * it into another task and compares the fields. Elements are not saved themselves but referred to,
 * so a load has to cope with a reference that leads nowhere.
 */
#include "Scenes/HoScene.h"
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::TestHost;
using scripttest::TestScene;

// An XML save archive of the transfers a task uses, in the save file's form:
// saving appends a typed child of the current node, loading reads the current
// node's attributes. Elements are found through the host's scenes.
class XmlTaskArchive {
public:
    XmlTaskArchive(TestHost& host, bool saving) : m_host(host), m_saving(saving) {}

    bool isSaving() const { return m_saving; }
    pugi::xml_node currentNode() const { return m_node; }
    void setCurrentNode(pugi::xml_node node) { m_node = node; }

    void transferInt(int32_t* value, const char* name)
    {
        // Without a current node a transfer does nothing in either direction, and the caller's
        // value stays as it was.
        if (!m_node)
            return;
        if (m_saving) {
            pugi::xml_node child = typed(name, "int");
            child.append_attribute("value") = *value;
            return;
        }
        // Loading reads the current node itself, not a child by name, so the caller must make the
        // right node current before each load. A missing attribute gives 0 here, while
        // transferString keeps the old text.
        pugi::xml_attribute attribute = m_node.attribute("value");
        *value = attribute ? static_cast<int32_t>(std::strtol(attribute.value(), nullptr, 10)) : 0;
    }
    void transferString(const char** text, const char* name)
    {
        if (!m_node)
            return;
        if (m_saving) {
            pugi::xml_node child = typed(name, "string");
            child.append_attribute("value") = *text != nullptr ? *text : "";
            return;
        }
        // Interning gives the text a lifetime apart from the XML document, and lets the tests
        // compare it by pointer.
        if (pugi::xml_attribute attribute = m_node.attribute("value"))
            *text = intern(attribute.value());
    }
    void transferElementRef(ESceneElement** element, const char* name)
    {
        if (!m_node)
            return;
        if (m_saving) {
            // A null element is saved as a child without name and scene, and loading turns missing
            // attributes back into null. The scene is stored too, because an element name is
            // looked up within one scene.
            pugi::xml_node child = typed(name, "element_ref");
            if (*element != nullptr) {
                child.append_attribute("name") = (*element)->name;
                child.append_attribute("scene") = (*element)->scene->name;
            }
            return;
        }
        *element = nullptr;
        pugi::xml_attribute elementName = m_node.attribute("name");
        pugi::xml_attribute sceneName = m_node.attribute("scene");
        if (!elementName || !sceneName)
            return;
        if (HoScene* scene = m_host.findScene(intern(sceneName.value())))
            *element = scene->findElement(elementName.value());
    }
    // Numbers, texts and none.
    void transferValue(EValue* value, const char* name)
    {
        if (!m_node)
            return;
        if (m_saving) {
            pugi::xml_node child = m_node.append_child(name != nullptr ? name : "value");
            child.append_attribute("evalue_type2") = value->type;
            child.append_attribute("type") = "evalue";
            pugi::xml_node previous = m_node;
            // The payload has to become a child of the value node, so the current node moves down
            // for it. It is put back afterwards, or the next transfer would be nested in this
            // value.
            m_node = child;
            if (value->type == vtNumber) {
                pugi::xml_node payload = typed(nullptr, "float");
                payload.append_attribute("value") = value->payload.number;
            } else if (value->type == vtText) {
                transferString(&value->payload.text, nullptr);
            }
            m_node = previous;
            return;
        }
        pugi::xml_attribute kind = m_node.attribute("evalue_type2");
        // Cleared before the type is set, so a type other than number or text ends up with its
        // kind but no payload. A value node without children gives an empty pugixml node, whose
        // attributes can still be asked for.
        value->clear();
        value->type = kind ? static_cast<int32_t>(std::strtoul(kind.value(), nullptr, 10)) : 0;
        pugi::xml_node payload = m_node.first_child();
        if (value->type == vtNumber)
            value->payload.number = std::strtof(payload.attribute("value").value(), nullptr);
        else if (value->type == vtText && payload.attribute("value"))
            value->payload.text = intern(payload.attribute("value").value());
    }

private:
    pugi::xml_node typed(const char* name, const char* type)
    {
        pugi::xml_node child = m_node.append_child(name != nullptr ? name : "value");
        child.append_attribute("type") = type;
        return child;
    }

    TestHost& m_host;
    bool m_saving;
    pugi::xml_node m_node;
};

// A binary save archive of the transfers a task uses: each transfer is one
// record of a list, written in order when saving and read back in order when
// loading. The transfer numbered `failAt` fails (and is passed over).
class BinaryTaskArchive {
public:
    // Has a field for each kind of transfer, and a transfer fills just one. Nothing records which,
    // so a load that asks in another order than the save gets default values rather than an error.
    struct Record {
        int32_t number = 0;
        EValue value;
        ESceneElement* element = nullptr;
    };

    bool isSaving() const { return saving; }
    int32_t version() const { return formatVersion; }

    bool transferInt(int32_t* value)
    {
        return move([&](Record& record) {
            if (saving)
                record.number = *value;
            else
                *value = record.number;
        });
    }
    bool transferValue(EValue* value)
    {
        return move([&](Record& record) {
            if (saving)
                record.value = *value;
            else
                *value = record.value;
        });
    }
    bool transferElementRef(ESceneElement** element)
    {
        return move([&](Record& record) {
            if (saving)
                record.element = *element;
            else
                *element = record.element;
        });
    }
    // Starts reading the records from the first.
    void rewindForLoad()
    {
        saving = false;
        position = 0;
    }

    std::vector<Record> records;
    bool saving = true;
    int32_t formatVersion = 37;
    size_t position = 0;
    // Converted from -1, this is the largest size_t, a position no list here reaches, so by
    // default no transfer is made to fail.
    size_t failAt = static_cast<size_t>(-1);

private:
    template <typename Move>
    bool move(Move transfer)
    {
        // Position moves on even when the transfer fails. When loading, this skips one record and
        // keeps the later ones aligned; when saving, no record is added, so the list ends up
        // shorter than the position.
        if (position == failAt) {
            ++position;
            return false;
        }
        if (saving) {
            records.emplace_back();
            transfer(records.back());
        } else {
            // Running out of records is a failure, so a load that asks for more than was saved is
            // noticed.
            if (position >= records.size())
                return false;
            transfer(records[position]);
        }
        ++position;
        return true;
    }
};

class HoScriptTaskTest : public ::testing::Test {
protected:
    TestHost host;
    TestScene office{host, "office"};
    HoScriptContext* context = office.context();
};

TEST_F(HoScriptTaskTest, SetStateKeepsTheValuesAndTheStateText)
{
    HoScriptTask* task = context->getTask("open");
    task->taskInfo = office.scene.addTaskInfo("open", "000");
    task->setState(kTaskCompleted);
    EXPECT_FLOAT_EQ(task->isCompletedValue.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(task->isEnabledValue.payload.number, 0.0f);
    task->setState(kTaskEnabled);
    EXPECT_FLOAT_EQ(task->isEnabledValue.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(task->isCompletedValue.payload.number, 1.0f) << "completion is never cleared";
    // The task's own state is the first character, and enabled is written as 2. The characters
    // after it are left for sub-tasks.
    EXPECT_EQ(task->taskInfo->stateText, "200");
}

TEST_F(HoScriptTaskTest, SubTasksWriteTheirDigitAndGrowAShortText)
{
    ESceneElement* a = office.addElement("a");
    ESceneElement* b = office.addElement("b");
    ESceneElement* c = office.addElement("c");
    HoScriptTask* task = context->getTask("keys");
    task->taskInfo = office.scene.addTaskInfo("keys", "00");
    HoScriptTask* subA = task->findOrAddSubTask(a);
    HoScriptTask* subB = task->findOrAddSubTask(b);
    HoScriptTask* subC = task->findOrAddSubTask(c);
    EXPECT_NE(subA, task);
    EXPECT_EQ(task->findOrAddSubTask(nullptr), task) << "the own element, null, is the task itself";
    subB->setState(kTaskEnabled);
    subC->setState(kTaskCompleted);
    // Sub-task n uses character n + 1. The second one, b, therefore writes 2 at index 2, already
    // past the text "00", and the third writes 4 at index 3, which makes four characters.
    EXPECT_EQ(task->taskInfo->stateText.size(), 4u);
    EXPECT_EQ(task->taskInfo->stateText[2], '2');
    EXPECT_EQ(task->taskInfo->stateText[3], '4');
}

TEST_F(HoScriptTaskTest, SecondElementTurnsTheOwnElementIntoASubTask)
{
    ESceneElement* first = office.addElement("first");
    ESceneElement* second = office.addElement("second");
    HoScriptTask* task = context->getTask("pair");
    task->setElement(first);
    EXPECT_EQ(task->findOrAddSubTask(first), task);
    // A task with one element holds it directly. A second element moves the first into sub-task 0,
    // clears the task's own element and becomes sub-task 1, so pointers to the task no longer lead
    // to the first element.
    HoScriptTask* sub = task->findOrAddSubTask(second);
    EXPECT_EQ(task->element, nullptr);
    ASSERT_EQ(task->subTasks.count(), 2);
    EXPECT_EQ(task->subTasks[0]->element, first);
    EXPECT_EQ(task->subTasks[1], sub);
    EXPECT_EQ(sub->nameValue.type, vtNone);
    EXPECT_EQ(task->findOrAddSubTask(second), sub);
}

TEST_F(HoScriptTaskTest, FinishRun)
{
    HoScriptTask* action = context->getTask("look");
    // An entry without the isTask mark simply becomes enabled again after its run.
    action->state = kTaskRunning;
    action->finishRun();
    EXPECT_EQ(action->state, kTaskEnabled);
    EXPECT_TRUE(host.errors.empty());

    HoScriptTask* task = context->getTask("fix");
    // A marked task is expected to have left the running state by itself. If it has not, finishRun
    // completes it and reports the error.
    task->isTask = 1;
    task->state = kTaskRunning;
    task->finishRun();
    EXPECT_EQ(task->state, kTaskCompleted);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Error: State of task fix in script office is invalid!");
}

TEST_F(HoScriptTaskTest, Properties)
{
    HoScriptTask* task = context->getTask("t");
    EXPECT_EQ(task->getProperty(intern("name")), &task->nameValue);
    EXPECT_EQ(task->getProperty(intern("scene"))->payload.object, &office.scene);
    EXPECT_EQ(task->getProperty(intern("is_enabled")), &task->isEnabledValue);
    EXPECT_EQ(task->getProperty(intern("unknown")), nullptr);
}

TEST_F(HoScriptTaskTest, SavedStateShowsATemporarilyDisabledTaskAsEnabled)
{
    HoScriptTask* task = context->getTask("t");
    task->state = kTaskDisabled;
    EXPECT_EQ(task->savedState(), kTaskDisabled);
    task->tmpDisabled = 1;
    EXPECT_EQ(task->savedState(), kTaskEnabled);
    task->state = kTaskCompleted;
    EXPECT_EQ(task->savedState(), kTaskCompleted) << "the mark only matters while disabled";
}

// A task held back by a temporary disable, with properties and two sub-tasks
// (on "key" completed, on "lock" held back too).
HoScriptTask* makeSavedTask(TestScene& scene)
{
    ESceneElement* key = scene.addElement("key");
    ESceneElement* lock = scene.addElement("lock");
    HoScriptTask* task = scene.context()->getTask("open");
    task->isTask = 1;
    task->findOrAddSubTask(key)->state = kTaskCompleted;
    HoScriptTask* lockTask = task->findOrAddSubTask(lock);
    lockTask->state = kTaskDisabled;
    lockTask->tmpDisabled = 1;
    // Completed first and disabled afterwards: the completed value stays 1 while the state moves
    // on, so the two can be told apart after loading.
    task->setState(kTaskCompleted);
    task->setState(kTaskDisabled);
    task->tmpDisabled = 1;
    // Added before hint, and the XML test relies on this order when it looks at the first PROPERTY
    // node.
    task->properties.findValue(intern("tries"), true)->value.setNumber(3.0f);
    task->properties.findValue(intern("hint"), true)->value.setText(intern("look up"));
    return task;
}

TEST_F(HoScriptTaskTest, XmlFormRoundTrips)
{
    HoScriptTask* task = makeSavedTask(office);
    pugi::xml_document document;
    pugi::xml_node taskNode = document.append_child("Task");
    XmlTaskArchive saver(host, true);
    saver.setCurrentNode(taskNode);
    EXPECT_TRUE(task->serialize(saver));
    EXPECT_EQ(saver.currentNode(), taskNode) << "the current node is put back";

    EXPECT_STREQ(taskNode.child("StateValue").attribute("type").value(), "int");
    EXPECT_EQ(taskNode.child("StateValue").attribute("value").as_int(), kTaskEnabled);
    EXPECT_STREQ(taskNode.child("_IsCompletedValue").attribute("evalue_type2").value(), "1");
    EXPECT_TRUE(taskNode.child("_IsEnabledValue"));
    std::vector<std::pair<std::string, int>> subs;
    for (pugi::xml_node sub : taskNode.child("SUB_TASKS").children("SubTask"))
        subs.emplace_back(sub.child("Element").attribute("name").value(),
                          sub.child("State").attribute("value").as_int());
    const std::vector<std::pair<std::string, int>> expectedSubs = {{"key", kTaskCompleted}, {"lock", kTaskEnabled}};
    EXPECT_EQ(subs, expectedSubs) << "a sub-task held back for the moment is saved as enabled too";
    pugi::xml_node firstProperty = taskNode.child("PROPERTIES").child("PROPERTY");
    EXPECT_STREQ(firstProperty.child("PropertyName").attribute("value").value(), "tries");
    EXPECT_STREQ(firstProperty.child("PropertyValue").attribute("evalue_type2").value(), "1");

    TestHost otherHost;
    // The copy must bear the same scene name, because saved element references are resolved by
    // scene and element name through the new host.
    TestScene copy{otherHost, "office"};
    copy.addElement("key");
    ESceneElement* lock = copy.addElement("lock");
    HoScriptTask* loaded = copy.context()->getTask("open");
    XmlTaskArchive loader(otherHost, false);
    loader.setCurrentNode(taskNode);
    EXPECT_TRUE(loaded->serialize(loader));
    EXPECT_EQ(loaded->state, kTaskEnabled);
    EXPECT_FLOAT_EQ(loaded->isCompletedValue.numberOr(0.0f), 1.0f);
    EXPECT_EQ(loaded->isEnabledValue.type, vtNumber);
    ASSERT_EQ(loaded->subTasks.count(), 2);
    EXPECT_EQ(loaded->subTasks[0]->state, kTaskCompleted);
    EXPECT_EQ(loaded->subTasks[1]->element, lock);
    EXPECT_EQ(loaded->subTasks[1]->state, kTaskEnabled);
    // Creation is off, so a property that was not loaded shows up as null instead of being made by
    // the check.
    ENamedValue* tries = loaded->properties.findValue(intern("tries"), false);
    ASSERT_NE(tries, nullptr);
    EXPECT_FLOAT_EQ(tries->value.numberOr(0.0f), 3.0f);
    ENamedValue* hint = loaded->properties.findValue(intern("hint"), false);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->value.payload.text, intern("look up"));
}

TEST_F(HoScriptTaskTest, XmlLoadSkipsSubTasksWhoseElementIsGone)
{
    HoScriptTask* task = makeSavedTask(office);
    pugi::xml_document document;
    pugi::xml_node taskNode = document.append_child("Task");
    XmlTaskArchive saver(host, true);
    saver.setCurrentNode(taskNode);
    task->serialize(saver);

    TestHost otherHost;
    TestScene copy{otherHost, "office"};
    // The copy has no key element. The first saved entry is dropped, and lock moves up from
    // sub-task 1 to sub-task 0.
    ESceneElement* lock = copy.addElement("lock");
    HoScriptTask* loaded = copy.context()->getTask("open");
    XmlTaskArchive loader(otherHost, false);
    loader.setCurrentNode(taskNode);
    loaded->serialize(loader);
    ASSERT_EQ(loaded->subTasks.count(), 1);
    EXPECT_EQ(loaded->subTasks[0]->element, lock);
}

TEST_F(HoScriptTaskTest, XmlTransfersNothingWithoutANode)
{
    HoScriptTask* task = makeSavedTask(office);
    // No node is set on this loader, so a load that succeeds must still leave the state and both
    // sub-tasks as they were.
    XmlTaskArchive loader(host, false);
    EXPECT_TRUE(task->serialize(loader));
    EXPECT_EQ(task->state, kTaskDisabled);
    EXPECT_EQ(task->subTasks.count(), 2);
}

TEST_F(HoScriptTaskTest, BinaryFormByVersion)
{
    struct Case {
        int32_t version;
        bool state;
        bool completed;
        bool enabled;
        bool subTasks;
    };
    // The versions lie on both sides of each boundary: state and sub-tasks are stored from 10, the
    // completed value from 18 and the enabled value from 37. Saving and loading must apply the
    // same limits, or the records would no longer line up.
    const Case cases[] = {
        {9, false, false, false, false},
        {10, true, false, false, true},
        {17, true, false, false, true},
        {18, true, true, false, true},
        {36, true, true, false, true},
        {37, true, true, true, true},
    };
    for (const Case& c : cases) {
        TestHost caseHost;
        TestScene scene{caseHost, "office"};
        HoScriptTask* task = makeSavedTask(scene);
        task->isEnabledValue.setNumber(7.0f); // a value setState never writes, to see it travel
        BinaryTaskArchive archive;
        archive.formatVersion = c.version;
        ASSERT_TRUE(task->serializeBinary(archive)) << c.version;

        // Loaded into another task of the same scene, so the element pointers kept in the records
        // are still valid.
        HoScriptTask* loaded = scene.context()->getTask("fresh");
        archive.rewindForLoad();
        ASSERT_TRUE(loaded->serializeBinary(archive)) << c.version;
        // Shows that loading consumed exactly the records that saving wrote for this version.
        EXPECT_EQ(archive.position, archive.records.size()) << c.version;
        EXPECT_EQ(loaded->state, c.state ? kTaskEnabled : kTaskNew) << c.version;
        EXPECT_FLOAT_EQ(loaded->isCompletedValue.numberOr(0.0f), c.completed ? 1.0f : 0.0f) << c.version;
        EXPECT_FLOAT_EQ(loaded->isEnabledValue.numberOr(0.0f), c.enabled ? 7.0f : 0.0f) << c.version;
        ASSERT_EQ(loaded->subTasks.count(), c.subTasks ? 2 : 0) << c.version;
        if (c.subTasks) {
            EXPECT_EQ(loaded->subTasks[0]->state, kTaskCompleted);
            EXPECT_EQ(loaded->subTasks[1]->state, kTaskEnabled) << "adjusted like the task's own state";
        }
    }
}

TEST_F(HoScriptTaskTest, BinaryStopsAtTheFirstFailedTransfer)
{
    HoScriptTask* task = makeSavedTask(office);
    BinaryTaskArchive full;
    // With two sub-tasks the list has 4 + 2 * 2 = 8 records, so the loop below tries a failure at
    // each position from 0 to 7.
    ASSERT_TRUE(task->serializeBinary(full));
    // Records: state, completed, enabled, count, then element and state per
    // sub-task. The two values are not checked; every other failure is.
    for (size_t failAt = 0; failAt < full.records.size(); ++failAt) {
        BinaryTaskArchive saving;
        saving.failAt = failAt;
        bool valueRecord = failAt == 1 || failAt == 2;
        EXPECT_EQ(task->serializeBinary(saving), valueRecord) << "save failing at " << failAt;

        // Works on a copy, so every round starts from the same complete list.
        BinaryTaskArchive loading = full;
        loading.rewindForLoad();
        loading.failAt = failAt;
        // A new name in each round gives a task without sub-tasks left by an earlier, partly
        // failed load.
        HoScriptTask* loaded = context->getTask(("load" + std::to_string(failAt)).c_str());
        EXPECT_EQ(loaded->serializeBinary(loading), valueRecord) << "load failing at " << failAt;
    }
}

TEST_F(HoScriptTaskTest, BinaryLoadSkipsSubTasksWhoseElementIsGone)
{
    ESceneElement* own = office.addElement("own");
    HoScriptTask* task = context->getTask("single");
    task->setElement(own);
    task->state = kTaskEnabled;
    BinaryTaskArchive archive;
    archive.saving = false;
    // Six records are state, completed, enabled, count, then one element and its state. Records 1
    // and 2 keep their default values. Position starts at 0, so no rewind is needed before
    // loading.
    archive.records.resize(6);
    archive.records[0].number = kTaskEnabled;
    archive.records[3].number = 1;        // one sub-task
    archive.records[4].element = nullptr; // whose element no longer exists
    // The entry's state still has to be read to keep the position right, and is then dropped. It
    // differs from the task's own state, so a wrong overwrite would show.
    archive.records[5].number = kTaskSettled;
    EXPECT_TRUE(task->serializeBinary(archive));
    EXPECT_EQ(task->element, own) << "the task keeps its own element";
    EXPECT_EQ(task->subTasks.count(), 0);
    EXPECT_EQ(task->state, kTaskEnabled) << "the entry does not overwrite the task's state";
}

} // namespace
