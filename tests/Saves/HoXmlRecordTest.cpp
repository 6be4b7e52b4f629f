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
