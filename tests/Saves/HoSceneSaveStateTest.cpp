/*
 * Puts a scene through its XML and binary save paths and checks what a load gives back. A test
 * builds a Room, changes it with play or giveEveryKind, saves it through an archive and, in the
 * load tests, reads the result into a fresh Room; that room has its own elements, so a reference
 * matches only if the load found the counterpart there. Other tests save one state in two ways, as
 * records or field by field, deferred or direct, and want identical output. An XML archive must be
 * opened and given a current node before anything is transferred, and a binary one must begin a
 * write or be opened on bytes.
 */
#include "Saves/HoSceneSaveState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoHostSaveLinks.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Saves/SaveZipFile.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptTask.h"
#include "Script/HoScriptVariable.h"
#include "Script/ScriptTestSupport.h"

namespace {

using testsupport::name;

// A room with four elements ("door", "lamp", "box", "crop_area"), a crop
// group and a script context, on its own host.
struct Room {
    // The elements come first because the group looks up "box" among them. The crop group shares
    // its name with the element "crop_area", which is the element expectPlayed wants as
    // cropElement of the group's member. The group starts with the box, so a load that left the
    // members alone could not pass for the played state, where the door is the member.
    Room()
    {
        scene.initialize("room", "data/none");
        scene.scriptContext = new HoScriptContext(&host, &scene);
        host.scenes.push_back(&scene);
        for (const char* elementName : {"door", "lamp", "box", "crop_area"}) {
            auto* element = new ESceneElement();
            element->initialize(&scene, elementName);
            scene.addElement(element);
        }
        crop = new ESceneGroup();
        crop->initialize(&scene, name("crop_area"));
        crop->members.append(element("box"));
        scene.addGroup(crop);
    }
    // Looks the element up by its current name: once a test renames "door" to "gate", only "gate"
    // finds it, so code that renames takes its pointers first.
    ESceneElement* element(const char* elementName) { return scene.findLoadedElement(name(elementName)); }
    // Makes the variable on first use, which play relies on for "#count". To check that a variable
    // is absent, search variables() instead, since asking here would create it.
    HoScriptVariable* variable(const char* variableName)
    {
        return scene.scriptContext->getVariable(name(variableName));
    }

    scripttest::TestHost host;
    HoScene scene;
    ESceneGroup* crop = nullptr;
    // Declared after host because members are built in declaration order and this one is
    // constructed from host.
    HoHostSaveLinks links{host};
};

// Gives the room the state play would leave behind.
void play(Room& room)
{
    ESceneElement* door = room.element("door");
    door->stateTouched = true;
    door->hasForcedPosition = true;
    door->forcedX = 12.5f;
    door->forcedY = -3.0f;
    door->hasForcedColor = true;
    door->forcedG = 0.25f;
    door->visible = false;
    door->takeable = true;
    door->pointerIndex = 4;
    door->parent = room.element("box");
    // A number that happens to be 0 must come back as a number and not as an empty value, which
    // holdsNumber checks after the load.
    door->active.setNumber(0.0f);
    // The true asks for the entry to be made when it is missing. expectPlayed passes false, so a
    // property lost in the save shows up there as null.
    door->properties.findValue(name("opened_by"), true)->value.setText(name("key"));
    ESceneElement* lamp = room.element("lamp");
    // The lamp is touched like the door and is hidden as well, so only noSerialize accounts for
    // its absence from the save. A fresh room then still shows it visible.
    lamp->stateTouched = true;
    lamp->noSerialize.setNumber(1.0f);
    lamp->visible = false;

    room.variable("#count")->value->setNumber(5.0f);
    // A variable holding this function must not be saved: expectPlayed looks for "#hashed" in the
    // loaded room and wants null.
    HoScriptVariable* hash = room.variable("#hashed");
    hash->value->setObject(room.scene.scriptContext->getFunction(name("__hash__17")), vtFunction);
    room.scene.scriptContext->getTask(name("find_key"))->state = 3;
    // Three signals in three states: one counting down, one fired, and "idle", which is merely
    // created. The first two must survive the load, the third must not appear in the XML.
    room.scene.scriptContext->getSignal(name("counting"))->countdown = 7;
    room.scene.scriptContext->getSignal(name("fired_now"))->fired = true;
    room.scene.scriptContext->getSignal(name("idle"));

    // Swaps the only member from the box to the door, so the load has to remove one member and add
    // another.
    room.crop->members.clear();
    room.crop->members.append(room.element("door"));
    room.crop->changed = true;
}

// The state of the played room, as seen by a fresh room after the load.
void expectPlayed(Room& room)
{
    // The ASSERT lines below return from this helper only. The test that called it is marked
    // failed but goes on with its next step.
    ESceneElement* door = room.element("door");
    EXPECT_TRUE(door->hasForcedPosition);
    EXPECT_FLOAT_EQ(door->forcedX, 12.5f);
    EXPECT_FLOAT_EQ(door->forcedY, -3.0f);
    EXPECT_FLOAT_EQ(door->forcedG, 0.25f);
    EXPECT_FALSE(door->visible);
    EXPECT_TRUE(door->takeable);
    EXPECT_EQ(door->pointerIndex, 4);
    // Compares with this room's own box, so a reference that still pointed into the saved room
    // would fail.
    EXPECT_EQ(door->parent, room.element("box"));
    EXPECT_TRUE(holdsNumber(&door->active, 0.0f));
    ENamedValue* property = door->properties.findValue(name("opened_by"), false);
    ASSERT_NE(property, nullptr);
    EXPECT_STREQ(property->value.payload.text, "key");
    EXPECT_TRUE(room.element("lamp")->visible) << "no_serialize 1 is never saved";

    EXPECT_TRUE(holdsNumber(room.variable("#count")->value, 5.0f));
    // Searches the list directly because getVariable would create the missing variable and hide
    // the result.
    EXPECT_EQ(room.scene.scriptContext->variables().findByName(name("#hashed")), nullptr);
    EXPECT_EQ(room.scene.scriptContext->getTask(name("find_key"))->state, 3);
    EXPECT_EQ(room.scene.scriptContext->getSignal(name("counting"))->countdown, 7);
    EXPECT_TRUE(room.scene.scriptContext->getSignal(name("fired_now"))->fired);

    ASSERT_EQ(room.crop->members.count(), 1);
    EXPECT_EQ(room.crop->members[0], room.element("door"));
    // play never sets cropElement. The load has to derive it from the group's membership: the
    // door, now a member, gets the element named like the group, and the box, no longer one, gets
    // null.
    EXPECT_EQ(room.element("door")->cropElement, room.element("crop_area"));
    EXPECT_EQ(room.element("box")->cropElement, nullptr);
    EXPECT_TRUE(room.crop->changed);
}

// Returns the text from memory, so the path given to openForSave does not matter. The scene writes
// into the "Scene" node appended here, and the loading side must ask for a child of the same name.
std::string savedXml(Room& room)
{
    HoXmlSaveArchive archive(&room.links, nullptr);
    archive.openForSave("unused");
    archive.setCurrentNode(archive.globalRoot().append_child("Scene"));
    EXPECT_TRUE(room.scene.serializeXml(archive));
    return archive.globalText();
}

// The bytes include the scene's own 'S' code and name. On reading, the scene expects both to be
// consumed already, which is the work of loadBinary.
std::vector<uint8_t> savedBinary(Room& room)
{
    HoBinarySaveArchive archive(&room.links);
    archive.beginWrite();
    EXPECT_TRUE(room.scene.serializeBinary(archive));
    return archive.bytes();
}

// Reads the bytes up to the scene's entries (the header and the 'S' entry
// that the caller takes) and loads the rest into the room.
bool loadBinary(Room& room, const std::vector<uint8_t>& bytes)
{
    HoBinarySaveArchive archive(&room.links);
    if (!archive.openForReadBytes(std::string(bytes.begin(), bytes.end())))
        return false;
    uint8_t code = 0;
    const char* sceneName = nullptr;
    // The short-circuit order is the order of the bytes: first the code, then the name, which is
    // read only if the code was 'S'. The name is not compared with the room's.
    if (!archive.transferByte(&code) || code != 'S' || !archive.transferString(&sceneName))
        return false;
    return room.scene.serializeBinary(archive);
}

} // namespace

// The same room is saved as XML first and as binary afterwards, so the second half also depends on
// the first save leaving the room unchanged.
TEST(HoSceneSaveStateTest, PlayedRoomRoundTripsInBothForms)
{
    Room played;
    play(played);
    const std::string xml = savedXml(played);
    // Searches the whole text, so the lamp may appear neither as an entry nor as a reference from
    // something else.
    EXPECT_EQ(xml.find("lamp"), std::string::npos);
    EXPECT_EQ(xml.find("\"idle\""), std::string::npos) << "an idle signal is not saved";
    EXPECT_NE(xml.find("<ELEMENT_PROPERTIES>"), std::string::npos);

    Room fromXml;
    HoXmlSaveArchive loader(&fromXml.links, nullptr);
    // Puts the archive into loading mode with a path that has no file behind it. The document is
    // filled from the string afterwards, and the node is taken from it last.
    loader.openForLoad("/nonexistent", false);
    ASSERT_TRUE(loader.globalDocument().load_string(xml.c_str()));
    loader.setCurrentNode(loader.globalDocument().child("Scene"));
    EXPECT_TRUE(fromXml.scene.serializeXml(loader));
    expectPlayed(fromXml);

    Room fromBinary;
    ASSERT_TRUE(loadBinary(fromBinary, savedBinary(played)));
    expectPlayed(fromBinary);
}

// The text is written as the scene saves, without a document: it must be,
// byte for byte, what printing the document it parses into gives (the form
// saved games have always had), texts with markup, control characters and
// UTF-8 included, and load back to the same values.
TEST(HoSceneSaveStateTest, SavedTextIsThePrintedFormOfItsDocument)
{
    // The space after \x01 is needed: a hex escape takes in each hex digit that follows, so
    // without the space the e of "end" would become part of the character.
    const char* awkward = "caf\xc3\xa9 \xe6\x97\xa5 <b>&amp; \"q\" 'a' \t\r\n\x01 end";
    Room played;
    play(played);
    ESceneElement* door = played.element("door");
    door->text.setText(name(awkward));
    // An empty text must stay a text. The check after the load looks at the type as well as the
    // characters, since a value dropped for being empty would come back as another kind.
    door->textKey.setText(name(""));
    door->hasForcedAngle = true;
    // Too small for a fixed number of decimals: with six places it would be printed as 0.000000
    // and the float comparison after the load would fail.
    door->forcedAngle = 1e-7f;
    // Here the property's name carries the markup, so names need escaping just as values do.
    door->properties.findValue(name("<odd & \"name\">"), true)->value.setNumber(-0.0f);
    HoScriptTask* task = played.scene.scriptContext->getTask(name("find_key"));
    task->properties.findValue(name("note"), true)->value.setText(name(awkward));
    const std::string xml = savedXml(played);

    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(xml.c_str()));
    EXPECT_EQ(printSaveXml(document), xml);

    Room loaded;
    HoXmlSaveArchive loader(&loaded.links, nullptr);
    loader.openForLoad("/nonexistent", false);
    // This node belongs to the test's own document and not to one held by the loader, so document
    // has to outlive the load.
    loader.setCurrentNode(HoXmlNode(document.child("Scene")));
    EXPECT_TRUE(loaded.scene.serializeXml(loader));
    expectPlayed(loaded);
    ESceneElement* loadedDoor = loaded.element("door");
    ASSERT_EQ(loadedDoor->text.type, vtText);
    EXPECT_STREQ(loadedDoor->text.payload.text, awkward);
    ASSERT_EQ(loadedDoor->textKey.type, vtText);
    EXPECT_STREQ(loadedDoor->textKey.payload.text, "");
    EXPECT_FLOAT_EQ(loadedDoor->forcedAngle, 1e-7f);
    EXPECT_NE(loadedDoor->properties.findValue(name("<odd & \"name\">"), false), nullptr);
    ENamedValue* note = loaded.scene.scriptContext->getTask(name("find_key"))->properties.findValue(name("note"), false);
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(note->value.payload.text, awkward);
}

// Writes the door in three format versions and reads each entry into a fresh door. A field that a
// version lacks must keep the fresh door's value: with version 30, forcedX and parent arrive,
// while takeable and the colour do not.
TEST(HoSceneSaveStateTest, ElementFieldsFollowTheFormatVersion)
{
    Room room;
    ESceneElement* door = room.element("door");
    door->parent = room.element("box");
    door->takeable = true;
    door->hasForcedColor = true;
    door->forcedR = 0.5f;
    door->forcedX = 9.0f;

    struct Case {
        int32_t version;
        bool parentRead;
        bool takeableRead;
        bool colourRead;
    };
    for (Case c : {Case{9, false, false, false}, Case{30, true, false, false}, Case{37, true, true, true}}) {
        HoBinarySaveArchive writer(&room.links);
        writer.beginWrite(c.version);
        ASSERT_TRUE(transferElementBinary(*door, writer));
        Room fresh;
        ESceneElement* target = fresh.element("door");
        HoBinarySaveArchive reader(&fresh.links);
        ASSERT_TRUE(reader.openForReadBytes(std::string(writer.bytes().begin(), writer.bytes().end())));
        // The reader takes the version from the bytes. Nothing here tells it which one was
        // written, so a wrong header would make it read the wrong set of fields.
        ASSERT_EQ(reader.version(), c.version);
        EXPECT_TRUE(transferElementBinary(*target, reader));
        // Nothing left over means that writer and reader agree on the fields of this version. A
        // field written but not read would leave bytes behind.
        EXPECT_EQ(reader.remaining(), 0u) << c.version;
        // Comparing two truths covers both outcomes in one line: from version 10 the value 9 must
        // arrive, and before that it must not.
        EXPECT_EQ(target->forcedX == 9.0f, c.version >= 10) << c.version;
        EXPECT_EQ(target->parent == fresh.element("box"), c.parentRead) << c.version;
        EXPECT_EQ(target->takeable, c.takeableRead) << c.version;
        EXPECT_EQ(target->forcedR == 0.5f, c.colourRead) << c.version;
    }
}

// A shortened entry makes the transfer return false, but it is not rolled back: fields read before
// the cut stay changed, the field at the cut keeps its old value, and the element still counts as
// touched.
TEST(HoSceneSaveStateTest, CutOffElementEntryKeepsWhatWasReadBeforeTheCut)
{
    Room room;
    ESceneElement* door = room.element("door");
    door->forcedX = 9.0f;
    door->imageElement = room.element("lamp");
    door->text.setNumber(3.0f);
    HoBinarySaveArchive writer(&room.links);
    writer.beginWrite();
    ASSERT_TRUE(transferElementBinary(*door, writer));
    // Without the last value (kind and number: eight bytes), the blue of
    // the text colour.
    std::string bytes(writer.bytes().begin(), writer.bytes().end() - 8);

    Room fresh;
    ESceneElement* target = fresh.element("door");
    // Set before the load, so that a value left alone can be told from one reset to empty or zero.
    target->textColorB.setNumber(0.5f);
    HoBinarySaveArchive reader(&fresh.links);
    ASSERT_TRUE(reader.openForReadBytes(bytes));
    EXPECT_FALSE(transferElementBinary(*target, reader));
    EXPECT_FLOAT_EQ(target->forcedX, 9.0f);
    EXPECT_EQ(target->imageElement, fresh.element("lamp")) << "no content lends the picture: the link stays";
    EXPECT_TRUE(holdsNumber(&target->text, 3.0f));
    EXPECT_TRUE(holdsNumber(&target->textColorB, 0.5f)) << "a value never read keeps the element's own";
    EXPECT_TRUE(target->stateTouched);
}

// Two ways to fail a binary load: an entry for an element the scene does not have, and an entry
// code it does not know. The XML load, tested next, skips names it cannot find and still succeeds.
TEST(HoSceneSaveStateTest, BinaryLoadFailsOnUnknownElementOrCode)
{
    Room played;
    play(played);
    std::vector<uint8_t> bytes = savedBinary(played);

    Room withoutDoor;
    withoutDoor.element("door")->name = name("gate");
    EXPECT_FALSE(loadBinary(withoutDoor, bytes));

    // Builds a stream by hand. loadBinary takes the 'S' and the scene's name, so the 'Q' is the
    // first thing the scene itself reads.
    HoBinarySaveArchive writer(&played.links);
    writer.beginWrite();
    uint8_t code = 'S';
    const char* sceneName = played.scene.name;
    writer.transferByte(&code);
    writer.transferString(&sceneName);
    code = 'Q';
    writer.transferByte(&code);
    // Empties the log first, so the message found below can only come from this load.
    logReset();
    Room any;
    EXPECT_FALSE(loadBinary(any, writer.bytes()));
    EXPECT_NE(logEarlyBuffer().find("Unknown serialization type"), std::string::npos);
}

// Renaming the door and the group leaves their saved entries without a target. The load must still
// return true and go on to the rest, which the variable "#count" proves.
TEST(HoSceneSaveStateTest, XmlSkipsWhatTheSceneNoLongerHas)
{
    Room played;
    play(played);
    const std::string xml = savedXml(played);
    Room renamed;
    renamed.element("door")->name = name("gate");
    renamed.crop->name = name("crop_other");
    HoXmlSaveArchive loader(&renamed.links, nullptr);
    loader.openForLoad("/nonexistent", false);
    ASSERT_TRUE(loader.globalDocument().load_string(xml.c_str()));
    loader.setCurrentNode(loader.globalDocument().child("Scene"));
    EXPECT_TRUE(renamed.scene.serializeXml(loader));
    // The saved door was hidden. Had its entry been applied to the renamed element, the gate would
    // be invisible.
    EXPECT_TRUE(renamed.element("gate")->visible);
    EXPECT_EQ(renamed.crop->members.count(), 1) << "an unknown group keeps its members";
    EXPECT_TRUE(holdsNumber(renamed.variable("#count")->value, 5.0f));
}

namespace {

// The played room's door with values of every kind the saved state holds:
// texts with markup, references of each kind, times, kinds that are never
// saved, and arrays (nested, with empty entries).
void giveEveryKind(Room& room)
{
    HoScriptContext* context = room.scene.scriptContext;
    ESceneElement* door = room.element("door");
    door->text.setText(name("a <b> & \"c\"\t\x01"));
    // These fields hold general values, so each serves as a slot for one kind of reference,
    // whatever its name suggests.
    door->textKey.setObject(room.element("lamp"), vtElement);
    door->noHint.setObject(room.crop, vtGroup);
    door->proActive.setObject(&room.scene, vtScene);
    door->textColorR.setObject(context->getFunction(name("on_open")), vtFunction);
    door->textColorG.setObject(context->getTask(name("find_key")), vtTask);
    door->textColorB.setObject(context->getSignal(name("counting")), vtSignal);
    door->forcedBounder = room.element("lamp");
    door->imageElement = room.element("crop_area");
    door->pointerIndex = -1;
    // Above 127 on purpose: taken as a signed byte, 200 would turn into -56. The pointer index
    // just before it covers the other side, a number that must stay negative.
    door->movingType = 200;
    door->forcedAngle = -0.0f;
    door->customAlpha = 1e-7f;
    // Needs more than 32 bits: 0x123456789 is 4886718345, and cut to 32 bits it would be saved as
    // 591751049.
    door->properties.findValue(name("when"), true)->value.setTime(0x123456789ull);
    door->properties.findValue(name("odd"), true)->value.type = 17; // never saved: no payload
    EValueArray* inner = context->newArray();
    inner->setAt(0, context->newValue());
    (*inner)[0]->setText(name("deep"));
    EValueArray* list = context->newArray();
    list->setAt(3, context->newValue()); // entries 0 to 2 stay empty
    (*list)[3]->setNumber(2.5f);
    // Fills one of the gaps, so the finished list has four entries: the inner array at 1, the
    // number 2.5 at 3, and nothing at 0 and 2.
    list->setAt(1, context->newValue());
    (*list)[1]->setObject(inner, vtArray);
    door->properties.findValue(name("list"), true)->value.setObject(list, vtArray);
    // A value of the array kind with no array behind it, which a save must tell from an array it
    // can walk through.
    door->properties.findValue(name("empty_list"), true)->value.setObject(nullptr, vtArray);
    // The door's property and this variable share one array, so a change made through either is
    // seen by both. giveSelfHoldingArray and changeEveryKindAfterTheSave rely on that.
    room.variable("#list")->value->setObject(list, vtArray);
    // Called for its side effect: the variable now exists but was never given a value.
    room.variable("#nothing");
}

// One element saved by the archive's field-by-field transfers, or as the
// record a scene save takes.
// Every kind, and the list (the door's property and the room's variable)
// holding itself as its entry 0, as a script may make it.
void giveSelfHoldingArray(Room& room)
{
    // Has to run first, because it creates the "#list" that the next line reads. With the list
    // inside itself, a save that followed entries without a stop would never end.
    giveEveryKind(room);
    EValueArray* list = room.variable("#list")->value->asArray();
    list->setAt(0, room.scene.scriptContext->newValue());
    (*list)[0]->setObject(list, vtArray);
}

// Both ways start from a new archive with the same "ELEMENTS" node, so the two texts can be
// compared whole. With record true the element is handed over in one call, otherwise the callback
// transfers it field by field.
std::string savedElementText(Room& room, ESceneElement& element, bool record)
{
    HoXmlSaveArchive archive(&room.links, nullptr);
    archive.openForSave("unused");
    archive.setCurrentNode(archive.globalRoot().append_child("ELEMENTS"));
    if (record)
        saveElementXml(element, archive);
    else
        archive.transferElement(element.name, [&](HoXmlSaveArchive& a) { transferElementXml(element, a); });
    return archive.globalText();
}

// Play going on after a save was taken: every kind of saved state changes,
// names and references included.
void changeEveryKindAfterTheSave(Room& room)
{
    // Needs a room that went through play and giveEveryKind: "opened_by" is looked up without
    // being created, and the list must already have its entry 3. The pointer is taken before the
    // door is renamed below.
    ESceneElement* door = room.element("door");
    door->forcedX = 99.0f;
    door->visible = true;
    door->hasForcedColor = false;
    door->parent = room.element("lamp");
    door->name = name("gate");
    door->text.setText(name("changed"));
    door->properties.findValue(name("opened_by"), false)->value.setNumber(7.0f);
    door->properties.findValue(name("fresh"), true)->value.setNumber(1.0f);
    EValueArray* list = room.variable("#list")->value->asArray();
    // Ends only this function when it fails, which is why the callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(list, nullptr);
    (*list)[3]->setText(name("later"));
    // Entry 0 was empty when the save was taken. A save that kept the array instead of a copy
    // would now show one more entry.
    list->setAt(0, room.scene.scriptContext->newValue());
    room.variable("#count")->value->setNumber(6.0f);
    // The door's textKey and forcedBounder refer to the lamp. A save that looked up names only
    // while printing would write "torch" in their place.
    room.element("lamp")->name = name("torch");
}

} // namespace

// A scene save takes each element whole as a record of copies and prints it
// later: the text must be byte for byte what the field-by-field transfers
// write, for every kind of value.
TEST(HoSceneSaveStateTest, ElementRecordsPrintWhatTheFieldTransfersWrite)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table below cannot capture anything and
        // must work on the room they are given.
        void (*give)(Room&);
    };
    const Case cases[] = {
        {"untouched", [](Room&) {}},
        {"played", [](Room& room) { play(room); }},
        {"every kind", [](Room& room) { play(room); giveEveryKind(room); }},
        {"no colour", [](Room& room) { giveEveryKind(room); room.element("door")->hasForcedColor = false; }},
        {"an array inside itself", [](Room& room) { play(room); giveSelfHoldingArray(room); }},
        {"every flag, long texts and kinds",
         [](Room& room) {
             giveEveryKind(room);
             ESceneElement* door = room.element("door");
             for (bool* flag : {&door->isAnimating, &door->animateIsEffect, &door->hasForcedPosition,
                                &door->hasForcedZ, &door->hasForcedColor, &door->hasForcedAngle, &door->visible,
                                &door->lookable, &door->pickable, &door->gotoable, &door->movable, &door->rotatable,
                                &door->clickable, &door->slidable, &door->takeable})
                 *flag = true;
             door->movingType = 255;
             door->pointerIndex = 127;
             // 300 characters do not fit a length counted in one byte. The text is used as a
             // value, with markup at its end, and again as a property's name.
             const std::string longText(300, 'x');
             door->text.setText(name((longText + "<&>").c_str()));
             door->properties.findValue(name(longText.c_str()), true)->value.setNumber(2.0f);
             door->properties.findValue(name("kind_253"), true)->value.type = 253;
             door->properties.findValue(name("kind_254"), true)->value.type = 254;
             // 1000 does not fit in one byte: a kind cut to eight bits would turn into 232.
             door->properties.findValue(name("kind_1000"), true)->value.type = 1000;
         }},
    };
    for (const Case& c : cases) {
        Room room;
        c.give(room);
        // No case sets a field of the box itself, so next to the altered door it stands for an
        // element in its initial state.
        for (const char* elementName : {"door", "box"}) {
            ESceneElement* element = room.element(elementName);
            const std::string fields = savedElementText(room, *element, false);
            EXPECT_EQ(savedElementText(room, *element, true), fields) << c.what << ", " << elementName;
            // Guards the comparison above, which two empty texts would pass as well.
            EXPECT_NE(fields.find("<ELEMENT_PROPERTIES"), std::string::npos);
        }
    }
    // Without links (no names to find) both write the references bare.
    Room room;
    giveEveryKind(room);
    ESceneElement* door = room.element("door");
    HoXmlSaveArchive fields(nullptr, nullptr);
    HoXmlSaveArchive records(nullptr, nullptr);
    for (HoXmlSaveArchive* archive : {&fields, &records}) {
        archive->openForSave("unused");
        archive->setCurrentNode(archive->globalRoot().append_child("ELEMENTS"));
    }
    fields.transferElement(door->name, [&](HoXmlSaveArchive& a) { transferElementXml(*door, a); });
    saveElementXml(*door, records);
    EXPECT_EQ(records.globalText(), fields.globalText());
}

// A save keeps the state of its moment: what changes after it (before the
// writer prints the file) is not in the file.
TEST(HoSceneSaveStateTest, ASaveKeepsTheStateOfItsMoment)
{
    // The expected text comes from a twin room built by the same calls, so the room under test is
    // saved just once, with no earlier save that could influence it.
    Room original;
    play(original);
    giveEveryKind(original);
    const std::string expected = savedXml(original);
    // The highest index set was 3, so the length is 4 with the empty entries counted. The
    // attribute's spelling is part of the saved form and has to match exactly.
    EXPECT_NE(expected.find("array_lenght=\"4\""), std::string::npos);
    EXPECT_NE(expected.find("\"deep\""), std::string::npos);

    Room room;
    play(room);
    giveEveryKind(room);
    HoXmlSaveArchive archive(&room.links, nullptr);
    archive.openForSave("unused");
    archive.setCurrentNode(archive.globalRoot().append_child("Scene"));
    ASSERT_TRUE(room.scene.serializeXml(archive));
    // Play goes on before the text is printed.
    ASSERT_NO_FATAL_FAILURE(changeEveryKindAfterTheSave(room));
    // Asks for the text only now, after the changes, so it equals the twin's only if the archive
    // kept copies.
    EXPECT_EQ(archive.globalText(), expected);
}

// A deferred binary save holds the state of its moment: the bytes made
// later, while play went on, are those a direct save gave at that moment.
TEST(HoSceneSaveStateTest, ABinarySaveKeepsTheStateOfItsMoment)
{
    Room original;
    play(original);
    giveEveryKind(original);
    // Both writes start from the same seed, so random numbers drawn while writing come out alike
    // and the bytes can be compared. Seeding after the rooms are built keeps the setup from
    // shifting the sequence.
    seedRandom(31);
    const std::vector<uint8_t> direct = savedBinary(original);
    const std::string expected(direct.begin(), direct.end());

    Room room;
    play(room);
    giveEveryKind(room);
    seedRandom(31);
    HoBinarySaveArchive archive(&room.links);
    ASSERT_TRUE(archive.beginDeferredWrite());
    ASSERT_TRUE(room.scene.serializeBinary(archive));
    // The source is held apart from the room, which may change freely until make() turns the
    // copied state into bytes.
    std::shared_ptr<const HoSaveSource> source = archive.takeDeferred();
    ASSERT_NE(source, nullptr);
    // Play goes on before the bytes are made.
    ASSERT_NO_FATAL_FAILURE(changeEveryKindAfterTheSave(room));
    // Changes state outside the elements too, so tasks and group members also have to be copies.
    room.scene.scriptContext->getTask(name("find_key"))->state = 1;
    room.crop->members.clear();
    const std::string made = source->make();
    EXPECT_TRUE(made == expected);

    // And it loads as the room was.
    Room fresh;
    EXPECT_TRUE(loadBinary(fresh, std::vector<uint8_t>(made.begin(), made.end())));
    // expectPlayed cannot be used here: it wants a pointer index of 4, and giveEveryKind has set
    // it to -1.
    EXPECT_FLOAT_EQ(fresh.element("door")->forcedX, 12.5f);
    EXPECT_EQ(fresh.element("door")->parent, fresh.element("box"));
    EXPECT_TRUE(holdsNumber(fresh.variable("#count")->value, 5.0f));
}

// A deferred save copies each element's chunks plain and the writer keys
// them: the bytes are those of the direct field transfers, for every kind
// of state and every format version that changed the fields.
TEST(HoSceneSaveStateTest, DeferredElementEntriesMakeTheBytesOfTheFieldTransfers)
{
    struct Case {
        const char* what;
        void (*give)(Room&);
    };
    const Case cases[] = {
        {"untouched", [](Room& room) { room.element("box")->stateTouched = true; }},
        {"played", [](Room& room) { play(room); }},
        {"every kind", [](Room& room) { play(room); giveEveryKind(room); }},
        {"no colour", [](Room& room) { play(room); giveEveryKind(room); room.element("door")->hasForcedColor = false; }},
        {"an array inside itself", [](Room& room) { play(room); giveSelfHoldingArray(room); }},
    };
    for (const Case& c : cases) {
        // Each of the five cases runs in seven versions. The same room is saved twice per round,
        // so the direct save must leave nothing behind that changes the deferred one.
        for (int32_t version : {10, 23, 25, 29, 34, 36, HoBinarySaveArchive::kFormatVersion}) {
            SCOPED_TRACE(std::string(c.what) + ", version " + std::to_string(version));
            Room room;
            c.give(room);
            seedRandom(7);
            HoBinarySaveArchive direct(&room.links);
            ASSERT_TRUE(direct.beginWrite(version));
            ASSERT_TRUE(room.scene.serializeBinary(direct));
            const std::string expected = direct.takeBytes();
            // Seeds again with the same number, because the direct write may have moved the
            // sequence on.
            seedRandom(7);
            HoBinarySaveArchive deferred(&room.links);
            ASSERT_TRUE(deferred.beginDeferredWrite(version));
            ASSERT_TRUE(room.scene.serializeBinary(deferred));
            // The size must already be right before takeBytes is called, although the writing was
            // deferred.
            EXPECT_EQ(deferred.size(), expected.size());
            EXPECT_TRUE(deferred.takeBytes() == expected);
        }
    }
}
