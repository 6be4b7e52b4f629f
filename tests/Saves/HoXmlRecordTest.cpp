#include "Saves/HoXmlRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pugixml.hpp>

// A record finds what pugixml's own look-up finds, for every key: the
// first child of that name (names held twice, text between children),
// nothing for names it does not hold, and the same when it has more
// children than it indexes (64 names).
TEST(HoXmlRecordTest, FindsWhatTheDocumentsOwnLookUpFinds)
{
    std::vector<std::string> names = {"_ForcedX", "_ForcedY", "value", "_ForcedX", "a", "b", "ab", "ba", "var", "value"};
    for (int extra : {0, 5, 40, 55, 56, 57, 200}) {
        SCOPED_TRACE(extra);
        std::string text = "<Element type=\"element\">text";
        std::vector<std::string> all = names;
        for (int i = 0; i < extra; ++i)
            all.push_back("field_" + std::to_string(i % 80));
        for (size_t i = 0; i < all.size(); ++i)
            text += "<" + all[i] + " n=\"" + std::to_string(i) + "\" />more text";
        text += "</Element>";
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(text.c_str()));
        const pugi::xml_node element = document.child("Element");
        const HoXmlRecord record(element);
        std::vector<std::string> keys = all;
        for (const char* absent : {"", "_Forced", "_ForcedXY", "field_99", "Value", "text"})
            keys.emplace_back(absent);
        for (const std::string& key : keys) {
            SCOPED_TRACE(key);
            EXPECT_EQ(record.child(key.c_str()), element.child(key.c_str()));
        }
    }
    EXPECT_FALSE(HoXmlRecord().child("value"));
    EXPECT_FALSE(HoXmlRecord(pugi::xml_node()).child("value"));
}

// Look-ups come in the order of the children when a record is read by the
// routine that saved it, but a damaged or hand-edited record has its
// children out of order, repeated, missing or extra, and a routine may ask
// for a key twice or for one it skipped: in every order each look-up gives
// the first child of that name.
TEST(HoXmlRecordTest, FindsTheFirstChildOfTheNameInAnyLookUpOrder)
{
    struct Case {
        const char* children; // names, ' ' between, '~' for text
        const char* lookUps;
    };
    const Case cases[] = {
        {"x y visible clicks var", "x y visible clicks var"},                // as saved
        {"x y visible clicks var", "var clicks visible y x"},                // reversed
        {"x y visible clicks var", "y x clicks var visible x y"},            // shuffled, asked twice
        {"x x y y", "x x y y x"},                                            // repeated children
        {"x y x y", "x y x y"},                                              // repeats after passing
        {"a b c d e f g h i j k l m", "a m l b"},                            // beyond the look-ahead
        {"a b c d e f g h i j k l m", "m a b c d e f g h i j k l m"},        // the last first
        {"a b c d e f g h i j a", "b c d e f g h i j a"},                    // the key again past skips
        {"~ x ~ ~ y ~ z ~", "x y z ~ x"},                                    // text between children
        {"x props y z", "x y z props"},                                      // one read elsewhere
        {"x y", "q x r y s"},                                                // absent keys
        {"ab ba a b abc cba", "a b ab ba abc cba c bc"},                     // near names
        {"_ForcedX _ForcedY _ForcedR _ForcedG _ForcedB _ForcedA _ForcedX", "_ForcedX _ForcedY _ForcedR _ForcedG _ForcedB _ForcedA _ForcedX"},
        {"", "x"},
    };
    auto split = [](const std::string& text) {
        std::vector<std::string> words;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(' ', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                words.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return words;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.children) + " / " + c.lookUps);
        std::string text = "<Element>";
        int serial = 0;
        for (const std::string& name : split(c.children))
            text += name == "~" ? std::string("text") : "<" + name + " n=\"" + std::to_string(serial++) + "\" />";
        text += "</Element>";
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(text.c_str()));
        const pugi::xml_node element = document.child("Element");
        const HoXmlRecord record(element);
        for (const std::string& key : split(c.lookUps)) {
            SCOPED_TRACE(key);
            const std::string asked = key == "~" ? std::string() : key;
            EXPECT_EQ(record.child(asked.c_str()), element.child(asked.c_str()));
        }
    }
}
