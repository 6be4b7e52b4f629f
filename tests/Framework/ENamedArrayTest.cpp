/*
 * Looks items up by name in an array whose items may keep that name in different places. The
 * lookup compares name pointers, not characters, so callers must pass the same pointer the item
 * holds. It returns the first match in array order.
 */
#include "Framework/ENamedArray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Items keep their name in different places.
struct FieldNamed {
    int payload;
    const char* name;
};

class MemberNamed {
public:
    explicit MemberNamed(const char* name) : m_name(name) {}
    const char* m_name;
};

class AccessorNamed {
public:
    explicit AccessorNamed(const char* name) : m_key(name) {}
    const char* name() const { return m_key; }

private:
    const char* m_key;
};

struct ElsewhereNamed {
    const char* label;
};

} // namespace

// Tells the array where this type keeps its name, as it has none of the usual members. It must
// stand before the first use of the array with this type.
template <>
struct ENamedArrayKey<ElsewhereNamed> {
    static const char* of(const ElsewhereNamed* item) { return item->label; }
};

TEST(ENamedArrayTest, FindsByPointerNeverByText)
{
    static const char kAlpha[] = "alpha";
    static const char kBeta[] = "beta";
    // Same characters at another address, which lets the test show that equal text does not match.
    std::string alphaCopy = kAlpha;

    FieldNamed first{1, kAlpha}, second{2, kBeta}, again{3, kAlpha};
    ENamedArray<FieldNamed*> array;
    array.append(&first);
    // A null item must be skipped by the search, not dereferenced.
    array.append(nullptr);
    array.append(&second);
    array.append(&again);

    EXPECT_EQ(array.findByName(kAlpha), &first);
    EXPECT_EQ(array.findByName(kBeta), &second);
    EXPECT_EQ(array.findByName(alphaCopy.c_str()), nullptr);
    EXPECT_EQ(array.findByName("gamma"), nullptr);

    array.remove(&first);
    // With the first match removed, the later item with the same name pointer is found.
    EXPECT_EQ(array.findByName(kAlpha), &again);
}

TEST(ENamedArrayTest, NameMayLiveInAFieldAnAccessorOrElsewhere)
{
    static const char kName[] = "door";
    MemberNamed member(kName);
    AccessorNamed accessor(kName);
    ElsewhereNamed elsewhere{kName};

    ENamedArray<MemberNamed*> members;
    members.append(&member);
    ENamedArray<AccessorNamed*> accessors;
    accessors.append(&accessor);
    ENamedArray<ElsewhereNamed*> others;
    others.append(&elsewhere);

    EXPECT_EQ(members.findByName(kName), &member);
    EXPECT_EQ(accessors.findByName(kName), &accessor);
    EXPECT_EQ(others.findByName(kName), &elsewhere);

    // An ENamedArray is an EArray and is passed as one.
    EArray<MemberNamed*, 0>& base = members;
    EXPECT_EQ(base.count(), 1);
}
