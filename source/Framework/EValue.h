#pragma once

#include <cstdint>

// The tagged script value: a payload, a second word and the kind. Plain data
// of three words, copied bytewise by arrays and pools; a default-made value is
// of kind none with a cleared payload.
//
// The stored kinds; the script language adds kinds that exist only while a
// script is parsed.
enum EValueType : int32_t {
    kEValueNone = 0,
    kEValueNumber = 1,
    kEValueText = 2,
    kEValueElement = 4,
    kEValueGroup = 5,
    kEValueScene = 6,
    kEValueInventoryItem = 7,
    kEValueSound = 8,
    kEValueFunction = 9,
    kEValueTask = 10,
    kEValueSignal = 11,
    kEValueArray = 14,
    kEValueTime = 21,
};

struct EValue {
    union Word {
        float number;
        int32_t integer;
        const char* text;
        void* object;
    };

    Word payload;
    Word second;
    int32_t type;

    EValue() : type(kEValueNone)
    {
        payload.object = nullptr;
        second.object = nullptr;
    }
};
