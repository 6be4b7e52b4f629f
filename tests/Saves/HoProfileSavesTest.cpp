/*
 * Checks that a profile's name and script variables survive saving and loading, in binary and in
 * XML. One transfer function per form serves both directions, so how the archive was opened
 * decides whether the profile is read or filled. The data travels in memory: bytes or text from a
 * writing archive are handed to a second, reading one, and loads go into a separate HoProfile.
 */
#include "Saves/HoProfileSaves.h"

#include <gtest/gtest.h>

#include <string>

#include "Framework/HoStringTable.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Saves/SaveZipFile.h"
#include "Script/HoProfile.h"
#include "Script/HoScriptVariable.h"

namespace {

void fill(HoProfile& profile)
{
    profile.setNameText("Mia");
    profile.getVariable("#&coins")->value->setNumber(40.0f);
    profile.getVariable("#&title")->value->setText(gameStringTable().internString("Countess"));
}

std::vector<uint8_t> savedBinary(HoProfile& profile, int32_t version)
{
    HoBinarySaveArchive archive;
    archive.beginWrite(version);
    EXPECT_TRUE(transferProfileBinary(profile, archive));
    return archive.bytes();
}

// Takes no version, unlike savedBinary: the load has only the bytes to go by.
bool loadBinary(HoProfile& profile, const std::vector<uint8_t>& bytes)
{
    HoBinarySaveArchive archive;
    archive.openForReadBytes(std::string(bytes.begin(), bytes.end()));
    return transferProfileBinary(profile, archive);
}

} // namespace

TEST(HoProfileSavesTest, BothFormsRoundTripNameAndVariables)
{
    HoProfile saved;
    fill(saved);
    HoProfile fromBinary;
    ASSERT_TRUE(loadBinary(fromBinary, savedBinary(saved, HoBinarySaveArchive::kFormatVersion)));
    EXPECT_STREQ(fromBinary.nameText(), "Mia");
    EXPECT_TRUE(holdsNumber(fromBinary.getVariable("#&coins")->value, 40.0f));

    HoXmlSaveArchive writer(nullptr, nullptr);
    writer.openForSave("unused");
    // The transfer works at the current node, so the PROFIL element must exist and be selected
    // first; the reader below selects it likewise.
    writer.setCurrentNode(writer.globalRoot().append_child("PROFIL"));
    transferProfileXml(saved, writer);
    const std::string xml = writer.globalText();
    EXPECT_NE(xml.find("<Var"), std::string::npos);

    HoXmlSaveArchive reader(nullptr, nullptr);
    reader.openForLoad("/nonexistent", false);
    // Fills the document by hand, after openForLoad, since the path given there supplies no text.
    ASSERT_TRUE(reader.globalDocument().load_string(xml.c_str()));
    reader.setCurrentNode(reader.globalDocument().child("PROFIL"));
    HoProfile fromXml;
    EXPECT_TRUE(transferProfileXml(fromXml, reader));
    EXPECT_STREQ(fromXml.nameText(), "Mia");
    EXPECT_STREQ(fromXml.getVariable("#&title")->value->payload.text, "Countess");
}

TEST(HoProfileSavesTest, VersionTwentyCarriesOnlyTheName)
{
    HoProfile saved;
    fill(saved);
    HoProfile loaded;
    // A value unlike the saved 40 shows both failures: 40 afterwards would mean variables were
    // carried, anything else but 3 that loading reset them.
    loaded.getVariable("#&coins")->value->setNumber(3.0f);
    ASSERT_TRUE(loadBinary(loaded, savedBinary(saved, 20)));
    EXPECT_STREQ(loaded.nameText(), "Mia");
    EXPECT_TRUE(holdsNumber(loaded.getVariable("#&coins")->value, 3.0f));
}

TEST(HoProfileSavesTest, UnknownTagsAreSkippedAndAMissingEndStillLoads)
{
    HoBinarySaveArchive archive;
    archive.beginWrite();
    const char* name = gameStringTable().internString("Lu");
    archive.transferString(&name);
    // No data follows this tag, so the reader must resume at the very next byte, the 'V' entry.
    // Nothing is written after that entry's value.
    uint8_t tag = 'Z';
    archive.transferByte(&tag);
    tag = 'V';
    archive.transferByte(&tag);
    const char* variable = gameStringTable().internString("#&stars");
    archive.transferString(&variable);
    EValue three = EValue::makeNumber(3.0f);
    archive.transferValue(&three);
    HoProfile loaded;
    EXPECT_TRUE(loadBinary(loaded, archive.bytes()));
    EXPECT_TRUE(holdsNumber(loaded.getVariable("#&stars")->value, 3.0f));
}

TEST(HoProfileSavesTest, ClearedProfileStillListsEveryVariable)
{
    HoProfile profile;
    fill(profile);
    profile.clear();
    HoXmlSaveArchive writer(nullptr, nullptr);
    writer.openForSave("unused");
    writer.setCurrentNode(writer.globalRoot().append_child("PROFIL"));
    transferProfileXml(profile, writer);
    const std::string xml = writer.globalText();
    // XML text escapes the ampersand, so searching for the plain "#&coins" would find nothing.
    EXPECT_NE(xml.find("#&amp;coins"), std::string::npos);
    EXPECT_NE(xml.find("#&amp;title"), std::string::npos);
}
