#include "Saves/HoXmlTextWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Saves/SaveZipFile.h"

namespace {

// One step of a document built twice: by pugixml (printed by printSaveXml,
// the form saved games have always had) and by the writer.
struct TextWriterStep {
    int parent; // index of the element appended to; -1 for the document
    const char* name;
    std::vector<std::pair<const char*, std::string>> attributes;
};

std::string printedByPugixml(const std::vector<TextWriterStep>& steps)
{
    pugi::xml_document document;
    std::vector<pugi::xml_node> nodes;
    for (const TextWriterStep& step : steps) {
        pugi::xml_node parent = step.parent < 0 ? document : nodes[static_cast<size_t>(step.parent)];
        pugi::xml_node node = parent.append_child(step.name);
        for (const auto& [name, value] : step.attributes)
            node.append_attribute(name) = value.c_str();
        nodes.push_back(node);
    }
    return printSaveXml(document);
}

std::string writtenByWriter(const std::vector<TextWriterStep>& steps)
{
    HoXmlTextWriter writer;
    std::vector<HoXmlNode> nodes;
    for (const TextWriterStep& step : steps) {
        HoXmlNode parent = step.parent < 0 ? writer.root() : nodes[static_cast<size_t>(step.parent)];
        HoXmlNode node = parent.append_child(step.name);
        for (const auto& [name, value] : step.attributes)
            node.append_attribute(name) = value.c_str();
        nodes.push_back(node);
    }
    EXPECT_FALSE(writer.faulty());
    const std::string closed = writer.closedText();
    std::string finished = writer.finish();
    EXPECT_EQ(closed, finished);
    EXPECT_FALSE(writer.hasContent()) << "finish empties the writer";
    return finished;
}

} // namespace

TEST(HoXmlTextWriterTest, PrintsWhatPugixmlPrintsForTheSameDocument)
{
    std::string everyByte;
    for (int c = 1; c < 256; ++c)
        everyByte.push_back(static_cast<char>(c));
    struct Case {
        const char* label;
        std::vector<TextWriterStep> steps;
    };
    const std::vector<Case> cases = {
        {"empty document", {}},
        {"one empty element", {{-1, "Scene", {}}}},
        {"attributes, every byte escaped as pugixml does",
         {{-1, "v", {{"type", "string"}, {"value", everyByte}, {"empty", ""}}}}},
        {"UTF-8 and markup in values",
         {{-1, "v", {{"value", "caf\xc3\xa9 \xe6\x97\xa5 <b>&amp; \"q\" 'a' \t\r\n"}}}}},
        {"nesting closes deeper elements",
         {{-1, "CONTENT", {{"name", "game"}}},
          {0, "SCENES", {}},
          {1, "Scene", {{"name", "hall"}}},
          {2, "var", {{"type", "var"}}},
          {3, "value", {{"type", "evalue"}}},
          {0, "ITEMS", {}}, // closes four open elements at once
          {5, "item", {}},
          {5, "item", {{"value", "2"}}},
          {0, "END", {}}}},
        {"several top elements", {{-1, "a", {}}, {0, "b", {}}, {-1, "c", {{"x", "1"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(writtenByWriter(c.steps), printedByPugixml(c.steps));
    }
}

TEST(HoXmlTextWriterTest, OutOfOrderUseWritesNothingAndMarksTheText)
{
    HoXmlTextWriter writer;
    HoXmlNode first = writer.root().append_child("first");
    first.append_child("child");
    first.append_attribute("late") = "1"; // after a child: refused
    EXPECT_TRUE(writer.faulty());
    HoXmlNode second = writer.root().append_child("second");
    EXPECT_FALSE(first.append_child("again")) << "a closed element takes no child";
    second.append_attribute("kept") = "yes";
    EXPECT_EQ(writer.finish(), "<first>\n\t<child />\n</first>\n<second kept=\"yes\" />\n");
    EXPECT_FALSE(writer.faulty()) << "finish starts a clean text";

    // A handle from before a reset no longer writes.
    HoXmlNode stale = writer.root();
    writer.reset();
    EXPECT_FALSE(stale.append_child("lost"));
    EXPECT_TRUE(writer.faulty());
    EXPECT_FALSE(writer.hasContent());

    // A loaded node never writes.
    pugi::xml_document document;
    HoXmlNode loaded(document.append_child("loaded"));
    EXPECT_FALSE(loaded.append_child("lost"));
    EXPECT_FALSE(document.first_child().first_child());
}

// A recording that needs room takes the smallest stocked buffer large
// enough (what was recorded before stays, stale bytes never show), and a
// tape gives its buffer back when it goes; the stock is capped and can be
// dropped.
TEST(HoXmlTextWriterTest, RecordingsTakeStockedBuffersAndPrintTheSame)
{
    HoXmlTextWriter::dropStock();
    auto stocked = [](size_t room, char fill) {
        std::string buffer(room, fill);
        buffer.clear();
        HoXmlTextWriter::stockBuffer(std::move(buffer));
    };
    stocked(size_t{1} << 20, 'x');
    stocked(size_t{64} << 10, 'y');
    const size_t before = HoXmlTextWriter::stockedBytes();
    EXPECT_GE(before, (size_t{1} << 20) + (size_t{64} << 10));

    auto record = [](HoXmlTextWriter& writer) {
        HoXmlNode list = writer.root().append_child("ELEMENTS");
        writer.reserve(40000);
        for (int i = 0; i < 200; ++i)
            list.append_child("Element").append_attribute("name") = ("e" + std::to_string(i)).c_str();
    };
    HoXmlTextWriter plain;
    HoXmlTextWriter::dropStock();
    record(plain);
    const std::string expected = plain.finish();
    // The finished tape gave its buffer to the stock for the next recording.
    EXPECT_GE(HoXmlTextWriter::stockedBytes(), size_t{40000});
    HoXmlTextWriter::dropStock();

    stocked(size_t{1} << 20, 'x');
    stocked(size_t{64} << 10, 'y');
    HoXmlTextWriter fromStock;
    record(fromStock);
    EXPECT_LT(HoXmlTextWriter::stockedBytes(), before) << "the 64 KB buffer was taken";
    EXPECT_GE(HoXmlTextWriter::stockedBytes(), size_t{1} << 20) << "the larger one stays";
    EXPECT_EQ(fromStock.finish(), expected);

    for (int i = 0; i < 80; ++i)
        stocked(size_t{1} << 20, 'z');
    EXPECT_LE(HoXmlTextWriter::stockedBytes(), size_t{64} << 20);
    HoXmlTextWriter::dropStock();
    EXPECT_EQ(HoXmlTextWriter::stockedBytes(), 0u);
}

// Names are kept by address and by text from one recording to the next: a
// name built again and again in one buffer, more names than the tables
// first hold, and the same names in a second recording all print as given.
TEST(HoXmlTextWriterTest, NamesPrintAsGivenWhateverTheirAddressAndCount)
{
    HoXmlTextWriter writer;
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(recording);
        pugi::xml_document expected;
        char built[16];
        const std::string kept[] = {"Scene", "ELEMENTS", "name"};
        for (int i = 0; i < 150; ++i) {
            std::snprintf(built, sizeof built, "n%d", (i * 7 + recording) % 90);
            HoXmlNode node = writer.root().append_child(built);
            node.append_attribute(kept[i % 3].c_str()) = built;
            pugi::xml_node same = expected.append_child(built);
            same.append_attribute(kept[i % 3].c_str()) = built;
        }
        EXPECT_FALSE(writer.faulty());
        EXPECT_EQ(writer.finish(), printSaveXml(expected));
    }
}
